// Feeds arbitrary bytes as SLIDE.INF to the slide show: every step must
// end, paint at most ten lines of the display and keep colours in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forms/slide_show.h"
#include "platform/clock.h"

namespace {

class CheckingDisplay : public orderkit::forms::SlideDisplay {
 public:
  void SetSlideText(int line, const std::string&) override {
    if (line < 0 || line >= orderkit::forms::kSlideLines) abort();
  }
  void SetSlideColor(int line, int colour) override {
    if (line < 0 || line >= orderkit::forms::kSlideLines || colour < 0 || colour > 15) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  orderkit::platform::ManualClock clock;
  CheckingDisplay display;
  orderkit::forms::SlideShow show(
      clock, display, [](const std::string&) {},
      [&bytes](std::string& out) {
        out = bytes;
        return true;
      });
  // Both sets the program uses, then a few minutes of ticks.
  std::string md = "MD", order = "ORDER", none;
  show.SlideShowStep(md);
  for (int i = 0; i < 200; ++i) {
    clock.Advance(1000);
    show.SlideShowStep(i == 100 ? order : none);
  }
  // The parser on its own, line by line.
  orderkit::forms::SlideReader reader(bytes);
  std::string line;
  int lines = 0;
  while (reader.ReadLine(line)) {
    orderkit::forms::ParseSlideLine(line);
    if (++lines > static_cast<int>(size) + 1) abort();  // every read makes progress
  }
  return 0;
}
