#pragma once
// Port values for tests: each port's entry in `values`, `others` for the
// ports without one. Tests may change them while the service runs.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "serial/tty/termios_device.h"

namespace orderkit::testing {

class PortTable final : public serial::PortMap {
 public:
  PortTable() = default;
  explicit PortTable(std::map<int, std::string> v, std::string rest = "")
      : values(std::move(v)), others(std::move(rest)) {}
  std::string Value(int port) const override {
    const auto it = values.find(port);
    return it != values.end() ? it->second : others;
  }
  std::map<int, std::string> values;
  std::string others;
};

// Every port names `value`.
inline std::shared_ptr<PortTable> AllPorts(const std::string& value) {
  return std::make_shared<PortTable>(std::map<int, std::string>{}, value);
}
// Port 1 names `value`, the others nothing.
inline std::shared_ptr<PortTable> PortOne(const std::string& value) {
  return std::make_shared<PortTable>(std::map<int, std::string>{{1, value}});
}

}  // namespace orderkit::testing
