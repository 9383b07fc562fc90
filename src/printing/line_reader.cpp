#include "printing/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orderkit::printing {

LineReader::LineReader(platform::UniqueFd fd) : fd_(std::move(fd)) {}

void LineReader::Close() {
  fd_.Reset();
  eof_ = true;
  len_ = pos_ = 0;
  partial_.clear();
  any_line_ = true;  // nothing more to give, not even the empty line of an empty file
}

platform::OutcomeOf<bool> LineReader::Fill() {
  if (!fd_.Valid()) {
    eof_ = true;
    return {{}, false};
  }
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buf_, sizeof buf_);
    if (n > 0) {
      pos_ = 0;
      len_ = static_cast<size_t>(n);
      return {{}, true};
    }
    if (n == 0) {
      eof_ = true;
      return {{}, false};
    }
    if (errno == EINTR) continue;
    return platform::Outcome::Failed(errno);
  }
}

platform::OutcomeOf<LineReader::Result> LineReader::Next(std::string& line) {
  for (;;) {
    if (pos_ == len_ && !eof_) {
      if (platform::OutcomeOf<bool> filled = Fill(); !filled) return filled;
    }
    if (pos_ == len_) {
      // End of file: the unterminated last line, or the one line of an empty file.
      if (!partial_.empty() || !any_line_) {
        line.swap(partial_);
        partial_.clear();
        any_line_ = true;
        skip_lf_ = false;
        return {{}, Result::kLine};
      }
      return {{}, Result::kEnd};
    }
    if (skip_lf_) {
      skip_lf_ = false;
      if (buf_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* start = buf_ + pos_;
    const size_t avail = len_ - pos_;
    size_t i = 0;
    while (i < avail && start[i] != '\n' && start[i] != '\r') ++i;
    partial_.append(start, i);
    pos_ += i;
    if (i == avail) continue;
    skip_lf_ = buf_[pos_] == '\r';
    ++pos_;
    line.swap(partial_);
    partial_.clear();
    any_line_ = true;
    return {{}, Result::kLine};
  }
}

}  // namespace orderkit::printing
