#pragma once
// The slide show of the wait window: pages of up to ten lines read from
// SLIDE.INF, each kept on screen for the seconds the file gives.
//
// SLIDE.INF holds named sets of slides:
//   :name,count          a section with slides 0 to count-1
//   #number,seconds      a slide of the current section
//   'comment             skipped inside a slide
//   fore,back,text       a display line (a nonzero fore or back sets the colour to fore)
// An empty line ends every search, and because the end of the data is tested
// after each read, the last line of the file is never used.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace orderkit::platform {
class Clock;
}

namespace orderkit::forms {

constexpr int kSlideLines = 10;

// Reads lines the way the show has always read its file: CR LF, LF or CR end
// a line, and a read that reaches the end of the data reports it.
class SlideReader {
 public:
  explicit SlideReader(std::string_view bytes) : bytes_(bytes) {}
  // Reads the next line into `line`; false when this read reached the end of
  // the data, in which case the line is not to be used.
  bool ReadLine(std::string& line);

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// One display line: the colour fields and the text shown.
struct SlideLine {
  int fore = 0;
  int back = 0;
  std::string text;
};
SlideLine ParseSlideLine(const std::string& line);

// Reads on until the "#" line of slide `slide_index` of `section` (case
// ignored) has been read. `slide_index` falls back to 0 when it is not below
// the section's count; `seconds` and `count` take the values of the "#" and
// ":" lines. True when the slide was found.
bool FindSlide(SlideReader& file, const std::string& section, int& slide_index, int& seconds,
               int& count);

// Where the slides are painted: the ten slide lines of the wait window.
class SlideDisplay {
 public:
  virtual ~SlideDisplay() = default;
  virtual void SetSlideText(int line, const std::string& text) = 0;
  virtual void SetSlideColor(int line, int colour) = 0;
};

class SlideShow {
 public:
  // Fills `bytes` with the slide file; false when it cannot be opened, with
  // errno saying why (0 or ENOENT: there is no such file).
  using Loader = std::function<bool(std::string& bytes)>;
  // Fills `stamp` with the slide file's present state without reading it;
  // false when that cannot be told (the file is then read every time).
  using Stamper = std::function<bool(platform::FileStamp& stamp)>;
  // Shows a one-button message (the slide file that failed to open).
  using Notifier = std::function<void(const std::string& text)>;

  // Without a loader the show reads SLIDE.INF in the current directory
  // (and stamps it); a loader given without a stamper is read every time.
  SlideShow(const platform::Clock& clock, SlideDisplay& display, Notifier notify,
            Loader load = nullptr, Stamper stamp = nullptr);

  // Called on every tick with "" (the current section goes on) and once with
  // a section name when an activity starts. Paints the next slide when the
  // current one has been shown long enough.
  void SlideShowStep(const std::string& section);

  // Paints slide `slide_index` of `section`; true when a slide was painted.
  // `slide_index` may fall back to 0 (see FindSlide); `seconds` takes the
  // slide's duration.
  bool ShowSlide(const std::string& section, int& slide_index, int& seconds);

  const std::string& SlideSection() const { return slide_section_; }
  int SlideIndex() const { return slide_index_; }
  uint32_t SlideShownAt() const { return slide_shown_at_; }
  uint32_t SlideDueAt() const { return slide_due_at_; }
  bool SlidesOff() const { return slides_off_; }

 private:
  const platform::Clock& clock_;
  SlideDisplay& display_;
  Notifier notify_;
  Loader load_;
  Stamper stamp_;

  std::string slide_section_;
  int slide_index_ = 0;
  uint32_t slide_shown_at_ = 0;
  uint32_t slide_due_at_ = 0;  // 0: a slide is painted at the next step
  bool slides_off_ = false;    // the file failed to open once; no more slides this run

  // The last slide asked for and not found, and the file as it was then:
  // until the file changes, asking again finds nothing either, and a large
  // file read on every tick would eat the processor.
  bool missed_ = false;
  std::string missed_section_;
  int missed_index_ = 0;
  platform::FileStamp missed_stamp_;
};

}  // namespace orderkit::forms
