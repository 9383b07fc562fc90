#include "printing/merge_line.h"

#include <cmath>

#include "base/numbers.h"

namespace orderkit::printing {

namespace {
constexpr std::string_view kFieldStart = "$(";
}  // namespace

int FieldWidth(const std::string& text) {
  const double v = LeadingNumber(text);
  if (!std::isfinite(v) || v < -81 || v > 81) return 0;
  const long w = RoundHalfEven(v);
  return w < -80 || w > 80 ? 0 : static_cast<int>(w);
}

std::string ApplyWidth(const std::string& value, int width) {
  if (width == 0) return value;
  const size_t w = static_cast<size_t>(width < 0 ? -width : width);
  if (value.size() >= w) return value.substr(0, w);
  const std::string pad(w - value.size(), ' ');
  return width > 0 ? value + pad : pad + value;
}

std::string FieldValue(std::string_view& rest, const FieldLookup& lookup) {
  const size_t close = rest.find(')');
  if (close == std::string_view::npos) return "";
  const std::string_view field = rest.substr(0, close);
  rest.remove_prefix(close + 1);

  const size_t dot = field.find('.');
  if (dot == std::string_view::npos) return "";
  const std::string section(field.substr(0, dot));
  const std::string_view tail = field.substr(dot + 1);
  const size_t comma = tail.find(',');
  const std::string key(tail.substr(0, comma));
  const int width =
      comma == std::string_view::npos ? 0 : FieldWidth(std::string(tail.substr(comma + 1)));
  std::string value;
  if (!lookup(section, key, value)) return "";
  return ApplyWidth(value, width);
}

void MergeLine(std::string_view line, std::string& merged, const FieldLookup& lookup) {
  std::string out;
  std::string_view rest = line;
  for (;;) {
    const size_t start = rest.find(kFieldStart);
    if (start == std::string_view::npos) break;
    out.append(rest.substr(0, start));
    rest.remove_prefix(start + kFieldStart.size());
    if (rest.find(')') == std::string_view::npos) {
      // An unclosed field: its "$(" goes, and since no ")" follows, every
      // later "$(" on the line is unclosed too. Dropping them here keeps a
      // long line of them linear.
      for (size_t next; (next = rest.find(kFieldStart)) != std::string_view::npos;) {
        out.append(rest.substr(0, next));
        rest.remove_prefix(next + kFieldStart.size());
      }
      break;
    }
    out += FieldValue(rest, lookup);
  }
  out.append(rest);
  merged.swap(out);
}

}  // namespace orderkit::printing
