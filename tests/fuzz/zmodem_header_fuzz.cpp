// libFuzzer target: arbitrary received bytes through the ZMODEM header hunt
// and parses (ZGetHeader, ZDecodeByte) the way a transfer reads them, from
// the receive queue of a virtual serial line, on a manual clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "serial/com_service.h"
#include "serial/virtual_device.h"
#include "zmodem/codec.h"
#include "zmodem/header_reader.h"
#include "zmodem/wire.h"

namespace {

using namespace orderkit;

struct Rig {
  Rig() : line(std::make_shared<serial::VirtualPort>()) {
    auto factory = std::make_unique<serial::VirtualDeviceFactory>();
    factory->Attach(1, line);
    com = std::make_unique<serial::ComService>(std::move(factory), clock);
    int16_t st = 0;
    com->ComOpen(1, -1152, 0, 1, 8, st);
    if (st != 0) std::abort();
  }
  platform::ManualClock clock;
  std::shared_ptr<serial::VirtualPort> line;
  std::unique_ptr<serial::ComService> com;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size > 4000) return 0;  // what the receive queue holds during a transfer
  int16_t st = 0;
  rig.com->ComFlushRx(1, st);
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The decoder alone: every result is a byte, nothing, cancel or an end code.
  zmodem::ZDecoder decoder;
  for (unsigned char c : bytes) {
    const int v = decoder.ZDecodeByte(c);
    Check((v >= 0 && v <= 255) || v == -1 || v == -2 || (v <= -104 && v >= -107));
  }

  // Headers as a transfer receives them.
  rig.line->Deliver(bytes);
  rig.com->WaitRxCount(1, static_cast<int32_t>(size), rig.clock.MonotonicMs() + 2000);
  zmodem::ZWire wire(*rig.com, 1, rig.clock);
  wire.StartTransfer();
  wire.SetInputWait([&](int64_t until_ms) { rig.clock.AdvanceTo(until_ms); });
  for (int i = 0; i < 64; ++i) {
    const int64_t before = rig.clock.MonotonicMs();
    const zmodem::ZHeader h = wire.ZGetHeader();
    Check(h.status >= 0 && h.status <= 3);
    Check(wire.CrcMode == 16 || wire.CrcMode == 32);
    if (h.status == zmodem::kHeaderGood) Check(h.type >= 0 && h.type <= 255 && h.type != 16);
    if (h.status == zmodem::kHeaderCrcError) Check(h.type >= -1 && h.type <= 255);
    // One header wait lasts at most the hunt's and a parse's ten seconds.
    Check(rig.clock.MonotonicMs() - before <= 21000);
    if (h.status == zmodem::kHeaderTimeout) break;
  }
  return 0;
}
