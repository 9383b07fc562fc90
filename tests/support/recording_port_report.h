#pragma once
// Records what the port side tells, one "COM<n> <text>" line each.
#include <string>
#include <vector>

#include "serial/port_report.h"

namespace orderkit::testing {

class RecordingPortReport final : public serial::PortReport {
 public:
  void Note(int port, const std::string& text) override {
    lines.push_back("COM" + std::to_string(port) + " " + text);
  }
  std::vector<std::string> lines;
};

}  // namespace orderkit::testing
