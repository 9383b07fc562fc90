// modemsim: the simulated Hayes modem and ordering host as a process of its
// own, one pseudo-terminal per port. See --help and README.md.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/pty_server.h"
#include "tools/modemsim/rz_process.h"
#include "tools/modemsim/scenario.h"

namespace {

using orderkit::modemsim::Scenario;

// {name} is the name it was started by (installed, it is orderkit-modemsim).
constexpr char kUsage[] = R"(Usage: {name} [options]

Simulated Hayes modems and the ordering host behind them. Each port is a
pseudo-terminal whose slave is linked where --link says; the program opens
that path as its serial port. Serves until SIGTERM or SIGINT, then hangs up,
ends any rz and removes the links.

Options:
  --port NAME=SCENARIO  a port (e.g. COM2) and what happens on it; default "ok"
  --link NAME=PATH      link the port's terminal at PATH (e.g. ./dev/COM2);
                        a port named only here gets the default scenario
  --listen NAME=socket:HOST:PORT
                        serve the port over TCP instead of a terminal, as a
                        virtual modem (ORDERKIT: COM2=socket://HOST:PORT);
                        PORT 0 picks a free one; one caller at a time, the
                        connection counts as DTR on, hanging up as DTR off
  --listen NAME=tls:HOST:PORT
                        the same over TLS (ORDERKIT: COM2=socket+tls://HOST:PORT),
                        with the certificate and key of --tls-cert and --tls-key
  --tls-cert FILE, --tls-key FILE
                        the TLS ports' certificate chain and private key (PEM)
  --inbox DIR           where uploads arrive, one folder per call
                        (DIR/call-001, ...) and the log DIR/host.log (default ./inbox)
  --log FILE            also write every modem command, result and host event here
  --rz PROGRAM          the ZMODEM receiver to run (default rz, from lrzsz)
  --help, -h, --usage   this text
  --version             the version

On start one line per port goes to standard output, "NAME SLAVE-PATH [LINK]"
(for a TCP port "NAME HOST:PORT"), then "ready".

SCENARIO is a comma-separated list of these words:
  ok | connect[=SPEED]  dialing a number connects (CONNECT 28800 by default)
  busy=N                the first N dials with a number get BUSY, then CONNECT
  busy                  every dial gets BUSY
  nocarrier | voice     a dial with a number gets NO CARRIER / VOICE
  error                 a dial with a number gets ERROR at once
  nodialtone            every dial (with or without number) gets NO DIALTONE
  dial-silent           the modem answers commands but never a dial
  silent                no modem on this port: nothing ever answers
  maxspeed=BPS          the modem hears nothing while the port runs faster
                        (maxspeed=19200: it stops answering at 38400)
  speed=BPS             the speed reported with CONNECT
  dial-delay=MS         dial to result (3000); each "," adds comma-pause=MS (S8: 2000)
  dialtone-delay=MS     dial without number to NO CARRIER, and NO DIALTONE (2000)
  drop-after=N          carrier lost after N bytes from the program while on line:
                        the modem says NO CARRIER and the host hangs up
  host=accept           "login:", a checked record, "...upload procedure.", rz (default)
  host=b0100            as accept, but the only answer is rz's own start header ("B0100")
  host=silent           the host never prompts
  host=reject           every record is answered "Login incorrect"
  user=NAME             the log-in name the host wants (default: any)
  drop-upload=N         the host hangs up after N bytes of the upload
  prompt-delay=MS       CONNECT to "login:" (500)
  clock-skew=S          the record's date and time may differ this much from
                        ours (600; -1: not compared)

Without modem lines on a pseudo-terminal, "carrier lost" shows as the NO
CARRIER text and a host that stops answering; the program's own line state
follows its DTR. Closing the port counts as dropping DTR and hangs up.

Example:
  {name} --port COM1=nodialtone --port COM3=busy=1,dial-delay=1000 \
      --link COM1=./dev/COM1 --link COM3=./dev/COM3 --inbox ./inbox
)";

// The name it was started by, without its folder.
std::string OwnName(const char* argv0) {
  // A null argv[0] or a path that ends in a slash leaves nothing to show, so the last line falls
  // back to "modemsim". "/usr/bin/orderkit-modemsim" gives "orderkit-modemsim".
  std::string name = argv0 != nullptr ? argv0 : "";
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? "modemsim" : name;
}

std::string Usage(const char* argv0) {
  const std::string name = OwnName(argv0);
  std::string text = kUsage;
  const std::string token = "{name}";
  // The token stands in the text more than once, in the first line and in the example, so the
  // search goes on until none is left.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), name);
  return text;
}

// Carries a signal from its handler to the serving loop: [1] is written by OnSignal, [0] is handed
// to Serve. Both ends are -1 until main creates the pipe, which has to happen before the handlers
// are installed.
int g_stop_pipe[2] = {-1, -1};

// Runs in signal context, so it does nothing but write(), which is async-signal-safe; no logging,
// locking or allocation may be added here. The write end is non-blocking, so a full pipe cannot
// stall the handler, and a lost byte does not matter because those already in the pipe wake the
// reader.
void OnSignal(int) {
  const char c = 1;
  (void)!::write(g_stop_pipe[1], &c, 1);
}

// "socket:HOST:PORT", HOST a name, an IPv4 address or [IPv6].
// "socket:HOST:PORT", or "tls:HOST:PORT" for the same over TLS.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port, bool* tls = nullptr) {
  // "tls:localhost:8443" gives host "localhost", port 8443 and *tls true. A false return may come
  // after `host` was already written, so callers must not use the outputs then.
  const bool over_tls = text.compare(0, 4, "tls:") == 0;
  const std::string scheme = over_tls ? "tls:" : "socket:";
  if (text.compare(0, scheme.size(), scheme) != 0) return false;
  if (tls) *tls = over_tls;
  std::string rest = text.substr(scheme.size());
  if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:2300"
  // splits into "[::1]" and "2300", and the brackets come off below.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = rest.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string digits = rest.substr(colon + 1);
  // At most five plain digits reach stoul, so it can neither throw nor overflow; what is left to
  // refuse is 65536 to 99999. Port 0 passes, as it asks for a free port.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long n = std::stoul(digits);
  if (n > 65535) return false;
  port = static_cast<uint16_t>(n);
  // "[]:80" gets this far with nothing between the brackets, and is refused here.
  return !host.empty();
}

// Splits at the first "=", since a scenario has more of them: "COM3=busy=1,dial-delay=1000" gives
// "COM3" and "busy=1,dial-delay=1000". An empty name is refused but an empty value passes, so an
// option that needs one has to check for itself, as --link does.
bool SplitNameValue(const std::string& arg, std::string& name, std::string& value) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

}  // namespace

