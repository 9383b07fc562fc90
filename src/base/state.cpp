#include "base/state.h"

namespace orderkit {

ProgramState& State() {
  static ProgramState state;
  return state;
}

}  // namespace orderkit
