#pragma once
// Helpers shared by the printing tests.
#include <map>
#include <string>
#include <utility>

#include "printing/merge_line.h"

namespace orderkit::printing::testing {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// A data file in memory: section and key compare without regard to case,
// as ReadProfile does.
FieldLookup MemoryData(const Entries& entries);

// `entries` as the text of an INI-style data file with CR LF line ends.
std::string DataFileText(const Entries& entries);

// A complete order with every field at its longest.
const Entries& LongestOrder();

}  // namespace orderkit::printing::testing
