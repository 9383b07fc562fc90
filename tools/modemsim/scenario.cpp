#include "tools/modemsim/scenario.h"

#include <charconv>
#include <vector>

namespace orderkit::modemsim {

namespace {

bool ToInt(std::string_view text, int64_t min, int64_t& out) {
  if (text.empty()) return false;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min) return false;
  out = v;
  return true;
}

struct HostName {
  std::string_view name;
  HostBehaviour behaviour;
};
constexpr HostName kHosts[] = {
    {"accept", HostBehaviour::kAccept}, {"b0100", HostBehaviour::kB0100},
    {"silent", HostBehaviour::kSilent}, {"reject", HostBehaviour::kReject},
    {"hangup", HostBehaviour::kHangup}, {"ok", HostBehaviour::kOk}};

struct DialName {
  std::string_view name;
  DialOutcome outcome;
};
constexpr DialName kDials[] = {{"nocarrier", DialOutcome::kNoCarrier},
                               {"nodialtone", DialOutcome::kNoDialtone},
                               {"voice", DialOutcome::kVoice},
                               {"error", DialOutcome::kError},
                               {"dial-silent", DialOutcome::kSilent}};

// From the result code tables of the families' AT command references.
constexpr Personality kPersonalities[] = {
    {"hayes-14400", "connect=14400"},
    {"hayes-19200", "connect=19200"},
    {"hayes-38400", "connect=38400"},
    {"hayes-57600", "connect=57600"},
    {"usr-arq", "connect-text=CONNECT 14400/ARQ"},
    {"usr-arq-v34", "connect-text=CONNECT 33600/ARQ/V34/LAPM/V42BIS"},
    {"zoom-v32bis", "connect-text=CONNECT 38400/V.32bis 14400/V.42bis"},
    {"rockwell-reports",
     "pre-connect=CARRIER 28800|PROTOCOL: LAPM|COMPRESSION: V.42BIS,connect-text=CONNECT 57600"},
    {"ringing", "ringing=3"},
    {"no-answer", "result=NO ANSWER"},
    {"delayed", "result=DELAYED"},
    {"blacklisted", "result=BLACKLISTED"},
    {"echo-on", "ok"},
    {"bare-atdt-silent", "numberless-silent"},
    {"ignores-dtr", "nodtr"},
    {"slow-s25", "s25=150"},
};

bool ValidText(std::string_view value) {
  for (const char c : value) {
    if (c == '\r' || c == '\n') return false;
  }
  return !value.empty();
}

}  // namespace

const Personality* Personalities(size_t& count) {
  count = std::size(kPersonalities);
  return kPersonalities;
}

bool ParseScenario(std::string_view text, Scenario& out, std::string& error) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view word = text.substr(pos, comma - pos);
    pos = comma + 1;
    if (word.empty()) {
      if (comma == text.size()) break;
      continue;
    }
    const size_t eq = word.find('=');
    const std::string_view key = word.substr(0, eq);
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value = has_value ? word.substr(eq + 1) : std::string_view();
    int64_t n = 0;
    auto bad = [&] {
      error = "bad scenario word \"" + std::string(word) + "\"";
      return false;
    };
    auto number = [&](int64_t min) { return has_value && ToInt(value, min, n); };

    if (key == "ok" || key == "connect") {
      out.dial = DialOutcome::kConnect;
      if (has_value) {
        if (!ToInt(value, 1, n) || n > 10000000) return bad();
        out.connect_speed = static_cast<int32_t>(n);
      }
    } else if (key == "busy") {
      if (has_value) {
        if (!ToInt(value, 0, n) || n > 1000000) return bad();
        out.busy_first = static_cast<int>(n);
        out.dial = DialOutcome::kConnect;
      } else {
        out.dial = DialOutcome::kBusy;
      }
    } else if (key == "silent" || key == "nomodem") {
      if (has_value) return bad();
      out.modem_present = false;
    } else if (key == "maxspeed") {
      if (!number(0) || n > 10000000) return bad();
      out.max_speed = static_cast<int32_t>(n);
    } else if (key == "speed") {
      if (!number(1) || n > 10000000) return bad();
      out.connect_speed = static_cast<int32_t>(n);
    } else if (key == "dial-delay") {
      if (!number(0)) return bad();
      out.dial_delay_ms = n;
    } else if (key == "comma-pause") {
      if (!number(0)) return bad();
      out.comma_pause_ms = n;
    } else if (key == "dialtone-delay") {
      if (!number(0)) return bad();
      out.dialtone_delay_ms = n;
    } else if (key == "drop-after") {
      if (!number(0)) return bad();
      out.drop_after_bytes = n;
    } else if (key == "drop-upload") {
      if (!number(0)) return bad();
      out.drop_upload_bytes = n;
    } else if (key == "prompt-delay") {
      if (!number(0)) return bad();
      out.prompt_delay_ms = n;
    } else if (key == "clock-skew") {
      if (!has_value || !ToInt(value, -1, n)) return bad();
      out.clock_skew_s = n;
    } else if (key == "reject") {
      if (!number(0) || n > 1000000) return bad();
      out.reject_calls = static_cast<int>(n);
    } else if (key == "nodtr") {
      if (has_value) return bad();
      out.dtr_ignored = true;
    } else if (key == "pty") {
      if (has_value) return bad();
      out.dtr_ignored = true;
      out.looped_lines = true;
    } else if (key == "keep-call") {
      if (has_value) return bad();
      out.keep_call = true;
    } else if (key == "numberless-silent") {
      if (has_value) return bad();
      out.numberless_silent = true;
    } else if (key == "s25") {
      if (!number(0) || n > 255) return bad();
      out.s25 = static_cast<int>(n);
    } else if (key == "ringing") {
      if (!number(0) || n > 20) return bad();
      out.ringing = static_cast<int>(n);
    } else if (key == "connect-text") {
      if (!ValidText(value)) return bad();
      out.connect_text = std::string(value);
      out.dial = DialOutcome::kConnect;
    } else if (key == "pre-connect") {
      if (!ValidText(value)) return bad();
      out.pre_connect = std::string(value);
    } else if (key == "result") {
      if (!ValidText(value)) return bad();
      out.dial_text = std::string(value);
      out.dial = DialOutcome::kText;
    } else if (key == "personality") {
      bool found = false;
      for (const Personality& p : kPersonalities) {
        if (value == p.name) {
          if (!ParseScenario(p.words, out, error)) return false;
          found = true;
        }
      }
      if (!found) return bad();
    } else if (key == "user") {
      if (!has_value) return bad();
      out.user = std::string(value);
    } else if (key == "host") {
      bool found = false;
      for (const auto& h : kHosts) {
        if (value == h.name) {
          out.host = h.behaviour;
          found = true;
        }
      }
      if (!found) return bad();
    } else {
      bool found = false;
      for (const auto& d : kDials) {
        if (key == d.name && !has_value) {
          out.dial = d.outcome;
          found = true;
        }
      }
      if (!found) return bad();
    }
  }
  return true;
}

