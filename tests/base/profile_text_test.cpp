// The rewrite of a profile's text on its own, without any file: every line
// kind, every line end and every place an entry can go.
#include <gtest/gtest.h>

#include <string>

#include "base/profile.h"

namespace orderkit {
namespace {

struct EditCase {
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST(EditProfileText, StoresTheEntryAndKeepsEveryOtherLine) {
  const EditCase cases[] = {
      // Nothing there: a new section after a line holding one CR.
      {"", "Order", "201", "Ann", "\r\r\n[ORDER]\r\n201=Ann\r\n"},
      {"[A]\r\nx=1\r\n", "New", "k", "v", "[A]\r\nx=1\r\n\r\r\n[NEW]\r\nk=v\r\n"},
      // The entry is replaced in place; section and key compare without case.
      {"[a]\r\nK=old\r\ny=2\r\n", "A", "k", "new", "[a]\r\nk=new\r\ny=2\r\n"},
      // A new entry ends its section, before the next header.
      {"[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "A", "k", "", "[A]\r\nx=1\r\nk=\r\n[B]\r\ny=2\r\n"},
      // Only an entry of the key itself counts, not one it begins.
      {"[M]\r\nDial Type=1\r\n", "M", "Dial", "x", "[M]\r\nDial Type=1\r\nDial=x\r\n"},
      // Only the first section of a name is written.
      {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\n[A]\r\nk=2\r\n"},
      // Every line end becomes CR LF. A lone CR ends no line: it is part of
      // the value it stands in, and goes with it.
      {"[A]\nk=1\rz=2\ny=3", "A", "k", "2", "[A]\r\nk=2\r\ny=3\r\n"},
      // A CR ending the text without LF belongs to the last line.
      {"[A]\r\nz=2\r", "A", "k", "1", "[A]\r\nz=2\r\r\nk=1\r\n"},
      // Empty lines stay, but an empty last line goes.
      {"[A]\r\n\r\nx=1\r\n\r\n", "A", "x", "2", "[A]\r\n\r\nx=2\r\n"},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(EditProfileText(c.before, c.section, c.key, c.value), c.after)
        << c.before << " + " << c.section << "." << c.key << "=" << c.value;
  }
  // Eight-bit and NUL bytes pass unchanged.
  const std::string value("\0\xe9", 2);
  EXPECT_EQ(EditProfileText("[A]\r\nn=\x81\xfe\r\n", "A", "k", value),
            "[A]\r\nn=\x81\xfe\r\nk=" + value + "\r\n");
}

TEST(NewProfileText, IsTheSectionInCapitalsAndTheEntry) {
  EXPECT_EQ(NewProfileText("System", "Version", "1.0"), "[SYSTEM]\r\nVersion=1.0\r\n");
}

}  // namespace
}  // namespace orderkit
