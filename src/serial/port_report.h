#pragma once
// What the port side finds worth telling about a port: a tty refused or
// used without our lock file, a network port that could not be opened or
// that carries its bytes in the clear. The program writes it to its trace.
#include <string>

namespace orderkit::serial {

class PortReport {
 public:
  virtual ~PortReport() = default;
  // One line about port `port`, e.g. "/dev/ttyS0: the system console".
  virtual void Note(int port, const std::string& text) = 0;
};

}  // namespace orderkit::serial
