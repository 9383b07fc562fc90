#pragma once
// A scripted ZMODEM receiver on the far end of a virtual serial line. It
// reads what the sender put on the line with its own small parser (not the
// sender's decoder), answers the way a receiver does, and lets a test step
// in at any frame. It runs on the sender's thread: the sender's input wait
// and its status hook pump it, and an idle wait moves the manual clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "serial/com_service.h"
#include "serial/virtual_device.h"
#include "support/temp_dir.h"
#include "zmodem/protocol.h"
#include "zmodem/sender.h"

namespace orderkit::zmodem::testing {

struct SentFrame {
  enum Kind { kHex, kBinary, kData, kCancel, kOverAndOut };
  Kind kind = kHex;
  char format = 0;  // 'A', 'B' or 'C' for headers
  int type = -1;
  HeaderBytes data{};
  std::string payload;  // kData
  int end = 0;          // kData: the end code
  bool crc_ok = false;
  bool xon_after = false;  // hex headers and ZCRCW subpackets
  std::string raw;         // the frame's bytes as they were on the line
  int acks_before = 0;     // ZACKs the receiver had sent when it arrived
  int64_t at_ms = 0;       // the manual clock when it was seen

  uint32_t Offset() const { return HeaderOffset(data); }
};

// Splits the sender's byte stream into frames; keeps what is incomplete.
class SentParser {
 public:
  void Feed(const std::string& bytes);
  // Complete frames since the last call.
  std::vector<SentFrame> Take();

 private:
  // Length of the frame at the front of pending_, 0 when incomplete;
  // fills `f`. Bytes that start no frame are dropped.
  size_t ParseOne(SentFrame& f);

  std::string pending_;
  std::vector<SentFrame> ready_;
  bool in_data_ = false;
  int data_crc_ = 16;
};

struct ReceivedFile {
  std::string name;  // as the ZFILE data gave it
  std::string info;  // the text fields after the name
  std::string bytes;
  bool complete = false;  // ZEOF at the end of the data received
};

class ScriptedReceiver {
 public:
  ScriptedReceiver(serial::ComService& com, int16_t port, std::shared_ptr<serial::VirtualPort> line,
                   platform::ManualClock& clock);

  // ---- behaviour ----
  uint8_t zrinit_flags = CANFDX | CANOVIO | CANFC32;
  bool mute = false;                    // never answers
  bool stop_reading = false;            // leaves the sender's bytes on the line
  size_t lose_bytes = 0;                // the next bytes it takes are lost (it hunts a header)
  std::vector<std::string> skip_names;  // answered with ZSKIP
  int repeat_first_zrinit = 0;          // extra ZRINITs after the first ZFILE
  // Sees every frame first; returns true when it has answered it itself.
  std::function<bool(const SentFrame&, ScriptedReceiver&)> intercept;
  // Runs each time the sender waits for input, before the receiver is
  // pumped: a receiver that sends without being asked.
  std::function<void(ScriptedReceiver&)> on_wait;

  // ---- acting ----
  void Send(const std::string& bytes) { replies_ += bytes; }
  void SendHex(int type, HeaderBytes data);
  void SendPosition(int type, uint32_t offset) { SendHex(type, OffsetHeader(offset)); }
  uint32_t Expected() const { return expected_; }
  // Forgets the data of the current file from `offset` on.
  void Rewind(uint32_t offset) {
    if (!files.empty()) files.back().bytes.resize(offset);
    expected_ = offset;
  }

  // Takes what the sender sent, answers, and has the answers reach the
  // sender's receive queue before it returns. True when it answered.
  bool Pump();
  // The sender's input wait: pump, and when nothing came back move the
  // manual clock to `until_ms`.
  void WaitForInput(int64_t until_ms);

  // ---- results ----
  std::vector<SentFrame> frames;
  std::vector<ReceivedFile> files;
  bool got_over_and_out = false;
  int acks_sent = 0;

  std::vector<const SentFrame*> FramesOf(SentFrame::Kind kind, int type = -1) const;

 private:
  void Respond(const SentFrame& f);

  serial::ComService& com_;
  int16_t port_;
  std::shared_ptr<serial::VirtualPort> line_;
  platform::ManualClock& clock_;
  SentParser parser_;
  std::string replies_;
  int last_header_type_ = -1;
  bool accepting_ = false;  // the data after a ZDATA at the expected offset
  uint32_t expected_ = 0;
  int zfiles_seen_ = 0;
};

// A manual clock, a virtual line on port 1 with carrier, the service and a
// receiver, with a helper that runs ZmodemSend the way SendFile does.
class SenderRig {
 public:
  explicit SenderRig(int16_t speed = -1152, size_t far_buffer_bytes = 0);

  struct Result {
    int16_t status = 0;
    int16_t file_count = 0;
    std::vector<int16_t> hooks;
    std::vector<TransferFileStatus> list;
  };
  // Sends with ZF0 = 0 and ZF1 = 1 and a status list of `entries` entries.
  // `on_hook` runs inside the status hook after the receiver was pumped.
  Result Send(const std::vector<std::string>& patterns, int entries = 2,
              std::function<void(int16_t)> on_hook = nullptr);

  platform::ManualClock clock;
  std::shared_ptr<serial::VirtualPort> line;
  std::unique_ptr<serial::ComService> com;
  std::unique_ptr<ScriptedReceiver> receiver;
  int16_t port = 1;
  int64_t stall_limit_ms = kStallLimitMs;
  // Handed to the sender as the user's confirmed Cancel; empty: never.
  std::function<bool()> cancel_requested;
};

// The program around a transfer, as a test scripts it: each step runs the
// test's own code; an empty step does nothing (an empty wait only lets the
// clock be, an empty cancel never cancels).
class ScriptedHost final : public TransferHost {
 public:
  std::function<void(int16_t& code)> status;
  std::function<void(int64_t until_ms)> wait;
  std::function<bool()> cancel;

  void TransferStatus(int16_t& code) override {
    if (status) status(code);
  }
  void WaitForInput(int64_t until_ms) override {
    if (wait) wait(until_ms);
  }
  bool CancelRequested() override { return cancel && cancel(); }
};

// A scoped temporary directory with files in it.
using orderkit::testing::TempDir;

std::string Printable(const std::string& bytes, size_t max = 120);
std::string PatternBytes(size_t size, uint32_t seed = 1);

}  // namespace orderkit::zmodem::testing
