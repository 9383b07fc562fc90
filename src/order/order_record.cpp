#include "order/order_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/profile.h"
#include "base/program_files.h"
#include "base/text.h"
#include "order/order_fields.h"
#include "platform/files.h"

namespace orderkit::order {
namespace {

// Control arrays are walked up to this index, stopping at the first gap.
constexpr int kLastElement = 100;

std::string TrimRight(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

bool SameEntry(const std::string& a, const std::string& b) {
  return EqualNoCase(TrimRight(a), TrimRight(b));
}

// A record left readable by others (copied in, or from an older release)
// loses those permissions before a card number goes into it; a rewrite
// keeps the mode it finds. Only the record itself is changed, never a file
// that a link in its place names.
void MakeRecordPrivate() {
  const int fd = ::open(platform::ResolvePath(kOrderFile).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    fchmod(fd, st.st_mode & 0700);
  close(fd);
}

// A save is one rewrite per entry. One that fails part-way (a full disk)
// must not leave a record mixing the new order with the old one, so a
// second name for the old file keeps it until the save is complete. A hard
// link needs no room for a copy and shares the file's mode.
class RecordBackup {
 public:
  RecordBackup() : path_(platform::ResolvePath(kOrderFile)), backup_(path_ + kOrderBackupSuffix) {
    unlink(backup_.c_str());
    kept_ = link(path_.c_str(), backup_.c_str()) == 0;
  }
  ~RecordBackup() {
    if (kept_) unlink(backup_.c_str());
  }
  RecordBackup(const RecordBackup&) = delete;
  RecordBackup& operator=(const RecordBackup&) = delete;

  // Puts the old record back in place of a partly saved one.
  void Restore() {
    if (kept_ && rename(backup_.c_str(), path_.c_str()) == 0) kept_ = false;
  }

 private:
  std::string path_, backup_;
  bool kept_ = false;
};

}  // namespace

ProfileWrite SaveOrder(forms::Form& form) {
  MakeRecordPrivate();
  RecordBackup backup;
  auto failed = [&backup](ProfileWrite w) {
    backup.Restore();
    return w;
  };
  for (int i = 0; i <= kLastElement; ++i) {
    const forms::Control* box = form.Find("Text1", static_cast<int16_t>(i));
    if (!box) break;
    if (ProfileWrite w = WriteProfile("Order", box->Tag(), box->Text(), kOrderFile); !w)
      return failed(w);
  }
  if (const forms::Control* list = form.Find("Combo1", 0)) {
    if (ProfileWrite w = WriteProfile("ORDER", list->Tag(), list->Text(), kOrderFile); !w)
      return failed(w);
  }
  if (ProfileWrite w = WriteProfile("System", "Version", "1.0", kOrderFile); !w) return failed(w);

  const struct {
    const char* key;
    const char* def;
  } product_keys[] = {
      {"Product", kDefaultProduct}, {"Price", kDefaultPrice}, {"Shipping", kDefaultShipping}};
  for (const auto& k : product_keys) {
    std::string value;
    ReadProfile("Product", k.key, k.def, value, kSettingsFile);
    if (ProfileWrite w = WriteProfile("Product", k.key, value, kOrderFile); !w) return failed(w);
  }
  return {};
}

void LoadOrder(forms::Form& form) {
  for (int i = 0; i <= kLastElement; ++i) {
    forms::Control* box = form.Find("Text1", static_cast<int16_t>(i));
    if (!box) break;
    if (i == kCardNumberField) continue;  // a card number is typed again each time
    std::string value;
    if (ReadProfile("ORDER", box->Tag(), "", value, kOrderFile)) box->SetText(value);
  }
  forms::Control* list = form.Find("Combo1", 0);
  if (!list) return;
  std::string stored;
  if (!ReadProfile("ORDER", list->Tag(), "", stored, kOrderFile)) return;
  for (int j = 0; j < list->ListCount(); ++j) {
    if (SameEntry(list->List(j), stored)) list->SetListIndex(j);
  }
}

}  // namespace orderkit::order
