#include "printing/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace orderkit::printing {
namespace {

// The next line or the end, as a read that must not fail gives it.
LineReader::Result NextOk(LineReader& reader, std::string& line) {
  const platform::OutcomeOf<LineReader::Result> r = reader.Next(line);
  EXPECT_TRUE(r) << r.error << " " << r.text;
  return r.value;
}

// Feeds `bytes` in packets of `chunk` bytes; each read of the reader gets
// exactly one packet (of at most the reader's 8 KiB), so line ends that straddle two reads are
// covered.
std::vector<std::string> ReadLines(const std::string& bytes, size_t chunk) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  int sndbuf = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  std::thread writer([&] {
    for (size_t i = 0; i < bytes.size(); i += chunk) {
      const size_t n = std::min(chunk, bytes.size() - i);
      EXPECT_EQ(write(fds[1], bytes.data() + i, n), static_cast<ssize_t>(n));
    }
    close(fds[1]);
  });
  LineReader reader{platform::UniqueFd(fds[0])};
  std::vector<std::string> lines;
  std::string line;
  while (NextOk(reader, line) == LineReader::Result::kLine) lines.push_back(line);
  EXPECT_EQ(NextOk(reader, line), LineReader::Result::kEnd);
  writer.join();
  return lines;
}

TEST(LineReader, SplitsAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {""}},  // an empty file is one empty line
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("n\0ul\xff\r\n", 7), {std::string("n\0ul\xff", 5)}},
  };
  for (const auto& [bytes, expected] : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{4096}}) {
      EXPECT_EQ(ReadLines(bytes, chunk), expected)
          << "input \"" << bytes << "\" in chunks of " << chunk;
    }
  }
}

TEST(LineReader, LongLinesCrossBufferBoundaries) {
  const std::string long_line(50000, 'x');
  const auto lines = ReadLines(long_line + "\r\n" + long_line, 5000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line);
  EXPECT_EQ(lines[1], long_line);
}

TEST(LineReader, ReadErrorIsReportedWithErrno) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);  // read() on it fails with EISDIR
  ASSERT_GE(fd, 0);
  LineReader reader{platform::UniqueFd(fd)};
  std::string line;
  const platform::OutcomeOf<LineReader::Result> r = reader.Next(line);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, EISDIR);
  reader.Close();
  EXPECT_EQ(NextOk(reader, line), LineReader::Result::kEnd);
}

// The reader owns the descriptor it is given: closing early and going away
// both give it back, and nothing else is closed.
TEST(LineReader, GivesBackItsDescriptorWhenClosedOrGone) {
  const auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a\nb\n", 4), 4);
  {
    LineReader reader{platform::UniqueFd(fds[0])};
    std::string line;
    ASSERT_EQ(NextOk(reader, line), LineReader::Result::kLine);
    EXPECT_EQ(line, "a");
    reader.Close();
    EXPECT_FALSE(is_open(fds[0])) << "Close left the file open";
    EXPECT_EQ(NextOk(reader, line), LineReader::Result::kEnd);
  }
  EXPECT_TRUE(is_open(fds[1]));
  close(fds[1]);

  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  {
    LineReader reader{platform::UniqueFd(fds[0])};
    std::string line;
    EXPECT_EQ(NextOk(reader, line), LineReader::Result::kLine);  // the one line of an empty file
    EXPECT_TRUE(is_open(fds[0]));
  }
  EXPECT_FALSE(is_open(fds[0])) << "the reader went without closing its file";
}

}  // namespace
}  // namespace orderkit::printing
