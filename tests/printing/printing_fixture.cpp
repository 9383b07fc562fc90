#include "printing_fixture.h"

#include <cctype>

namespace orderkit::printing::testing {

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

FieldLookup MemoryData(const Entries& entries) {
  Entries folded;
  for (const auto& [k, v] : entries) folded[{Lower(k.first), Lower(k.second)}] = v;
  return [folded](const std::string& section, const std::string& key, std::string& value) {
    auto it = folded.find({Lower(section), Lower(key)});
    if (it == folded.end()) return false;
    value = it->second;
    return true;
  };
}

std::string DataFileText(const Entries& entries) {
  std::string text, section;
  for (const auto& [k, v] : entries) {
    if (k.first != section || text.empty()) {
      section = k.first;
      text += "[" + section + "]\r\n";
    }
    text += k.second + "=" + v + "\r\n";
  }
  return text;
}

const Entries& LongestOrder() {
  static const Entries order = {
      {{"ORDER", "201"}, "Maximiliana-Ann"},  // 15
      {{"ORDER", "202"}, "Q"},
      {{"ORDER", "203"}, "Featherstonehaughton"},  // 20
      {{"ORDER", "204"}, "Northwind Traders Co"},
      {{"ORDER", "213"}, "12345 Longest Avenue Northwest"},  // 30
      {{"ORDER", "214"}, "Building 7, Floor 3, Suite 301"},
      {{"ORDER", "215"}, "Rancho Santa Margarita Heights"},
      {{"ORDER", "216"}, "CA"},
      {{"ORDER", "217"}, "92688-1234"},
      {{"ORDER", "218"}, "United States of America (USA)"},
      {{"ORDER", "222"}, "(714) 555-0101"},
      {{"ORDER", "223"}, "(714) 555-0102"},
      {{"ORDER", "224"}, "12345"},
      {{"ORDER", "1213"}, "4111 1111 1111 1111 - - - - -X"},  // 30
      {{"ORDER", "1214"}, "12"},
      {{"ORDER", "1215"}, "1999"},
      {{"ORDER", "1256"}, "American Express"},
      {{"System", "Version"}, "1.0"},
      {{"System", "OrderDate"}, "12/31/99"},
      {{"Product", "Product"}, "Ostrel AntiVirus for DOS and Windows"},
      {{"Product", "Price"}, "$49.95"},
      {{"Product", "Shipping"}, "$9.95"},
  };
  return order;
}

}  // namespace orderkit::printing::testing
