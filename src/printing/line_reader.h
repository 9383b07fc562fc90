#pragma once
// Reads a text file line by line as the printing code needs it: a line ends
// at CR LF, LF or CR; a file that does not end in a line end still gives its
// last line, and an empty file gives one empty line.
#include <cstddef>
#include <string>

#include "platform/outcome.h"
#include "platform/unique_fd.h"

namespace orderkit::printing {

class LineReader {
 public:
  enum class Result { kEnd, kLine };

  // Takes over `fd` and closes it with the reader.
  explicit LineReader(platform::UniqueFd fd);

  // kLine with the next line (terminator removed), kEnd when the file has no
  // more lines; a failure carries the read's errno. After a failure the
  // next call goes on where the failed read left off.
  platform::OutcomeOf<Result> Next(std::string& line);

  // Closes the file early; Next then reports kEnd.
  void Close();

 private:
  // Refills the buffer: `value` false at the end of the file.
  platform::OutcomeOf<bool> Fill();

  platform::UniqueFd fd_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
  std::string partial_;
  bool eof_ = false;
  bool skip_lf_ = false;  // the previous line ended in CR; a following LF belongs to it
  bool any_line_ = false;
};

}  // namespace orderkit::printing
