// Several writes made as one step give, byte for byte, what the same writes
// made one by one to the file give: on random files of every line kind and
// random writes (a fixed seed, so a failure repeats). The files are held in
// memory: what is checked is the rewrite, not the disk's speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/profile.h"
#include "platform/memory_files.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

class ProfileEditTest : public testing::TempDirTest {};

std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(ProfileEditTest, ManyWritesInOneStepMatchTheWritesOneByOne) {
  std::mt19937 rng(20261223);
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  const std::vector<std::string> sections = {"ORDER", "order", "System", "Product", "X"};
  const std::vector<std::string> keys = {"201", "2010", "1213", "Version", "Price", "k"};
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", ""};
  const std::vector<std::string> lines = {"[ORDER]", "[order]",    "[System] ", "[Product]",
                                          "201=Ann", "2010=x",     "1213=4111", "Version=0.9",
                                          "",        "stray text", "[",         "k=v=w"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < n; ++i) text += pick(lines) + pick(ends);
    const bool exists = round % 7 != 0;
    platform::MemoryFiles files;
    if (exists) {
      files.Put("one.dat", text);
      files.Put("all.dat", text);
    }
    ProfileEdit edit("all.dat", files);
    const int writes = std::uniform_int_distribution<int>(1, 6)(rng);
    std::string script;
    for (int w = 0; w < writes; ++w) {
      const std::string section = pick(sections), key = pick(keys);
      const std::string value = w % 3 == 0 ? "" : "v" + std::to_string(w) + " ";
      script += section + "." + key + "=" + value + "; ";
      ASSERT_TRUE(WriteProfile(section, key, value, "one.dat", files));
      edit.Write(section, key, value);
      // What was just written is what a read finds.
      std::string found;
      ASSERT_TRUE(FindProfileValue(files.Find("one.dat")->bytes, section, key, found))
          << "round " << round << "\nfile:\n"
          << Printable(text) << "\nwrites: " << script;
      ASSERT_EQ(found, value) << "round " << round << "\nwrites: " << script;
    }
    ASSERT_TRUE(edit.Commit());
    ASSERT_EQ(files.Find("all.dat")->bytes, files.Find("one.dat")->bytes)
        << "round " << round << (exists ? "" : " (no file)") << "\nfile:\n"
        << Printable(text) << "\nwrites: " << script;
  }
}

TEST_F(ProfileEditTest, NothingWrittenLeavesNoFile) {
  ProfileEdit edit("none.dat");
  EXPECT_TRUE(edit.Commit());
  EXPECT_FALSE(std::filesystem::exists("none.dat"));
}

}  // namespace
}  // namespace orderkit
