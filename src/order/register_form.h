#pragma once
// The order form `Register`: the buyer's name, address, telephones and
// card, typed through per-field key filters, checked and stored in the
// order record before the form lets itself close.
//
// The main flow keeps one for the run and, until OrderSaved is non-zero:
//   form.ShowModal();   // returns once Order or a confirmed Cancel hid it
//   form.Unload();      // the next ShowModal loads it afresh
#include "base/settings.h"
#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/form.h"
#include "platform/clock.h"

namespace orderkit::order {

class Register : public forms::Form {
 public:
  // Today's date for the expiry check comes from the run time's clock;
  // `state` holds the field tables, OrderSaved and CancelRequested.
  // `mouse` is refreshed by the questions that need it; `dialogs` shows
  // the messages and questions and sounds the alert of a refused key.
  // `product` gives the three lines of the form and what the record copies.
  Register(ProgramState& state, forms::Mouse& mouse, forms::Dialogs& dialogs,
           const ProductSettings& product);

 protected:
  void Design() override;

 private:
  void OnLoad();
  void TextKeyPress(forms::Control& box, int16_t& key);
  void OrderClick();
  void CancelClick();

  ProgramState& state_;
  forms::Mouse& mouse_;
  forms::Dialogs& dialogs_;
  const ProductSettings& product_;
};

// The required-entry check: the first required field (0 to 12, then the
// card type, then 13 to 15) that is empty or all spaces is reported,
// emptied and focused. True when nothing is missing.
bool CheckRequired(forms::Form& form, const ProgramState& state, forms::Dialogs& dialogs);

// Expiration month and year against today, then the card number against
// the chosen type. The first problem is reported and its field focused
// (the month or year in error is emptied). True when everything passes.
bool ValidateOrder(forms::Form& form, const platform::Clock& clock, forms::Dialogs& dialogs);

}  // namespace orderkit::order
