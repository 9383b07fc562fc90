#include "session/session.h"

#include <unistd.h>

#include <climits>

#include "base/numbers.h"
#include "base/state.h"
#include "session/dial_string.h"

namespace orderkit::session {

namespace {

constexpr char kCr = '\r';

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

}  // namespace

// The three choice lines are padded to 32 characters on purpose: the box
// sizes itself from its longest line, and so keeps the look it always had.
std::string OrderFailureText(bool cancelled) {
  return std::string(cancelled ? "Your order has been cancelled." : "Order failed.") + kCr + kCr +
         kCr + "Choose 'Retry' to try again,    " + kCr + kCr + "'Print' to print the order form," +
         kCr + kCr + "'Quit' to exit.                 ";
}

Session::Session(modem::LineIo& line, platform::Clock& clock, platform::EventPump& pump,
                 modem::CallScreen& screen, TelephoneSetup& setup, Settings settings,
                 SessionFiles files)
    : line_(line),
      clock_(clock),
      pump_(pump),
      screen_(screen),
      setup_(setup),
      settings_(std::move(settings)),
      files_(std::move(files)),
      system_(files_.system != nullptr ? *files_.system : disk_) {}

void Session::Message(const std::string& text) { screen_.Message(text); }

void Session::Status(const std::string& text, const std::string& detail) {
  line_.ShowStatus(text, detail);
}

OrderOutcome Session::PlaceOrderCall() {
  ProgramState& st = line_.state();
  for (;;) {
    settings_.telephone = setup_.ShowTelephoneSetup(settings_.telephone);
    OrderCallSettings settings = OrderCallValues(settings_.call);
    settings.dial_string = BuildDialString(settings_.call, settings_.telephone);
    if (settings.dial_string.empty()) {
      // Ending in silence would leave the user wondering whether the order went.
      Message(std::string("No telephone number is set") + kCr + "(Phone_number in TELVANE.INI)," +
              kCr + "so no call was made.");
      return OrderOutcome::NotSent("no Phone_number is set in TELVANE.INI, so no call was made");
    }
    settings.data_file = DataFilePath(CurrentDirectory());

    if (const platform::Outcome written =
            WriteCommandFile(files_.command, BuildOrderCommandLine(settings), system_);
        !written) {
      Message(written.text);
      return OrderOutcome::Fault("comm.inp could not be created");
    }

    screen_.SlideShowStep("ORDER");
    int16_t status = 0;
    line_.Com().ComRaiseDTR(st.CommPort, status);

    const bool sent = HandleComm(files_.command);
    // Nothing more crosses the line: the closing message or the choice box
    // must not keep a call up while the user reads it.
    EndCall(false);
    if (sent) {
      DeleteCommandFile(files_.command, system_);
      return OrderOutcome::Sent();
    }

    const std::string text = OrderFailureText(st.CancelRequested != 0);
    for (;;) {
      line_.CloseModemPort();
      const int16_t answer = screen_.AskRetryPrintQuit(text);
      if (answer == 1) {
        if (screen_.PrintOrderForm()) return OrderOutcome::Printed();
        continue;
      }
      // The caller ends the program with it.
      if (answer == 2) return OrderOutcome::NotSent("the user chose Quit after the call failed");
      break;  // Retry, also for a box closed without its buttons
    }
    st.CancelRequested = kFalse;
    line_.OpenModemPort(st.CommPort);
    DeleteCommandFile(files_.command, system_);
  }
}

bool Session::HandleComm(const std::string& file_name) {
  std::vector<std::string> lines;
  if (const platform::Outcome read = ReadCommandLines(file_name, lines, system_); !read) {
    Message(read.text);
    return false;
  }
  for (const std::string& line : lines) {
    if (line.empty()) return true;
    if (!RunCommand(line)) return false;
  }
  return true;
}

bool Session::RunCommand(const std::string& line) {
  const CommandFields fields = SplitCommandLine(line);
  if (!line.empty() && (line[0] == '4' || line[0] == '3')) return OrderCommand(fields);
  return true;
}

bool Session::OrderCommand(const CommandFields& f) {
  ProgramState& st = line_.state();
  const std::string& progress = f[kFieldProgress];
  Status(progress, "");
  const int tries = SessionAttemptCount(f[kFieldSessionAttempts]);
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) HangUpBetweenAttempts();
    if (!DialHost(f)) {
      st.OffHook = kFalse;
      if (!st.CancelRequested) Message("Call failed");
      return false;
    }
    st.OffHook = kTrue;
    line_.WatchCarrier(true);
    Status(progress, "...connected");
    bool sent = false;
    if (HostLogin(f)) {
      Status(progress, "...logged on");
      const bool order = !f[kFieldUploadKind].empty() && f[kFieldUploadKind][0] == 'O';
      Status(order ? "Sending Order information" : "Sending Registration", "");
      sent = SendFile(f[kFieldUploadFile]);
    }
    st.OffHook = kFalse;
    line_.WatchCarrier(false);
    if (sent) return true;
  }
  return false;
}

}  // namespace orderkit::session
