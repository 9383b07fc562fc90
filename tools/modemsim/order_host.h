#pragma once
// The ordering host behind the simulated modem. Per call:
//   1. after the prompt delay it sends "login:" (behaviour kSilent: never);
//   2. it reads the log-in record up to its line feed and checks its nine
//      fields (login_check.h), the dial string against the modem's dial;
//   3. a good record is answered with "Login accepted. Starting the upload
//      procedure." (kB0100: nothing; the receiver's first header, which
//      holds "B0100", is the answer), a bad one (kReject: every one) with
//      "Login incorrect", and the host reads the next record (the line stays
//      up; whatever the program sends, "AT" included, is read as record);
//      with "reject=N" the first N calls refuse every record;
//   4. after acceptance it runs `rz` in a fresh call folder of the inbox
//      and pumps the line's bytes to and from it; the call stays up after
//      the upload until the line drops.
// Every step goes to the inbox's host.log; rz's own messages go to
// "<call>.rz.log" beside the call folder.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "tools/modemsim/host.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/login_check.h"
#include "tools/modemsim/rz_process.h"
#include "tools/modemsim/scenario.h"

namespace orderkit::modemsim {

class OrderHost final : public Host {
 public:
  enum class Stage { kIdle, kPrompt, kRecord, kUpload, kDone };

  // `port_name` only labels the log lines ("COM2").
  OrderHost(const Scenario& scenario, platform::Clock& clock, Inbox& inbox, std::string port_name,
            std::string rz_program = "rz");
  ~OrderHost() override;

  void Connect(const CallInfo& call) override;
  void Receive(std::string_view bytes) override;
  std::string Transmit() override;
  void Hangup() override;
  bool WantsHangup() const override { return wants_hangup_; }
  int64_t NextDueMs() const override;
  int WaitFd() const override { return rz_.Fd(); }

  Stage stage() const { return stage_; }
  // The upload's receiver has bytes in hand it has not read yet.
  bool ReceiverHasUnread() const { return stage_ == Stage::kUpload && rz_.HasUnread(); }
  // The folder of the current or last call ("call-001"); "" before the first.
  const std::string& call_name() const { return call_name_; }
  // Its full path in the inbox.
  std::string CallDir() const { return call_name_.empty() ? "" : inbox_.PathOf(call_name_); }
  // The verdict on the last record read.
  const LoginVerdict& last_verdict() const { return verdict_; }
  int records_seen() const { return records_; }
  // rz's exit code for the last upload: -1 none finished, 0 success.
  int upload_exit_code() const { return upload_exit_; }
  // The sender ended its ZMODEM session (its ZFIN passed) in this call.
  bool sender_finished() const { return sender_finished_; }

 private:
  void Record(std::string_view line);
  void StartUpload();
  void FinishUpload();
  // The files in the call folder with their sizes, for the log.
  std::string Received() const;
  void Log(const std::string& line);

  Scenario scenario_;
  platform::Clock& clock_;
  Inbox& inbox_;
  std::string port_name_;
  std::string rz_program_;

  Stage stage_ = Stage::kIdle;
  CallInfo call_;
  std::string call_name_;
  int64_t prompt_due_ms_ = 0;
  std::string line_;
  std::string out_;
  LoginVerdict verdict_;
  int records_ = 0;
  int calls_ = 0;  // calls connected so far
  RzProcess rz_;
  int64_t upload_bytes_ = 0;
  int upload_exit_ = -1;
  bool sender_finished_ = false;
  std::string tail_;  // the last upload bytes, to spot a header split across chunks
  bool wants_hangup_ = false;
};

}  // namespace orderkit::modemsim
