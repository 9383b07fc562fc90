#pragma once
// One template line merged with the order: fields written
// "$(" section "." key [ "," width ] ")" are replaced by the values a lookup
// gives. Pure string work, so it is tested and fuzzed on strings alone.
#include <functional>
#include <string>
#include <string_view>

namespace orderkit::printing {

// Looks a field up: true with the value when section and key exist.
using FieldLookup =
    std::function<bool(const std::string& section, const std::string& key, std::string& value)>;

// The width of a field: the leading number of the text, rounded; anything
// outside -80..80 counts as 0.
int FieldWidth(const std::string& text);

// Fits a found value into a field of `width`: 0 leaves it, w > 0 pads on the
// right or cuts to w characters, w < 0 pads on the left or cuts to -w
// characters (the cut always keeps the start).
std::string ApplyWidth(const std::string& value, int width);

// `rest` is the text after a "$(". Returns the field's value and removes the
// field up to and including its ")" from `rest`. Without a ")" the value is
// empty and `rest` stays as it is. A field without "." or one the lookup
// does not find gives an empty value, whatever its width.
std::string FieldValue(std::string_view& rest, const FieldLookup& lookup);

// `merged` becomes `line` with every field replaced; the "$(" of a field
// without ")" is dropped. Inserted values are never searched for fields.
void MergeLine(std::string_view line, std::string& merged, const FieldLookup& lookup);

}  // namespace orderkit::printing
