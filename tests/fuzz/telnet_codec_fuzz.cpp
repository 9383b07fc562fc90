// Feeds arbitrary bytes from a serial server to the Telnet codec, cut into
// pieces at places the input chooses: decoding must end, never give more
// data than it was fed, and once broken stay broken; the same stream fed
// whole must give the same data, answers and state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serial/net/rfc2217_codec.h"

using orderkit::serial::BufferByteSource;
using orderkit::serial::TelnetCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size.
  const size_t piece = 1 + data[0] % 17;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

  TelnetCodec whole;
  std::string whole_data, whole_replies;
  BufferByteSource all(stream);
  const bool whole_ok = whole.Decode(all, whole_data, whole_replies).ok();
  if (whole_data.size() > stream.size()) abort();

  TelnetCodec pieces;
  std::string piece_data, piece_replies;
  bool failed = false;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string part = stream.substr(at, piece);
    BufferByteSource in(part);
    const bool ok = pieces.Decode(in, piece_data, piece_replies).ok();
    if (failed && ok) abort();  // broken stays broken
    failed = !ok;
  }
  if (piece_data != whole_data || piece_replies != whole_replies) abort();
  if (failed != !whole_ok || pieces.modem_state() != whole.modem_state() ||
      pieces.com_port() != whole.com_port() || pieces.dtr_answer() != whole.dtr_answer()) {
    abort();
  }
  return 0;
}
