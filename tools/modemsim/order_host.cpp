#include "tools/modemsim/order_host.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace orderkit::modemsim {

namespace {

constexpr char kPrompt[] = "\r\nlogin: ";
constexpr char kAccepted[] = "\r\nLogin accepted. Starting the upload procedure.\r\n";
constexpr char kIncorrect[] = "\r\nLogin incorrect\r\n";
constexpr size_t kMaxRecord = 1024;  // a longer "record" without a line feed is noise

}  // namespace

OrderHost::OrderHost(const Scenario& scenario, platform::Clock& clock, Inbox& inbox,
                     std::string port_name, std::string rz_program)
    : scenario_(scenario),
      clock_(clock),
      inbox_(inbox),
      port_name_(std::move(port_name)),
      rz_program_(std::move(rz_program)) {}

OrderHost::~OrderHost() { rz_.Stop(); }

void OrderHost::Log(const std::string& line) {
  inbox_.Log(port_name_ + " " + (call_name_.empty() ? "-" : call_name_) + " " + line);
}

void OrderHost::Connect(const CallInfo& call) {
  rz_.Stop();
  call_ = call;
  line_.clear();
  out_.clear();
  records_ = 0;
  verdict_ = LoginVerdict{};
  upload_bytes_ = 0;
  upload_exit_ = -1;
  sender_finished_ = false;
  tail_.clear();
  wants_hangup_ = false;
  ++calls_;
  std::string error;
  call_name_ = inbox_.NewCall(error);
  Log("connected at " + std::to_string(call.speed) + ", dialed " + call.dial_command);
  if (call_name_.empty()) Log("no call folder: " + error);
  if (scenario_.host == HostBehaviour::kHangup) {
    Log("host hangs up at once (scenario)");
    stage_ = Stage::kDone;
    wants_hangup_ = true;
    return;
  }
  if (scenario_.host == HostBehaviour::kOk) {
    Log("host answers OK to every line (scenario)");
    stage_ = Stage::kRecord;
    prompt_due_ms_ = -1;
    return;
  }
  if (scenario_.host == HostBehaviour::kSilent) {
    Log("host keeps silent (scenario)");
    stage_ = Stage::kRecord;  // reads nothing it could answer: no prompt ever comes
    prompt_due_ms_ = -1;
    return;
  }
  stage_ = Stage::kPrompt;
  prompt_due_ms_ = clock_.MonotonicMs() + scenario_.prompt_delay_ms;
}

int64_t OrderHost::NextDueMs() const { return stage_ == Stage::kPrompt ? prompt_due_ms_ : -1; }

void OrderHost::Receive(std::string_view bytes) {
  while (!bytes.empty()) {
    switch (stage_) {
      case Stage::kIdle:
      case Stage::kDone:
      case Stage::kPrompt:
        return;  // nobody listens yet, or any more
      case Stage::kRecord: {
        if (scenario_.host == HostBehaviour::kSilent) return;
        if (scenario_.host == HostBehaviour::kOk) {
          for (const char c : bytes) {
            if (c == '\r') out_ += "\r\nOK\r\n";
          }
          return;
        }
        const size_t lf = bytes.find('\n');
        const size_t take = lf == std::string_view::npos ? bytes.size() : lf;
        line_.append(bytes.substr(0, take));
        if (lf == std::string_view::npos) {
          if (line_.size() > kMaxRecord) {
            Log("no line feed within " + std::to_string(kMaxRecord) + " bytes; discarded");
            line_.clear();
          }
          return;
        }
        bytes.remove_prefix(lf + 1);
        const std::string record = std::exchange(line_, std::string());
        Record(record);
        break;
      }
      case Stage::kUpload: {
        std::string_view part = bytes;
        if (scenario_.drop_upload_bytes >= 0) {
          const int64_t left = scenario_.drop_upload_bytes - upload_bytes_;
          if (left <= 0) return;
          if (static_cast<int64_t>(part.size()) > left) part = part.substr(0, left);
        }
        rz_.Write(part);
        upload_bytes_ += static_cast<int64_t>(part.size());
        // The sender's ZFIN (a hex header "**", ZDLE, "B08") ends its session.
        tail_.append(part);
        if (tail_.find("\x18"
                       "B08") != std::string::npos)
          sender_finished_ = true;
        if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
        if (scenario_.drop_upload_bytes >= 0 && upload_bytes_ >= scenario_.drop_upload_bytes) {
          Log("hanging up after " + std::to_string(upload_bytes_) + " upload bytes (scenario)");
          wants_hangup_ = true;
        }
        return;
      }
    }
  }
}

