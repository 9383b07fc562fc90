#pragma once
// The simulator as a process of its own: one pseudo-terminal per simulated
// port, its slave path linked where the caller asked (e.g. ./dev/COM2), so
// the product opens it like a serial port.
//
// A pseudo-terminal has no modem lines. The product's serial backend then
// reports DCD and DSR following its own DTR, so the modem here cannot show
// carrier loss on a line; it expresses a drop by its NO CARRIER text and
// by the host no longer answering. What it can see is the program closing
// the port (the slave then has no opener): that counts as DTR off, which
// hangs up a call. The speed the program sets on the slave is read from
// the master side and is the speed the modem hears.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/modem.h"
#include "tools/modemsim/order_host.h"
#include "tools/modemsim/scenario.h"
#include "tools/modemsim/tls_listen.h"

namespace orderkit::modemsim {

class PtyServer {
 public:
  using Sink = std::function<void(const std::string&)>;

  // `log` receives the modems' traces, one line each, prefixed with the
  // port's name (may be null).
  PtyServer(platform::Clock& clock, Inbox& inbox, Sink log, std::string rz_program = "rz");
  // Hangs up every port, removes the links, closes the terminals.
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens a pseudo-terminal for a port named `name`; links its slave at
  // `link` unless that is empty. An existing symbolic link there is
  // replaced, anything else there is an error. False with the reason.
  bool AddPort(const std::string& name, const Scenario& scenario, const std::string& link,
               std::string& error);

  // A port reached over TCP instead, as a virtual modem: listens on
  // host:port (port 0 picks a free one); one connection at a time, the
  // connection made counting as DTR on and its end as DTR off. Bytes pass
  // as they are, or over TLS when `tls` is given (it must outlive the
  // server). False with the reason.
  bool AddTcpPort(const std::string& name, const Scenario& scenario, const std::string& host,
                  uint16_t port, std::string& error, TlsServer* tls = nullptr);

  // The slave's path of a port ("HOST:PORT" it listens on for a TCP port),
  // "" when there is no such port.
  std::string SlavePath(const std::string& name) const;

  // Serves until `stop_fd` polls readable (a signal handler's self-pipe).
  void Serve(int stop_fd);

  // Removes the links and hangs up; the destructor does it too.
  void Shutdown();

 private:
  struct Port;
  void Service(Port& p);
  void Accept(Port& p);

  platform::Clock& clock_;
  Inbox& inbox_;
  Sink log_;
  std::string rz_program_;
  std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace orderkit::modemsim
