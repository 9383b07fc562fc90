#include "printing/merge_line.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "printing_fixture.h"

namespace orderkit::printing {
namespace {

const FieldLookup kOrder = testing::MemoryData({
    {{"ORDER", "201"}, "ABC"},
    {{"ORDER", "203"}, "Smith"},
    {{"ORDER", "204"}, ""},
    {{"ORDER", "213"}, "costs $(Product.Price)"},
    {{"Product", "Price"}, "$49.95"},
    {{"System", "OrderDate"}, "3/7/96"},
    {{"", "NoSection"}, "x"},
    {{"a.b", "c"}, "never"},
});

struct MergeCase {
  const char* line;
  const char* merged;
};

TEST(MergeLine, ReplacesFieldsByTheRules) {
  const MergeCase cases[] = {
      // Lines without fields, and text around fields, are kept as they are.
      {"", ""},
      {"Plain text ) with ( odd $ signs", "Plain text ) with ( odd $ signs"},
      {"$(ORDER.201)", "ABC"},
      {"Name: $(ORDER.201) $(ORDER.203)!", "Name: ABC Smith!"},
      {"[$(ORDER.201,6)|$(ORDER.203,-8)] end", "[ABC   |   Smith] end"},
      // Widths: pad, cut (keeping the start either way), out of range.
      {"[$(ORDER.201,6)]", "[ABC   ]"},
      {"[$(ORDER.201,-6)]", "[   ABC]"},
      {"[$(ORDER.201,2)]", "[AB]"},
      {"[$(ORDER.201,-2)]", "[AB]"},
      {"[$(ORDER.201,3)]", "[ABC]"},
      {"[$(ORDER.201,0)]", "[ABC]"},
      {"[$(ORDER.201,80)]",
       "[ABC                                                                             ]"},
      {"[$(ORDER.201,81)]", "[ABC]"},
      {"[$(ORDER.201,100)]", "[ABC]"},
      {"[$(ORDER.201,-81)]", "[ABC]"},
      {"[$(ORDER.201,1e9)]", "[ABC]"},
      {"[$(ORDER.201,-1e300)]", "[ABC]"},
      {"[$(ORDER.201,abc)]", "[ABC]"},
      {"[$(ORDER.201,)]", "[ABC]"},
      {"[$(ORDER.201,4xyz)]", "[ABC ]"},
      {"[$(ORDER.201, 4)]", "[ABC ]"},
      {"[$(ORDER.201,4.5)]", "[ABC ]"},  // rounded, halves to even
      {"[$(ORDER.201,5.5)]", "[ABC   ]"},
      {"[$(ORDER.201,-2.5)]", "[AB]"},
      {"[$(ORDER.201,4,7)]", "[ABC ]"},  // the width is the rest after the first ","
      // Missing keys and sections give nothing, even with a width.
      {"[$(ORDER.999,10)]next", "[]next"},
      {"[$(Nowhere.201,-10)]", "[]"},
      {"[$(ORDER.204,5)]", "[     ]"},  // present but empty: padded
      {"[$(ORDER.204)]", "[]"},
      // The section ends at the first "."; the key at the first ",".
      {"$(a.b.c)", ""},
      {"$(.NoSection)", "x"},
      {"$(order.201)", "ABC"},
      // A field without "." disappears entirely.
      {"<$(ORDER201,5)>", "<>"},
      {"<$()>", "<>"},
      // A "$(" without ")" is dropped and the rest is kept.
      {"Total $(Product.Price", "Total Product.Price"},
      {"a $( b $( c", "a  b  c"},
      {"$(", ""},
      {"$($(ORDER.201)", ""},  // the second "$(" is part of the section name
      {"$$((ORDER.201))", "$)"},
      {"x$(ORDER.201)$(", "xABC"},
      // Values are inserted as they are and not searched for fields again.
      {"$(ORDER.213)", "costs $(Product.Price)"},
      {"$(ORDER.213,-8)", "costs $("},
      // Dates and money pass through unchanged.
      {"Date: $(System.OrderDate)  Price: $(Product.Price,-8)", "Date: 3/7/96  Price:   $49.95"},
  };
  for (const MergeCase& c : cases) {
    std::string merged = "stale";
    MergeLine(c.line, merged, kOrder);
    EXPECT_EQ(merged, c.merged) << "line: \"" << c.line << "\"";
  }
}

TEST(MergeLine, KeepsEightBitAndNulBytes) {
  const std::string line("\xc9\xcd$(ORDER.201)\0\xbb", 16);
  std::string merged;
  MergeLine(line, merged, kOrder);
  EXPECT_EQ(merged, std::string("\xc9\xcd"
                                "ABC\0\xbb",
                                7));
}

TEST(MergeLine, LooksUpEachFieldOnceWithSectionAndKeyAsWritten) {
  std::vector<std::pair<std::string, std::string>> asked;
  const FieldLookup recorder = [&](const std::string& s, const std::string& k, std::string& v) {
    asked.emplace_back(s, k);
    v = "v";
    return true;
  };
  std::string merged;
  MergeLine("$( Sec . Key ,3)$(x)$(A.,2)", merged, recorder);
  EXPECT_EQ(merged, "v  v ");
  const std::vector<std::pair<std::string, std::string>> expected = {{" Sec ", " Key "}, {"A", ""}};
  EXPECT_EQ(asked, expected);
}

TEST(FieldValue, ShortensTheRestPastTheField) {
  struct Case {
    const char* rest;
    const char* value;
    const char* rest_after;
  };
  const Case cases[] = {
      {"ORDER.201) tail", "ABC", " tail"}, {"ORDER.201,-5))", "  ABC", ")"},
      {"nodot) tail", "", " tail"},        {"ORDER.201 no close", "", "ORDER.201 no close"},
      {"ORDER.999,5)x", "", "x"},
  };
  for (const Case& c : cases) {
    std::string_view rest = c.rest;
    EXPECT_EQ(FieldValue(rest, kOrder), c.value) << c.rest;
    EXPECT_EQ(rest, c.rest_after) << c.rest;
  }
}

}  // namespace
}  // namespace orderkit::printing
