#include "forms/slide_show.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/numbers.h"
#include "base/program_files.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace orderkit::forms {

namespace {

// seconds x 182 was a 16-bit product: longer slides never worked, and a
// negative time would make the next slide due before this one was shown.
constexpr int kMaxSlideSeconds = 180;

// The rest of a ":" or "#" line split at commas into two fields; only the
// part before a second comma counts as the second field.
void SplitTwo(const std::string& rest, std::string& first, std::string& second) {
  const size_t p = rest.find(',');
  if (p == std::string::npos) {
    first = rest;
    second.clear();
    return;
  }
  first = rest.substr(0, p);
  const size_t q = rest.find(',', p + 1);
  second = rest.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
}

}  // namespace

bool SlideReader::ReadLine(std::string& line) {
  const size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != '\r' && bytes_[pos_] != '\n') ++pos_;
  line.assign(bytes_.substr(start, pos_ - start));
  if (pos_ < bytes_.size()) {
    if (bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return pos_ < bytes_.size();
}

SlideLine ParseSlideLine(const std::string& line) {
  SlideLine out;
  const size_t p = line.find(',');
  if (p == std::string::npos) {
    out.text = line;
    return out;
  }
  out.fore = LeadingInt(line.substr(0, p));
  const size_t q = line.find(',', p + 1);
  if (q == std::string::npos) {
    out.text = line.substr(p + 1);
    return out;
  }
  out.back = LeadingInt(line.substr(p + 1, q - p - 1));
  out.text = line.substr(q + 1);
  return out;
}

bool FindSlide(SlideReader& file, const std::string& section, int& slide_index, int& seconds,
               int& count) {
  std::string line, first, second;
  for (;;) {
    if (!file.ReadLine(line) || line.empty()) return false;
    if (line[0] != ':') continue;
    SplitTwo(line.substr(1), first, second);
    if (EqualNoCase(first, section)) break;
  }
  count = LeadingInt(second);
  if (slide_index >= count) slide_index = 0;
  for (;;) {
    if (!file.ReadLine(line) || line.empty() || line[0] == ':') return false;
    if (line[0] != '#') continue;
    SplitTwo(line.substr(1), first, second);
    if (LeadingInt(first) == slide_index) {
      seconds = LeadingInt(second);
      return true;
    }
  }
}

SlideShow::SlideShow(const platform::Clock& clock, SlideDisplay& display, Notifier notify,
                     Loader load, Stamper stamp)
    : clock_(clock),
      display_(display),
      notify_(std::move(notify)),
      load_(std::move(load)),
      stamp_(std::move(stamp)) {
  if (!load_) {
    load_ = [](std::string& bytes) {
      switch (platform::ReadRegularFile(kSlideFile, bytes)) {
        case platform::FileRead::kRead:
          return true;
        case platform::FileRead::kMissing:
          errno = ENOENT;
          return false;
        case platform::FileRead::kFailed:
          return false;  // errno tells why
      }
      return false;
    };
    if (!stamp_) {
      stamp_ = [](platform::FileStamp& s) { return platform::StampFile(kSlideFile, s).ok(); };
    }
  }
}

void SlideShow::SlideShowStep(const std::string& section) {
  if (!section.empty()) {
    slide_section_ = section;
    slide_index_ = 0;
    slide_shown_at_ = slide_due_at_ = 0;
  }
  if (slide_section_.empty()) {
    slide_section_ = "MD";
    slide_index_ = 0;
    slide_shown_at_ = slide_due_at_ = 0;
  }
  if (slide_due_at_ != 0) {
    const uint32_t now = clock_.BiosTicks();
    // A count below the painting time means midnight passed: change at once.
    if (slide_due_at_ >= now && now >= slide_shown_at_) return;
  }
  int seconds = 0;
  if (!ShowSlide(slide_section_, slide_index_, seconds)) return;
  seconds = std::clamp(seconds, 0, kMaxSlideSeconds);
  slide_shown_at_ = clock_.BiosTicks();
  slide_due_at_ = slide_shown_at_ + static_cast<uint32_t>((seconds * 182 + 5) / 10);
  ++slide_index_;
}

bool SlideShow::ShowSlide(const std::string& section, int& slide_index, int& seconds) {
  if (slides_off_) return false;
  platform::FileStamp stamp;
  const bool stamped = stamp_ && stamp_(stamp);
  if (stamped && missed_ && stamp == missed_stamp_ && section == missed_section_ &&
      slide_index == missed_index_)
    return false;
  missed_ = false;
  std::string bytes;
  errno = 0;
  if (!load_(bytes)) {
    // A file that is there but cannot be opened (no descriptor left, no
    // permission) is told with its reason, so it does not read as missing.
    const int error = errno;
    // Off before the message: the box lets timer ticks run, and they must not
    // try the file again.
    slides_off_ = true;
    std::string text = "Failed to open Slide.Inf.";
    if (error != 0 && error != ENOENT) text += std::string("\r") + std::strerror(error);
    if (notify_) notify_(text);
    return false;
  }
  SlideReader file(bytes);
  int count = 0;
  if (!FindSlide(file, section, slide_index, seconds, count)) {
    if (stamped) {
      missed_ = true;
      missed_section_ = section;
      missed_index_ = slide_index;
      missed_stamp_ = stamp;
    }
    return false;
  }
  for (int i = 0; i < kSlideLines; ++i) display_.SetSlideText(i, " ");
  std::string line;
  int r = 0;
  while (file.ReadLine(line) && !line.empty() && line[0] != '#' && line[0] != ':' &&
         r < kSlideLines) {
    if (line[0] == '\'') continue;
    const SlideLine shown = ParseSlideLine(line);
    if ((shown.fore != 0 || shown.back != 0) && shown.fore >= 0 && shown.fore <= 15) {
      display_.SetSlideColor(r, shown.fore);
    }
    display_.SetSlideText(r, shown.text);
    ++r;
  }
  return true;
}

}  // namespace orderkit::forms