// Reads all options first, then opens the inbox, the log and the stop pipe, and only then the
// ports. Exit status 2 means the options or a scenario are wrong, 1 that something could not be
// opened, loaded or written.
int main(int argc, char** argv) {
  std::map<std::string, std::string> scenarios;  // name -> text
  std::map<std::string, std::string> links;
  std::map<std::string, std::string> listens;
  // Port names in the order they were first mentioned; ports are created and announced in this
  // order, where the maps would sort them by name.
  std::vector<std::string> order;
  std::string inbox_dir = "inbox";
  std::string log_path;
  std::string rz = "rz";
  std::string tls_cert, tls_key;
  // Keeps each name once, so --port COM2=... and --link COM2=... describe one port and not two.
  auto remember = [&](const std::string& name) {
    for (const auto& n : order) {
      if (n == name) return;
    }
    order.push_back(name);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument by advancing the loop's own `i`, so the loop does not see the value
    // as an option. It does not return when the argument is missing.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << "modemsim: " << arg << " needs a value\n";
        std::exit(2);
      }
      out = argv[++i];
    };
    std::string v, name, rest;
    if (arg == "--help" || arg == "-h" || arg == "--usage" || arg == "--version") {
      // Answered on standard output, as orderkit answers them; 1 when the
      // text could not be written.
      const std::string text =
          arg == "--version" ? OwnName(argv[0]) + " " + ORDERKIT_VERSION + "\n" : Usage(argv[0]);
      // fputs may only have filled the buffer; the fflush below shows whether the text really
      // left, for example when standard output is a full disk.
      const bool written = std::fputs(text.c_str(), stdout) >= 0;
      return written && std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--port") {
      value(v);
      if (!SplitNameValue(v, name, rest)) {
        std::cerr << "modemsim: --port wants NAME=SCENARIO, not \"" << v << "\"\n";
        return 2;
      }
      // A repeated --port for the same name replaces the earlier scenario; --link and --listen
      // work the same way.
      scenarios[name] = rest;
      remember(name);
    } else if (arg == "--link") {
      value(v);
      if (!SplitNameValue(v, name, rest) || rest.empty()) {
        std::cerr << "modemsim: --link wants NAME=PATH, not \"" << v << "\"\n";
        return 2;
      }
      links[name] = rest;
      remember(name);
    } else if (arg == "--listen") {
      value(v);
      std::string host;
      uint16_t port = 0;
      // The parse only checks the text here, so that a typing error is reported with the option.
      // The text itself is kept and parsed again when the port is created.
      if (!SplitNameValue(v, name, rest) || !ParseListen(rest, host, port)) {
        std::cerr << "modemsim: --listen wants NAME=socket:HOST:PORT or NAME=tls:HOST:PORT, not \""
                  << v << "\"\n";
        return 2;
      }
      listens[name] = rest;
      remember(name);
    } else if (arg == "--tls-cert") {
      value(tls_cert);
    } else if (arg == "--tls-key") {
      value(tls_key);
    } else if (arg == "--inbox") {
      value(inbox_dir);
    } else if (arg == "--log") {
      value(log_path);
    } else if (arg == "--rz") {
      value(rz);
    } else {
      std::cerr << "modemsim: unknown option \"" << arg << "\" (see --help)\n";
      return 2;
    }
  }
  if (order.empty()) {
    std::cerr << "modemsim: no port given (see --help)\n";
    return 2;
  }
  // Only a warning, because dialing and the log-in work without the receiver.
  if (orderkit::modemsim::FindProgram(rz).empty()) {
    std::cerr << "modemsim: warning: " << rz << " not found; uploads will fail (install lrzsz)\n";
  }

  orderkit::platform::SystemClock clock;
  orderkit::modemsim::Inbox inbox(inbox_dir, clock);
  if (std::string error; !inbox.Prepare(error)) {
    std::cerr << "modemsim: " << error << "\n";
    return 1;
  }
  std::ofstream log_file;
  // Guards log_file, which is written by the ports' sink as well as the inbox's mirror, so that
  // lines from different threads do not mix.
  std::mutex log_mu;
  if (!log_path.empty()) {
    log_file.open(log_path, std::ios::app | std::ios::binary);
    if (!log_file) {
      std::cerr << "modemsim: cannot write " << log_path << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  // Does nothing without --log, so callers need not ask. Each line is flushed at once, so a reader
  // following the file sees it without delay.
  auto log = [&](const std::string& line) {
    if (!log_file.is_open()) return;
    std::lock_guard<std::mutex> lock(log_mu);
    log_file << line << '\n';
    log_file.flush();
  };
  // Stamped to the microsecond: the benchmark reads the modem's answer
  // times and the program's turns between them from here.
  auto stamped = [&](const std::string& line) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm t{};
    ::localtime_r(&now.tv_sec, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%06ld ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, now.tv_nsec / 1000);
    log(stamp + line);
  };
  // The inbox stamps its lines before it mirrors them, so they go to the plain `log`; through
  // `stamped` they would carry two times.
  if (log_file.is_open()) inbox.SetMirror(log);

  // Non-blocking for the sake of the handler, and close-on-exec so that a receiver program started
  // later does not inherit the pipe.
  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("modemsim: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  orderkit::modemsim::PtyServer::Sink sink;
  // Without --log the sink stays an empty function.
  if (log_file.is_open()) sink = stamped;
  // Before the server, which its TLS ports' sessions need to outlive.
  orderkit::modemsim::TlsServer tls;
  // One certificate serves all TLS ports and is loaded when the first of them comes up, so a run
  // without TLS ports needs neither file.
  bool tls_loaded = false;
  orderkit::modemsim::PtyServer server(clock, inbox, sink, rz);
  for (const auto& name : order) {
    Scenario scenario;
    std::string error;
    const auto it = scenarios.find(name);
    // A port known only from --link or --listen has no scenario text and gets "ok".
    const std::string text = it == scenarios.end() ? "ok" : it->second;
    if (!orderkit::modemsim::ParseScenario(text, scenario, error)) {
      std::cerr << "modemsim: " << name << ": " << error << "\n";
      return 2;
    }
    const auto link = links.find(name);
    if (const auto listen = listens.find(name); listen != listens.end()) {
      std::string host;
      uint16_t port = 0;
      bool over_tls = false;
      // The result is not looked at because the option loop accepted this same text; the call is
      // for the host, the port and the TLS flag.
      ParseListen(listen->second, host, port, &over_tls);
      if (link != links.end()) {
        std::cerr << "modemsim: " << name << ": --link and --listen exclude each other\n";
        return 2;
      }
      if (over_tls && !tls_loaded) {
        if (tls_cert.empty() || tls_key.empty()) {
          std::cerr << "modemsim: " << name << ": a tls: port needs --tls-cert and --tls-key\n";
          return 2;
        }
        if (!tls.Load(tls_cert, tls_key, error)) {
          std::cerr << "modemsim: " << error << "\n";
          return 1;
        }
        tls_loaded = true;
      }
      if (!server.AddTcpPort(name, scenario, host, port, error, over_tls ? &tls : nullptr)) {
        std::cerr << "modemsim: " << error << "\n";
        return 1;
      }
      // Asked for only after the port was added, so that with PORT 0 the line can show the port
      // actually picked.
      std::cout << name << " " << server.SlavePath(name) << "\n";
      stamped(name + " listening on " + server.SlavePath(name) + ", scenario " +
              orderkit::modemsim::FormatScenario(scenario));
      continue;
    }
    if (!server.AddPort(name, scenario, link == links.end() ? "" : link->second, error)) {
      std::cerr << "modemsim: " << error << "\n";
      return 1;
    }
    std::cout << name << " " << server.SlavePath(name);
    if (link != links.end()) std::cout << " " << link->second;
    std::cout << "\n";
    stamped(name + " on " + server.SlavePath(name) + ", scenario " +
            orderkit::modemsim::FormatScenario(scenario));
  }
  // The endl matters: standard output to a pipe or file is buffered, and a script waiting for
  // "ready" would otherwise see nothing while the server runs.
  std::cout << "ready" << std::endl;
  // Stays in here until a signal handler puts a byte into the pipe; hanging up and cleaning up are
  // then done by ordinary code and not in the handler.
  server.Serve(g_stop_pipe[0]);
  server.Shutdown();
  stamped("stopped");
  return 0;
}
