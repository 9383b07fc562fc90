#include <array>

#include "base/state.h"
#include "base/text.h"
#include "session/login_record.h"
#include "session/session.h"
#include "zmodem/sender.h"

namespace orderkit::session {

namespace {

// The file name in upper case, as the host files it; the directory keeps
// its spelling, since on this host directory names are case-sensitive.
std::string UpperCaseFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + UpperAscii(path.substr(start));
}

}  // namespace

bool Session::HostLogin(const CommandFields& f) {
  ProgramState& st = line_.state();
  bool prompted = false;
  for (int i = 0; i < 10 && !prompted; ++i) {
    if (line_.WaitForReply("login:", 6)) {
      prompted = true;
    } else if (!st.CarrierDetect || line_.CarrierLost()) {
      return false;
    }
  }
  if (!prompted) return false;

  const std::string record = BuildLoginRecord(f[kFieldLogin1], clock_.Now(), f[kFieldDialString]);
  line_.FlushInput(0);
  static const std::vector<std::string> kAccepted = {"edure.", "B0100"};
  for (int pass = 0; pass < 3; ++pass) {
    if (line_.SendAndWait(record, kAccepted, 2, 10, 1) != 0) return true;
    if (!st.CarrierDetect || line_.CarrierLost()) return false;
  }
  return false;
}

bool Session::SendFile(const std::string& file_name) {
  ProgramState& st = line_.state();
  zmodem::ZmodemLink link{line_.Com(), clock_, this};
  int16_t port = st.CommPort;
  const std::array<std::string, 2> specs = {UpperCaseFileName(file_name), ""};
  int16_t spec_count = 1;
  const std::array<int16_t, 2> options = {0, 1};
  std::array<zmodem::TransferFileStatus, 2> status_list{};
  int16_t file_count = 0, status_variable = 0, error = 0;

  st.TransferActive = kTrue;
  events_run_ms_.reset();
  zmodem::ZmodemSend(link, port, specs, spec_count, options, status_list, file_count,
                     status_variable, error);
  st.TransferActive = kFalse;

  if (error != 0) {
    if (!st.CancelRequested) Message("Error sending file.\r\rRetrying...");
    return false;
  }
  return true;
}

void Session::WaitForInput(int64_t until_ms) { pump_.WaitEvents(until_ms); }

// A Cancel confirmed meanwhile ends the upload as failed; the next dial
// then ends the command and the call offers Retry, Print or Quit. A lost
// carrier ends it at once too, and the next attempt dials.
bool Session::CancelRequested() {
  return line_.state().CancelRequested != 0 || line_.CarrierLost();
}

void Session::TransferStatus(int16_t& /*code*/) {
  // The sender calls this for every subpacket, ten or more times a second
  // on a fast line; the wait window's timer ticks every 55 ms, so nothing
  // in the loop comes due sooner, and a key waits at most that long.
  const int64_t now = clock_.MonotonicMs();
  if (events_run_ms_ && now - *events_run_ms_ < kTransferEventsMs) return;
  events_run_ms_ = now;
  pump_.DoEvents();
}

}  // namespace orderkit::session
