#pragma once
// Real serial lines through termios. The device is opened without becoming
// our controlling terminal, in raw 8-bit mode with CLOCAL (carrier loss is
// polled through the modem lines, never delivered as a hang-up), locked with
// flock and TIOCEXCL so no other program shares it, and put back as it was
// (termios and the DTR/RTS lines) when it closes. Before it is opened, the
// port rules (port_rules.h) refuse the system console and a tty that another
// process has locked, and take our lock file for as long as it is open.
//
// A pseudo-terminal has no modem lines (TIOCMGET fails there). It is then
// treated as a cable with looped-back handshake: DSR and DCD follow our
// DTR, CTS follows our RTS, RI stays off.
#include <map>
#include <memory>
#include <string>

#include "serial/device.h"
#include "serial/tty/port_rules.h"

namespace orderkit::serial {

// What each port number names: a device path (for the port factory also a
// network address); the shell's comes from its settings. Shared by the
// factories that look it up.
class PortMap {
 public:
  virtual ~PortMap() = default;
  // "" for a port that names nothing.
  virtual std::string Value(int port) const = 0;
};
using SharedPortMap = std::shared_ptr<const PortMap>;

// "/dev/ttyS0" for port 1 up to "/dev/ttyS3" for port 4, "/dev/ttyS<n-1>" beyond.
std::string DefaultPortPath(int port);

// Opens one device by path; nullptr with err set on failure. The device
// must answer as a tty (tcgetattr); a legacy port without hardware fails
// with EIO there. A tty the rules refuse, or that another program holds,
// fails with EBUSY (or EWOULDBLOCK); `note`, when given, says why.
std::unique_ptr<Device> OpenTermiosDevice(const std::string& path, int& err,
                                          const PortRules& rules = {}, PortNote* note = nullptr);

class TermiosDeviceFactory final : public DeviceFactory {
 public:
  // No map: DefaultPortPath.
  explicit TermiosDeviceFactory(SharedPortMap map = nullptr, PortRules rules = {});

  // Quick: the path names a character device. Thorough: it also passes the
  // port rules, opens as a tty and is not locked by another program.
  int Probe(int port, bool thorough) override;
  std::unique_ptr<Device> Open(int port, int& err) override;

  // What the last thorough Probe or Open of the port found worth saying.
  const PortNote& Note(int port) const;

 private:
  void Remember(int port, const std::string& path, const PortNote& note);

  SharedPortMap map_;
  PortRules rules_;
  std::map<int, PortNote> notes_;
};

// Sets the line speed, including rates without a Bnnn constant. 0 or errno.
// (Lives in its own file: the kernel's termios2 header clashes with glibc's.)
int SetTermiosSpeed(int fd, int32_t baud);
// Reads back the output speed in bits per second; -1 on failure.
int32_t GetTermiosSpeed(int fd);

}  // namespace orderkit::serial
