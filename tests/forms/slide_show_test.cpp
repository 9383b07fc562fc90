#include "forms/slide_show.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace orderkit::forms {
namespace {

// Records what the show paints; -1 is a colour never set.
struct FakeDisplay : SlideDisplay {
  std::array<std::string, kSlideLines> text{};
  std::array<int, kSlideLines> colour{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int paints = 0;
  void SetSlideText(int line, const std::string& t) override {
    text.at(line) = t;
    if (line == 0 && t == " ") ++paints;  // every paint clears the lines first
  }
  void SetSlideColor(int line, int c) override { colour.at(line) = c; }
};

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

struct Harness {
  platform::ManualClock clock;
  FakeDisplay display;
  std::string file;
  bool file_present = true;
  int open_error = 0;  // errno of an open that fails
  int loads = 0;
  // With `stamped`, the show can tell the file's state without reading it:
  // `version` stands for its size and time of last change.
  bool stamped = false;
  int64_t version = 0;
  std::vector<std::string> messages;
  SlideShow show{clock, display, [this](const std::string& m) { messages.push_back(m); },
                 [this](std::string& bytes) {
                   ++loads;
                   if (!file_present) {
                     errno = open_error;
                     return false;
                   }
                   bytes = file;
                   return true;
                 },
                 [this](platform::FileStamp& stamp) {
                   stamp.size = version;
                   return stamped;
                 }};
  // One wait-window tick: 55 ms later, then a step of the current section.
  void Tick() {
    clock.Advance(55);
    show.SlideShowStep("");
  }
};

TEST(SlideReader, LineEndsAndTheUnusedLastLine) {
  struct Case {
    std::string bytes;
    std::vector<std::string> usable;  // lines read before the read that reaches the end
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", {"a"}},  // the last line is never used
      {"a\r\nb\r\n\r\n", {"a", "b"}},
      {"a\nb\nc", {"a", "b"}},       // LF-only files read the same
      {"a\rb\r\n\r\n", {"a", "b"}},  // and so do CR-only line ends
      {"", {}},
      {"only", {}},
      {"\r\n\r\n", {""}},
  };
  for (const auto& c : cases) {
    SlideReader reader(c.bytes);
    std::vector<std::string> got;
    std::string line;
    while (reader.ReadLine(line)) got.push_back(line);
    EXPECT_EQ(got, c.usable) << "bytes: " << ::testing::PrintToString(c.bytes);
  }
}

TEST(ParseSlideLine, FieldsTable) {
  struct Case {
    std::string line;
    int fore, back;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"14,0,Sending your order", 14, 0, "Sending your order"},
      {"0,0,next line", 0, 0, "next line"},
      {"15,1,a, b, c", 15, 1, "a, b, c"},  // commas after the second stay in the text
      {"12,only one comma", 12, 0, "only one comma"},
      {"no comma at all", 0, 0, "no comma at all"},
      {"x,y,text", 0, 0, "text"},  // fields without a number count as 0
      {" 3 ,2,,", 3, 2, ","},
  };
  for (const auto& c : cases) {
    const SlideLine got = ParseSlideLine(c.line);
    EXPECT_EQ(got.fore, c.fore) << c.line;
    EXPECT_EQ(got.back, c.back) << c.line;
    EXPECT_EQ(got.text, c.text) << c.line;
  }
}

TEST(FindSlide, SearchTable) {
  const std::string md = Crlf({":md,2", "#0,3", "0,0,zero", "#1,5", "0,0,one", ":ORDER,3", "#0,4",
                               "#1,6", "#2,7", ":LATE,1", "#0,9", ""});
  struct Case {
    std::string file, section;
    int index_in;
    bool found;
    int index_out, seconds, count;
  };
  const std::vector<Case> cases = {
      {md, "MD", 0, true, 0, 3, 2},
      {md, "Md", 1, true, 1, 5, 2},
      {md, "MD", 2, true, 0, 3, 2},  // wraps to 0 at the count
      {md, "order", 2, true, 2, 7, 3},
      {md, "LATE", 0, true, 0, 9, 1},
      {md, "NONE", 0, false, 0, -1, -1},
      // Slide 2 is not in the section: the search ends at the next section.
      {Crlf({":ORDER,3", "#0,1", "#1,1", ":X,1", "#2,1", ""}), "ORDER", 2, false, 2, -1, 3},
      // An empty line ends every search, so a section after it is never found.
      {Crlf({":A,1", "#0,1", "", ":B,1", "#0,2", ""}), "B", 0, false, 0, -1, -1},
      {Crlf({":A,1", "", "#0,1", ""}), "A", 0, false, 0, -1, 1},
      // The last line of the file is never used.
      {Crlf({":A,1", "#0,4"}), "A", 0, false, 0, -1, 1},
      {Crlf({":A,1", "#0,4", "spare"}), "A", 0, true, 0, 4, 1},
      // Only the part before a second comma counts: slide 2 for 5 seconds.
      {Crlf({":A,3,extra", "#2,5,x", "z"}), "A", 2, true, 2, 5, 3},
      // A count of 0 always falls back to slide 0.
      {Crlf({":A", "#0,2", "z"}), "A", 7, true, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SlideReader reader(c.file);
    int index = c.index_in, seconds = -1, count = -1;
    const bool found = FindSlide(reader, c.section, index, seconds, count);
    const std::string what = "section " + c.section + " index " + std::to_string(c.index_in) +
                             " in " + ::testing::PrintToString(c.file);
    EXPECT_EQ(found, c.found) << what;
    EXPECT_EQ(index, c.index_out) << what;
    EXPECT_EQ(seconds, c.seconds) << what;
    EXPECT_EQ(count, c.count) << what;
  }
}

TEST(SlideShow, AlternatesSlidesFor55And91Ticks) {
  Harness h;
  h.file = Crlf({":md,2", "#0,3", "0,0,first", "#1,5", "0,0,second", ""});
  h.show.SlideShowStep("MD");
  ASSERT_EQ(h.display.text[0], "first");
  // Each change happens at the first step after the due tick; record the tick
  // counts between changes over two full rounds.
  std::vector<std::pair<std::string, uint32_t>> shown;
  uint32_t since = h.clock.BiosTicks();
  std::string current = h.display.text[0];
  int paints = h.display.paints;
  for (int i = 0; i < 1000 && shown.size() < 4; ++i) {
    h.Tick();
    if (h.display.paints != paints) {
      shown.emplace_back(current, h.clock.BiosTicks() - since);
      since = h.clock.BiosTicks();
      current = h.display.text[0];
      paints = h.display.paints;
    }
  }
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool first = shown[i].first == "first";
    EXPECT_EQ(shown[i].first, i % 2 == 0 ? "first" : "second") << i;
    // Due 55 (or 91) ticks after painting; the change comes with the first
    // 55 ms step past that, which lands one or two ticks later.
    EXPECT_GE(shown[i].second, first ? 56u : 92u) << i;
    EXPECT_LE(shown[i].second, first ? 57u : 93u) << i;
  }
  EXPECT_EQ(current, "first");
  EXPECT_EQ(h.show.SlideDueAt() - h.show.SlideShownAt(), 55u);
}

TEST(SlideShow, NoChangeBeforeTheDueTick) {
  Harness h;
  h.file = Crlf({":MD,2", "#0,3", "a", "#1,3", "b", ""});
  h.show.SlideShowStep("");  // no section yet: "MD"
  EXPECT_EQ(h.show.SlideSection(), "MD");
  const uint32_t due = h.show.SlideDueAt();
  ASSERT_EQ(due, h.show.SlideShownAt() + 55);
  const int loads = h.loads;
  // Exactly at the due tick the slide stays and the file is not read.
  while (h.clock.BiosTicks() < due) h.clock.Advance(10);
  h.show.SlideShowStep("");
  EXPECT_EQ(h.display.text[0], "a");
  EXPECT_EQ(h.loads, loads);
  while (h.clock.BiosTicks() == due) h.clock.Advance(10);
  h.show.SlideShowStep("");
  EXPECT_EQ(h.display.text[0], "b");
}

TEST(SlideShow, StopsOnAMissingSlideAndReadsTheFileEveryTick) {
  Harness h;
  h.file = Crlf({":ORDER,3", "#0,1", "zero", "#1,1", "one", ""});
  h.show.SlideShowStep("ORDER");
  for (int i = 0; i < 200; ++i) h.Tick();
  EXPECT_EQ(h.display.text[0], "one");
  EXPECT_EQ(h.show.SlideIndex(), 2);
  const int loads = h.loads;
  for (int i = 0; i < 10; ++i) h.Tick();
  EXPECT_EQ(h.loads, loads + 10);
  EXPECT_EQ(h.display.text[0], "one");
}

// A file whose state the show can tell is read again only once it has
// changed since the miss, or when another slide or section is asked for.
TEST(SlideShow, MissingSlideIsNotReadAgainUntilTheFileChanges) {
  Harness h;
  h.stamped = true;
  h.file = Crlf({":ORDER,3", "#0,1", "zero", "#1,1", "one", ":MD,1", "#0,1", "md", ""});
  h.show.SlideShowStep("ORDER");
  for (int i = 0; i < 200; ++i) h.Tick();
  EXPECT_EQ(h.display.text[0], "one");
  EXPECT_EQ(h.show.SlideIndex(), 2);
  const int loads = h.loads;
  for (int i = 0; i < 100; ++i) h.Tick();
  EXPECT_EQ(h.loads, loads) << "read again although the file was unchanged";
  EXPECT_EQ(h.display.text[0], "one");

  // The missing slide is added: the next tick reads the file and shows it.
  h.file = Crlf({":ORDER,3", "#0,1", "zero", "#1,1", "one", "#2,1", "two", ""});
  ++h.version;
  h.Tick();
  EXPECT_EQ(h.loads, loads + 1);
  EXPECT_EQ(h.display.text[0], "two");

  // A miss of one section does not hold back another.
  h.file = Crlf({":ORDER,3", "#0,1", "zero", ":MD,1", "#0,1", "md", ""});
  ++h.version;
  for (int i = 0; i < 40; ++i) h.Tick();
  EXPECT_EQ(h.display.text[0], "zero");
  const int before_md = h.loads;
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.loads, before_md + 1);
  EXPECT_EQ(h.display.text[0], "md");
}