std::string FormatScenario(const Scenario& s) {
  std::vector<std::string> words;
  if (!s.modem_present) words.push_back("silent");
  switch (s.dial) {
    case DialOutcome::kConnect:
      words.push_back("connect=" + std::to_string(s.connect_speed));
      break;
    case DialOutcome::kBusy:
      words.push_back("busy");
      break;
    case DialOutcome::kText:
      words.push_back("result=" + s.dial_text);
      words.push_back("speed=" + std::to_string(s.connect_speed));
      break;
    default:
      for (const auto& d : kDials) {
        if (d.outcome == s.dial) words.emplace_back(d.name);
      }
      words.push_back("speed=" + std::to_string(s.connect_speed));
  }
  if (s.busy_first > 0) words.push_back("busy=" + std::to_string(s.busy_first));
  if (s.dial == DialOutcome::kBusy && s.busy_first > 0) {
    // "busy=N" would switch the outcome back to CONNECT; keep plain BUSY last.
    words.push_back("busy");
  }
  if (s.max_speed > 0) words.push_back("maxspeed=" + std::to_string(s.max_speed));
  words.push_back("dial-delay=" + std::to_string(s.dial_delay_ms));
  if (s.comma_pause_ms >= 0) words.push_back("comma-pause=" + std::to_string(s.comma_pause_ms));
  words.push_back("dialtone-delay=" + std::to_string(s.dialtone_delay_ms));
  if (s.drop_after_bytes >= 0) words.push_back("drop-after=" + std::to_string(s.drop_after_bytes));
  for (const auto& h : kHosts) {
    if (h.behaviour == s.host) words.push_back("host=" + std::string(h.name));
  }
  if (!s.user.empty()) words.push_back("user=" + s.user);
  if (s.drop_upload_bytes >= 0) {
    words.push_back("drop-upload=" + std::to_string(s.drop_upload_bytes));
  }
  words.push_back("prompt-delay=" + std::to_string(s.prompt_delay_ms));
  words.push_back("clock-skew=" + std::to_string(s.clock_skew_s));
  if (s.reject_calls > 0) words.push_back("reject=" + std::to_string(s.reject_calls));
  if (s.dtr_ignored) words.push_back("nodtr");
  if (s.looped_lines) words.push_back("pty");
  if (s.keep_call) words.push_back("keep-call");
  if (s.s25 != 5) words.push_back("s25=" + std::to_string(s.s25));
  if (!s.connect_text.empty()) words.push_back("connect-text=" + s.connect_text);
  if (!s.pre_connect.empty()) words.push_back("pre-connect=" + s.pre_connect);
  if (s.ringing > 0) words.push_back("ringing=" + std::to_string(s.ringing));
  if (s.numberless_silent) words.push_back("numberless-silent");
  std::string text;
  for (const auto& w : words) {
    if (!text.empty()) text += ',';
    text += w;
  }
  return text;
}

}  // namespace orderkit::modemsim