void OrderHost::Record(std::string_view line) {
  ++records_;
  LoginExpectation expect;
  expect.user = scenario_.user;
  expect.dial_command = call_.dial_command;
  expect.now = clock_.Now();
  expect.clock_skew_s = scenario_.clock_skew_s;
  verdict_ = CheckLoginRecord(line, expect);
  std::string shown;
  for (unsigned char c : line) shown += c < 32 || c == 127 ? '.' : static_cast<char>(c);
  if (scenario_.host == HostBehaviour::kReject || calls_ <= scenario_.reject_calls) {
    Log("record " + std::to_string(records_) + " \"" + shown + "\" (" + verdict_.reason +
        "), rejected (scenario)");
    out_ += kIncorrect;
    return;
  }
  if (!verdict_.ok) {
    Log("record " + std::to_string(records_) + " \"" + shown + "\" rejected: field " +
        std::to_string(verdict_.field) + ": " + verdict_.reason);
    out_ += kIncorrect;
    return;
  }
  Log("record " + std::to_string(records_) + " \"" + shown + "\" accepted");
  if (scenario_.host == HostBehaviour::kAccept) out_ += kAccepted;
  StartUpload();
}

void OrderHost::StartUpload() {
  stage_ = Stage::kUpload;
  if (call_name_.empty()) {
    Log("upload refused: no call folder");
    stage_ = Stage::kDone;
    return;
  }
  std::string error;
  if (!rz_.Start(rz_program_, CallDir(), inbox_.PathOf(call_name_ + ".rz.log"), error)) {
    Log("upload impossible: " + error);
    stage_ = Stage::kDone;
    return;
  }
  Log("receiving with " + rz_program_ + " into " + call_name_);
}

std::string OrderHost::Received() const {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(CallDir(), ec)) {
    std::error_code size_ec;
    const auto size = e.file_size(size_ec);
    files.push_back(e.path().filename().string() + " (" +
                    (size_ec ? std::string("?") : std::to_string(size)) + " bytes)");
  }
  std::sort(files.begin(), files.end());
  std::string list;
  for (const auto& f : files) list += (list.empty() ? "" : ", ") + f;
  return list.empty() ? "nothing" : list;
}

void OrderHost::FinishUpload() {
  out_ += rz_.Read();
  upload_exit_ = rz_.ExitCode();
  Log(std::string(upload_exit_ == 0 ? "upload complete" : "upload failed") + ", rz exit " +
      std::to_string(upload_exit_) + ", received: " + Received());
  rz_.Stop();
  stage_ = Stage::kDone;
}

std::string OrderHost::Transmit() {
  if (stage_ == Stage::kPrompt && clock_.MonotonicMs() >= prompt_due_ms_) {
    out_ += kPrompt;
    stage_ = Stage::kRecord;
    Log("sent the login prompt");
  }
  if (stage_ == Stage::kUpload) {
    out_ += rz_.Read();
    if (!rz_.Running()) FinishUpload();
  }
  return std::exchange(out_, std::string());
}

void OrderHost::Hangup() {
  if (stage_ == Stage::kUpload) {
    rz_.Stop();
    upload_exit_ = rz_.ExitCode();
    if (sender_finished_) {
      Log("upload ended by the sender, the line dropped before rz's goodbye (" +
          std::to_string(upload_exit_) + "), received: " + Received());
    } else {
      Log("upload interrupted: the line dropped, rz ended (" + std::to_string(upload_exit_) +
          "), received: " + Received());
    }
  }
  if (stage_ != Stage::kIdle) Log("hung up");
  stage_ = Stage::kIdle;
  line_.clear();
  out_.clear();
  wants_hangup_ = false;
}

}  // namespace orderkit::modemsim