TEST(SlideShow, ColoursCommentsAndBlankLines) {
  Harness h;
  h.file = Crlf({":MD,2", "#0,1", "14,0,Sending your order", "'a comment", "0,0,next line",
                 "0,3,black by back", "99,0,no such colour", "#1,30", "0,0,keeps", ""});
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.display.text[0], "Sending your order");
  EXPECT_EQ(h.display.colour[0], 14);
  EXPECT_EQ(h.display.text[1], "next line");  // the comment used no line
  EXPECT_EQ(h.display.colour[1], -1);
  EXPECT_EQ(h.display.text[2], "black by back");
  EXPECT_EQ(h.display.colour[2], 0);
  EXPECT_EQ(h.display.text[3], "no such colour");
  EXPECT_EQ(h.display.colour[3], -1);
  for (int i = 4; i < kSlideLines; ++i) EXPECT_EQ(h.display.text[i], " ") << i;
  for (int i = 0; i < 40; ++i) h.Tick();
  EXPECT_EQ(h.display.text[0], "keeps");
  EXPECT_EQ(h.display.colour[0], 14);  // 0,0 keeps the colour the line had
  EXPECT_EQ(h.display.text[1], " ");
}

TEST(SlideShow, ShowsAtMostTenLines) {
  Harness h;
  std::vector<std::string> lines = {":MD,1", "#0,1"};
  for (int i = 0; i < 12; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back("");
  h.file = Crlf(lines);
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.display.text[9], "line 9");
}

