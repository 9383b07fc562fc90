#pragma once
// The order record TELVDLG.DAT: the order form's fields stored under the
// tags of its controls in section ORDER, the record version, and copies of
// the product texts of TELVANE.INI. The file is private to its owner, as it
// holds a card number.
#include <optional>
#include <string>

#include "base/profile.h"
#include "base/settings.h"
#include "forms/runtime/form.h"
#include "platform/clock.h"

namespace orderkit::order {

// The section of the record that holds the order. Section names match
// without regard to case, and a header the record creates is written in
// upper case, so the file reads "[ORDER]" whichever way it is spelled here.
inline constexpr char kOrderSection[] = "ORDER";

// Writes every Text1 element and Combo1(0) of `form` under its tag (the
// controls' tags are the keys of the record: "201" for the first name, ...,
// "1256" for the card type; the host and the print template know the order
// by these keys), then "Version", the product texts of the settings and,
// when given, `order_date` as "OrderDate" of section System, each as its
// own rewrite would, all in one replacement of the record: a new order
// never stands beside an older order's date. A failure is returned (the
// caller tells the user) with the previous record in place, so a
// half-written order is never taken as stored.
platform::Outcome SaveOrder(forms::Form& form, const ProductSettings& product,
                            const std::optional<std::string>& order_date = {});
// The same into `files` instead of the disk.
platform::Outcome SaveOrder(forms::Form& form, const ProductSettings& product,
                            const std::optional<std::string>& order_date,
                            platform::FileSystem& files);

// The date of an order as the record keeps it: "m/d/yy", no leading zeros.
std::string OrderDateText(const platform::DateTime& today);

// Fills the fields of `form` from the record, if there is one. The card
// number is never read back. A stored card type chooses the list entry it
// names, case and trailing spaces aside.
void LoadOrder(forms::Form& form);

}  // namespace orderkit::order
