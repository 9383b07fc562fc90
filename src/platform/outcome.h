#pragma once
// How every seam of our own reports a failure: the errno of what failed and
// the text the user is to be shown, which the caller shows. Success is
// error 0 with no text. Status words and flags of the serial port service
// and of the program's state keep their own shape.
#include <string>
#include <utility>

namespace orderkit::platform {

struct [[nodiscard]] Outcome {
  int error = 0;     // the errno of the failure; 0 when none
  std::string text;  // what the user is told of it; "" on success

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }

  // A failure told by the system's own words for `error` (EIO for 0).
  static Outcome Failed(int error);
  // A failure with our own words (EIO for 0, so it never reads as success).
  static Outcome Failed(int error, std::string text);
};

// An outcome that also carries what the seam made when it worked.
template <typename T>
struct [[nodiscard]] OutcomeOf : Outcome {
  T value{};

  OutcomeOf() = default;
  OutcomeOf(Outcome outcome) : Outcome(std::move(outcome)) {}  // NOLINT: a failure converts
  OutcomeOf(Outcome outcome, T made) : Outcome(std::move(outcome)), value(std::move(made)) {}
};

}  // namespace orderkit::platform