// A slide file that is there but cannot be opened is told with the reason,
// so it does not read as a missing one; a missing one keeps the plain text.
TEST(SlideShow, AnOpenThatFailsForAReasonSaysWhy) {
  const std::pair<int, std::string> cases[] = {
      {EMFILE, "Failed to open Slide.Inf.\rToo many open files"},
      {EACCES, "Failed to open Slide.Inf.\rPermission denied"},
      {ENOENT, "Failed to open Slide.Inf."},
  };
  for (const auto& [error, want] : cases) {
    Harness h;
    h.file_present = false;
    h.open_error = error;
    h.show.SlideShowStep("MD");
    EXPECT_EQ(h.messages, std::vector<std::string>{want}) << error;
    EXPECT_TRUE(h.show.SlidesOff());
  }
}

TEST(SlideShow, MissingFileTellsOnceThenStaysOff) {
  Harness h;
  h.file_present = false;
  h.show.SlideShowStep("MD");
  for (int i = 0; i < 50; ++i) h.Tick();
  h.show.SlideShowStep("ORDER");
  EXPECT_EQ(h.messages, std::vector<std::string>{"Failed to open Slide.Inf."});
  EXPECT_EQ(h.loads, 1);
  EXPECT_TRUE(h.show.SlidesOff());
  EXPECT_EQ(h.display.paints, 0);
}

TEST(SlideShow, NamingASectionRestartsAtItsFirstSlide) {
  Harness h;
  h.file = Crlf({":MD,2", "#0,60", "md0", "#1,60", "md1", ":ORDER,2", "#0,60", "order0", "#1,60",
                 "order1", ""});
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.display.text[0], "md0");
  h.Tick();
  h.show.SlideShowStep("ORDER");  // at once, not when the MD slide is due
  EXPECT_EQ(h.display.text[0], "order0");
  EXPECT_EQ(h.show.SlideIndex(), 1);
}

TEST(SlideShow, MidnightChangesTheSlideAtOnce) {
  Harness h;
  h.clock.SetDateTime({2026, 12, 23, 23, 59, 59, 0});
  h.file = Crlf({":MD,2", "#0,30", "a", "#1,30", "b", ""});
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.display.text[0], "a");
  h.clock.Advance(2000);  // past midnight: the tick count starts again
  h.show.SlideShowStep("");
  EXPECT_EQ(h.display.text[0], "b");
}

