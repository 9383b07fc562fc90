/*
 * Builds failure outcomes, turning an error of 0 into EIO so that none of them reads as success.
 */
#include "platform/outcome.h"

#include <cerrno>
#include <cstring>

namespace orderkit::platform {

Outcome Outcome::Failed(int error) {
  const int err = error != 0 ? error : EIO;
  return {err, std::strerror(err)};
}

Outcome Outcome::Failed(int error, std::string text) {
  return {error != 0 ? error : EIO, std::move(text)};
}

}  // namespace orderkit::platform
