/*
 * Checks how the command line is sorted into a usage text, a version text, a refusal or an
 * ordinary run, and what those texts say. The table test puts each set of words through one
 * helper, which asks for a refusal before it asks for information. The last test reads the
 * project's own files under ORDERKIT_SOURCE_DIR, so it needs the source tree at run time.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orderkit {
namespace {

// A file that can't be opened gives an empty string, so the caller's search in it fails.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

enum class Answer { kUsage, kVersion, kUnknown, kRun };

// Puts the program name in front, as argv has it. The array has no closing null pointer, so argc
// alone bounds it. Any information text other than VersionText() counts as usage.
Answer Asked(std::vector<const char*> words) {
  words.insert(words.begin(), "orderkit");
  const int argc = static_cast<int>(words.size());
  if (!UnknownOption(argc, words.data()).empty()) return Answer::kUnknown;
  const std::string text = InformationRequested(argc, words.data());
  if (text.empty()) return Answer::kRun;
  return text == VersionText() ? Answer::kVersion : Answer::kUsage;
}

// Only the four words alone answer; another lone word that begins with "-"
// is refused; anything else is a run as it always was (the service run
// sends the stored order).
TEST(CommandLine, ExactlyTheFourWordsAloneAreAnsweredEverythingElseRuns) {
  // Blanks and the word count decide: "--help " begins with "-" and is refused, " --help" begins
  // with a blank and runs, and "-v" is refused alone but runs beside "x".
  const struct {
    std::vector<const char*> words;
    Answer answer;
  } cases[] = {
      {{"--help"}, Answer::kUsage},
      {{"-h"}, Answer::kUsage},
      {{"--usage"}, Answer::kUsage},
      {{"--version"}, Answer::kVersion},
      {{}, Answer::kRun},
      {{"x"}, Answer::kRun},
      {{"--HELP"}, Answer::kUnknown},
      {{"-H"}, Answer::kUnknown},
      {{"-help"}, Answer::kUnknown},
      {{"help"}, Answer::kRun},
      {{" --help"}, Answer::kRun},
      {{"--help "}, Answer::kUnknown},
      {{"--versions"}, Answer::kUnknown},
      {{"-v"}, Answer::kUnknown},
      {{"--help", "x"}, Answer::kRun},
      {{"x", "--version"}, Answer::kRun},
      {{"--version", "--help"}, Answer::kRun},
      {{"-V"}, Answer::kUnknown},
      {{"--verison"}, Answer::kUnknown},
      {{"-"}, Answer::kUnknown},
      {{"--"}, Answer::kUnknown},
      {{"-v", "x"}, Answer::kRun},
      {{"x", "-v"}, Answer::kRun},
  };
  for (const auto& c : cases) {
    std::string line;
    // Brackets make a leading or trailing blank visible in the failure message.
    for (const char* w : c.words) line += std::string("[") + w + "]";
    EXPECT_EQ(Asked(c.words), c.answer) << "command line " << line;
  }
}

TEST(CommandLine, AnUnknownOptionIsNamedWithTheWayToTheUsage) {
  const char* argv[] = {"orderkit", "-v"};
  EXPECT_EQ(UnknownOption(2, argv), "orderkit: unknown option '-v' (see orderkit --help)\n");
}

TEST(CommandLine, UsageNamesBothRunsAndTheManual) {
  const std::string usage = UsageText();
  for (const char* part : {"Usage: orderkit\n", "orderkit x", "service run", "TELVDLG.DAT",
                           "TELVANE.INI", "orderkit(1)", "--version"})
    EXPECT_NE(usage.find(part), std::string::npos) << part << " missing from:\n" << usage;
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LT(line.size(), 80u) << "wider than a terminal: " << line;
}

// The version is the project's, as CMakeLists.txt declares it, and the one
// the manual page carries.
TEST(CommandLine, VersionIsTheProjectsAndTheManualPagesVersion) {
  // The match points into the string searched, so that string must be a named variable that
  // outlives it.
  std::smatch m;
  const std::string lists = Slurp(ORDERKIT_SOURCE_DIR "/CMakeLists.txt");
  ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(orderkit VERSION ([0-9.]+))")));
  EXPECT_EQ(VersionText(), "orderkit " + m[1].str() + "\n");
  const std::string page = Slurp(ORDERKIT_SOURCE_DIR "/docs/orderkit.1");
  EXPECT_NE(page.find("\"ORDERKIT " + m[1].str() + "\""), std::string::npos);
}

}  // namespace
}  // namespace orderkit