TEST(SlideShow, OverlongSlideTimesAreCapped) {
  Harness h;
  h.file = Crlf({":MD,1", "#0,5000", "a", ""});
  h.show.SlideShowStep("MD");
  EXPECT_EQ(h.show.SlideDueAt() - h.show.SlideShownAt(), 3276u);  // 180 s
  Harness n;
  n.file = Crlf({":MD,1", "#0,-3", "a", ""});
  n.show.SlideShowStep("MD");
  EXPECT_EQ(n.show.SlideDueAt(), n.show.SlideShownAt());
}

}  // namespace
}  // namespace orderkit::forms

namespace orderkit::forms {
namespace {

// Without a loader the show reads SLIDE.INF from the current directory,
// whatever the case of its name there.
TEST(SlideShowFile, ReadsSlideInfInAnyCase) {
  orderkit::testing::WorkDir dir("orderkit-slides");
  ASSERT_TRUE(platform::ReplaceFile("slide.inf", ":MD,1\r\n#0,5\r\nlower case\r\n\r\n", 0644));
  platform::ManualClock clock;
  FakeDisplay display;
  std::vector<std::string> messages;
  SlideShow show(clock, display, [&](const std::string& m) { messages.push_back(m); });
  show.SlideShowStep("MD");
  EXPECT_EQ(display.text[0], "lower case");
  EXPECT_TRUE(messages.empty());
}

// SLIDE.INF that is no regular file (a FIFO without a writer, an endless
// device) is a slide file that failed to open: the message once, no slides.
TEST(SlideShowFile, SlideFileThatIsNoRegularFileFailsToOpen) {
  orderkit::testing::WorkDir work("orderkit-slides");
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("SLIDE.INF"));
    EXPECT_EQ(orderkit::testing::RunBounded([] {
                platform::ManualClock clock;
                FakeDisplay display;
                std::vector<std::string> messages;
                SlideShow show(clock, display,
                               [&](const std::string& m) { messages.push_back(m); });
                show.SlideShowStep("MD");
                for (int i = 0; i < 20; ++i) {
                  clock.Advance(55);
                  show.SlideShowStep("");
                }
                const bool told = messages == std::vector<std::string>{"Failed to open Slide.Inf."};
                return told && show.SlidesOff() && display.paints == 0 ? 0 : 1;
              }),
              0)
        << "1: not told or painted, -1: hung or ran out of memory";
    orderkit::testing::RemoveSpecial("SLIDE.INF");
  }
}

// The real file: a missing slide is found once SLIDE.INF is rewritten with
// it, though the show no longer reads the unchanged file on every tick.
TEST(SlideShowFile, RewrittenFileIsReadAgain) {
  orderkit::testing::WorkDir dir("orderkit-slides");
  ASSERT_TRUE(platform::ReplaceFile("SLIDE.INF", ":MD,2\r\n#0,1\r\nfirst\r\n\r\n", 0644));
  platform::ManualClock clock;
  FakeDisplay display;
  SlideShow show(clock, display, [](const std::string&) {});
  show.SlideShowStep("MD");
  for (int i = 0; i < 40; ++i) {
    clock.Advance(55);
    show.SlideShowStep("");
  }
  const std::string shown_before = display.text[0];
  ASSERT_TRUE(
      platform::ReplaceFile("SLIDE.INF", ":MD,2\r\n#0,1\r\nfirst\r\n#1,1\r\nsecond\r\n\r\n", 0644));
  clock.Advance(55);
  show.SlideShowStep("");
  EXPECT_EQ(shown_before, "first");
  EXPECT_EQ(display.text[0], "second");
}

// The shipped slide file: every slide of both sets is found, fits the
// 43-column lines and is painted.
TEST(DemoSlideFile, EverySlideOfBothSetsIsThere) {
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(std::string(ORDERKIT_SOURCE_DIR) + "/demo/SLIDE.INF", bytes));
  for (const std::string section : {"MD", "ORDER"}) {
    SlideReader first(bytes);
    int index = 0, seconds = 0, count = 0;
    ASSERT_TRUE(FindSlide(first, section, index, seconds, count)) << section;
    EXPECT_GE(count, 2) << section;
    for (int i = 0; i < count; ++i) {
      SlideReader reader(bytes);
      index = i;
      seconds = 0;
      ASSERT_TRUE(FindSlide(reader, section, index, seconds, count)) << section << " " << i;
      EXPECT_EQ(index, i);
      EXPECT_GE(seconds, 3) << section << " " << i;
      std::string line;
      int shown = 0;
      while (reader.ReadLine(line) && !line.empty() && line[0] != '#' && line[0] != ':') {
        if (line[0] == '\'') continue;
        EXPECT_LE(ParseSlideLine(line).text.size(), 43u) << line;
        ++shown;
      }
      EXPECT_GT(shown, 0) << section << " " << i;
      EXPECT_LE(shown, kSlideLines) << section << " " << i;
    }
  }
}

}  // namespace
}  // namespace orderkit::forms
