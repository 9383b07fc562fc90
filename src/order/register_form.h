#pragma once
// The order form `Register`: the buyer's name, address, telephones and
// card, typed through per-field key filters, checked and stored in the
// order record before the form lets itself close.
//
// The main flow keeps one for the run and, until it is saved or cancelled:
//   end = form.RunModal();  // returns once Order or a confirmed Cancel hid it
//   form.Unload();          // the next RunModal loads it afresh
#include "base/settings.h"
#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/form.h"
#include "platform/clock.h"

namespace orderkit::order {

// What became of one modal display of the order form.
enum class OrderFormEnd {
  kClosed,     // hidden without Order or a confirmed Cancel: shown again
  kSaved,      // Order: the order and its date are stored
  kCancelled,  // Cancel, confirmed: the program ends
};

class Register : public forms::Form {
 public:
  // `state` holds the field tables and records OrderSaved and
  // CancelRequested. `mouse` is refreshed by the questions that need it;
  // `dialogs` shows the messages and questions and sounds the alert of a
  // refused key. `clock` gives today for the expiry check and the order's
  // date. `product` gives the three lines of the form and what the record
  // copies.
  Register(ProgramState& state, forms::Mouse& mouse, forms::Dialogs& dialogs,
           const platform::Clock& clock, const ProductSettings& product);

  // Shows the form modally until it hides itself; what the user did.
  OrderFormEnd RunModal();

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
  const platform::Clock& clock_;
  const ProductSettings& product_;
  OrderFormEnd end_ = OrderFormEnd::kClosed;  // of the display under way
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
