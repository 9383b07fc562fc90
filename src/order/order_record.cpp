#include "order/order_record.h"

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

}  // namespace

platform::Outcome SaveOrder(forms::Form& form, const ProductSettings& product,
                            const std::optional<std::string>& order_date) {
  platform::DiskFiles disk;
  return SaveOrder(form, product, order_date, disk);
}

platform::Outcome SaveOrder(forms::Form& form, const ProductSettings& product,
                            const std::optional<std::string>& order_date,
                            platform::FileSystem& files) {
  // Every entry goes into one rewrite of the record, so a save that fails
  // (a full disk) or is killed leaves the old order or the new one, never a
  // mix. The record is private to its owner: one left readable by others
  // (copied in, or from an older release) is so no longer.
  ProfileEdit record(kOrderFile, files);
  for (int i = 0; i <= kLastElement; ++i) {
    const forms::Control* box = form.Find("Text1", static_cast<int16_t>(i));
    if (!box) break;
    record.Write(kOrderSection, box->Tag(), box->Text());
  }
  if (const forms::Control* list = form.Find("Combo1", 0)) {
    record.Write(kOrderSection, list->Tag(), list->Text());
  }
  record.Write("System", "Version", "1.0");
  record.Write("Product", "Product", product.product);
  record.Write("Product", "Price", product.price);
  record.Write("Product", "Shipping", product.shipping);
  // Last, as the date was once written after the save: the record keeps the
  // same bytes, only without a moment in which the order has no date.
  if (order_date) record.Write("System", "OrderDate", *order_date);
  return record.Commit(/*owner_only=*/true);
}

std::string OrderDateText(const platform::DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%d/%02d", t.month, t.day, t.year % 100);
  return buf;
}

void LoadOrder(forms::Form& form) {
  // The record is read once; each field is looked up in that text.
  std::string record;
  if (platform::ReadRegularFile(kOrderFile, record) != platform::FileRead::kRead) return;
  for (int i = 0; i <= kLastElement; ++i) {
    forms::Control* box = form.Find("Text1", static_cast<int16_t>(i));
    if (!box) break;
    if (i == kCardNumberField) continue;  // a card number is typed again each time
    std::string value;
    if (FindProfileValue(record, kOrderSection, box->Tag(), value)) box->SetText(value);
  }
  forms::Control* list = form.Find("Combo1", 0);
  if (!list) return;
  std::string stored;
  if (!FindProfileValue(record, kOrderSection, list->Tag(), stored)) return;
  for (int j = 0; j < list->ListCount(); ++j) {
    if (SameEntry(list->List(j), stored)) list->SetListIndex(j);
  }
}

}  // namespace orderkit::order
