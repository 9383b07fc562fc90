#pragma once
// A line that carries its speed in virtual time (the manual clock), with
// carrier: the device hands over what the pacer lets through, as a real
// backend would, and the far end keeps every byte the program sent and a
// descriptor to send the program bytes through.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"
#include "serial/device.h"
#include "serial/line_pacer.h"

namespace orderkit::zmodem::testing {

struct FarEnd {
  std::mutex mu;
  std::string sent;         // every byte the device took, in order
  serial::LinePacer pacer;  // what the device holds ahead of the line
  platform::UniqueFd fd;    // send here to reach the program
};

class PacedLine final : public serial::Device {
 public:
  PacedLine(std::shared_ptr<FarEnd> far, int32_t baud) : far_(std::move(far)) {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    near_.Reset(fds[0]);
    far_->fd.Reset(fds[1]);
    std::lock_guard<std::mutex> lock(far_->mu);
    far_->pacer.SetLine(baud, 10);
  }
  int Fd() const override { return near_.Get(); }
  int Configure(const serial::LineSettings&) override { return 0; }
  ssize_t Read(uint8_t* buf, size_t size) override {
    const ssize_t n = ::recv(near_.Get(), buf, size, MSG_DONTWAIT);
    return n < 0 ? 0 : n;
  }
  ssize_t Write(const uint8_t* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(far_->mu);
    far_->pacer.Sent(static_cast<int64_t>(size), asked_ms_);
    far_->sent.append(reinterpret_cast<const char*>(buf), size);
    return static_cast<ssize_t>(size);
  }
  int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting) override {
    std::lock_guard<std::mutex> lock(far_->mu);
    asked_ms_ = now_ms;
    return far_->pacer.Room(now_ms, -1, retry_ms, waiting);
  }
  int64_t FlushableLead() const override {
    std::lock_guard<std::mutex> lock(far_->mu);
    return far_->pacer.LeadBytes();
  }
  void FlushOutput() override {
    std::lock_guard<std::mutex> lock(far_->mu);
    far_->pacer.Discard();
  }
  void FlushBuffers() override { FlushOutput(); }
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int GetControlLines(serial::ControlLines& l) override {
    l = {true, true};
    return 0;
  }
  int GetModemLines(serial::ModemLines& l) override {
    l = {true, false, true, true};
    return 0;
  }

 private:
  std::shared_ptr<FarEnd> far_;
  platform::UniqueFd near_;
  int64_t asked_ms_ = 0;
};

class PacedLines final : public serial::DeviceFactory {
 public:
  PacedLines(std::shared_ptr<FarEnd> far, int32_t baud) : far_(std::move(far)), baud_(baud) {}
  int Probe(int, bool) override { return 0; }
  std::unique_ptr<serial::Device> Open(int, int& err) override {
    err = 0;
    return std::make_unique<PacedLine>(far_, baud_);
  }

 private:
  std::shared_ptr<FarEnd> far_;
  int32_t baud_;
};

}  // namespace orderkit::zmodem::testing
