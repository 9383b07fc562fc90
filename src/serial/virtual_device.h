#pragma once
// An in-process serial line for tests and the simulated modem. A
// VirtualPort is the cable plus its far end: it outlives the opens and
// closes of the service, remembers the lines, and keeps a log of what the
// program did to it (opens, settings, DTR and RTS changes, bytes written)
// so a test can check the order of events, e.g. "DTR dropped before the
// redial".
//
// The bytes travel through a socket pair, so the far end can be driven
// from a test (Deliver / TakeSent) or polled from another thread
// (FarFd). All members are safe to call from any thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "serial/device.h"

namespace orderkit::serial {

struct VirtualEvent {
  enum Kind { kOpen, kClose, kConfigure, kDtr, kRts, kWrite };
  Kind kind = kOpen;
  bool on = false;        // kDtr, kRts: the new state
  LineSettings settings;  // kConfigure
  std::string bytes;      // kWrite: the bytes the device took, one chunk
};

// Who watches what the program does to a virtual line's controls (the
// simulated modem); keep it short, it runs on the program's threads.
class ControlListener {
 public:
  virtual ~ControlListener() = default;
  virtual void ControlChanged() = 0;
};

class VirtualPort {
 public:
  // far_buffer_bytes limits how much the cable holds towards the far end
  // before the program's writes stall (0: the system default, ~200 KB);
  // a small value imitates a peer that stops reading.
  explicit VirtualPort(size_t far_buffer_bytes = 0);
  ~VirtualPort();
  VirtualPort(const VirtualPort&) = delete;
  VirtualPort& operator=(const VirtualPort&) = delete;

  // ---- the far end ----
  // Non-blocking socket of the far end: read it for what the program sent,
  // write to it to deliver bytes to the program.
  int FarFd() const { return far_fd_.Get(); }
  // Delivers bytes to the program; false when the cable would not take them all.
  bool Deliver(std::string_view bytes);
  // Everything the program sent that the far end has not taken yet.
  std::string TakeSent();

  void SetDcd(bool on);
  void SetDsr(bool on);
  void SetCts(bool on);
  void SetRi(bool on);
  ModemLines Lines() const;
  // A cable without modem lines, as a pseudo-terminal or raw TCP: the
  // device then reports DCD and DSR following DTR and CTS following RTS
  // (whatever the far end sets), and no carrier of its own.
  void SetLoopedBack(bool on);
  bool LoopedBack() const;

  bool Dtr() const;
  bool Rts() const;
  bool IsOpen() const;
  LineSettings Settings() const;

  // Makes the next opens fail with this errno (0: opens succeed again),
  // e.g. EBUSY for a line another program holds.
  void SetOpenError(int err);

  // Told after every open, close, settings, DTR or RTS change, on the
  // thread that made it; null: no one. Shared, so a change being told
  // while the listener is replaced still reaches a live one.
  void SetControlListener(std::shared_ptr<ControlListener> listener);

  // ---- the log ----
  std::vector<VirtualEvent> Log() const;
  // All bytes the device took from the program, in order.
  std::string Written() const;
  void ClearLog();

  // ---- used by the device ----
  int NearFd() const { return near_fd_.Get(); }
  // Fails with the open error, or with EBUSY while already open.
  int Attach();
  void Detach();
  void Record(VirtualEvent event);
  void SetDtrLine(bool on);
  void SetRtsLine(bool on);
  void SetSettings(const LineSettings& settings);

 private:
  friend class VirtualDeviceFactory;
  void Notify();

  platform::UniqueFd near_fd_;
  platform::UniqueFd far_fd_;
  mutable std::mutex mu_;
  ModemLines lines_;
  ControlLines control_;
  LineSettings settings_;
  bool open_ = false;
  bool looped_back_ = false;
  int open_error_ = 0;
  std::vector<VirtualEvent> log_;
  std::string written_;
  std::shared_ptr<ControlListener> listener_;
};

// Ports 1 to 16 mapped to virtual ports; a port without one does not exist.
class VirtualDeviceFactory final : public DeviceFactory {
 public:
  void Attach(int port, std::shared_ptr<VirtualPort> line);
  void Remove(int port);

  int Probe(int port, bool thorough) override;
  std::unique_ptr<Device> Open(int port, int& err) override;

 private:
  std::mutex mu_;
  std::shared_ptr<VirtualPort> ports_[17];
};

}  // namespace orderkit::serial
