#include "forms/dialogs.h"

#include "forms/alert.h"
#include "forms/message_box.h"
#include "forms/prefix_form.h"
#include "forms/print_dialog.h"

namespace orderkit::forms {

Dialogs::Dialogs(platform::Speaker& speaker)
    : speaker_(speaker),
      msg_box_yes_no_("MsgBoxYesNo"),
      askprint_("Askprint"),
      prefix_("Prefix"),
      frm_cmn_dlg_("frmCmnDlg") {
  PrepareMsgBoxYesNo(msg_box_yes_no_);
  PrepareAskprint(askprint_);
  PreparePrefix(prefix_, *this);
  PrepareFrmCmnDlg(frm_cmn_dlg_, *this);
}

Dialogs::~Dialogs() = default;

void Dialogs::AlertBeep() { forms::AlertBeep(speaker_); }

}  // namespace orderkit::forms
