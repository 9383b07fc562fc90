#pragma once
// A device that can be unplugged: wraps the devices of another factory
// (the simulator's) and, while the plug is out, fails as a USB modem that
// was pulled does: reads, writes and the line ioctls fail with EIO and the
// device node is gone, so probes and opens fail with ENOENT. Plugged back
// in, new opens work again; a device opened before stays dead.
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "serial/device.h"
#include "serial/virtual_device.h"

namespace orderkit::testing {

struct Plug {
  std::atomic<bool> out{false};
  std::atomic<int> generation{0};  // bumped on every unplug
};

class UnpluggableDevice final : public serial::Device {
 public:
  UnpluggableDevice(std::unique_ptr<serial::Device> inner, std::shared_ptr<Plug> plug)
      : inner_(std::move(inner)), plug_(std::move(plug)), born_(plug_->generation.load()) {}

  int Fd() const override { return inner_->Fd(); }
  int Configure(const serial::LineSettings& s) override {
    return Dead() ? EIO : inner_->Configure(s);
  }
  ssize_t Read(uint8_t* buf, size_t size) override {
    if (!Dead()) return inner_->Read(buf, size);
    // What was in flight is lost with the device.
    while (inner_->Read(buf, size) > 0) {
    }
    return -EIO;
  }
  ssize_t Write(const uint8_t* buf, size_t size) override {
    return Dead() ? -EIO : inner_->Write(buf, size);
  }
  void FlushBuffers() override { inner_->FlushBuffers(); }
  int SetDtr(bool on) override { return Dead() ? EIO : inner_->SetDtr(on); }
  int SetRts(bool on) override { return Dead() ? EIO : inner_->SetRts(on); }
  int GetControlLines(serial::ControlLines& l) override {
    return Dead() ? EIO : inner_->GetControlLines(l);
  }
  int GetModemLines(serial::ModemLines& l) override {
    return Dead() ? EIO : inner_->GetModemLines(l);
  }

 private:
  bool Dead() const { return plug_->out.load() || plug_->generation.load() != born_; }
  std::unique_ptr<serial::Device> inner_;
  std::shared_ptr<Plug> plug_;
  const int born_;
};

// Only `port` is unpluggable; the other ports pass through.
class UnpluggableFactory final : public serial::DeviceFactory {
 public:
  UnpluggableFactory(std::unique_ptr<serial::DeviceFactory> inner, int port,
                     std::shared_ptr<Plug> plug)
      : inner_(std::move(inner)), port_(port), plug_(std::move(plug)) {}

  int Probe(int port, bool thorough) override {
    if (port == port_ && plug_->out.load()) return ENOENT;
    return inner_->Probe(port, thorough);
  }
  std::unique_ptr<serial::Device> Open(int port, int& err) override {
    if (port == port_ && plug_->out.load()) {
      err = ENOENT;
      return nullptr;
    }
    auto dev = inner_->Open(port, err);
    if (!dev || port != port_) return dev;
    return std::make_unique<UnpluggableDevice>(std::move(dev), plug_);
  }

 private:
  std::unique_ptr<serial::DeviceFactory> inner_;
  int port_;
  std::shared_ptr<Plug> plug_;
};

// Pulls the plug. The adapter's DTR and RTS go with it (the modem hangs
// up); a byte from the far end wakes the service's I/O thread, as the
// kernel's hang-up of a vanished tty does.
inline void Unplug(Plug& plug, serial::VirtualPort& line) {
  plug.generation.fetch_add(1);
  plug.out.store(true);
  line.SetDtrLine(false);
  line.SetRtsLine(false);
  line.Deliver(std::string(1, '\0'));
}

inline void PlugIn(Plug& plug) { plug.out.store(false); }

}  // namespace orderkit::testing
