#pragma once
// The print merge: the template ordprint.ctl filled from the data file
// TELVDLG.DAT into print.out, which the printing step then prints.
#include <string>

#include "platform/file_system.h"
#include "platform/outcome.h"
#include "printing/merge_line.h"

namespace orderkit::printing {

// A lookup into an INI-style data file through ReadProfile, reading the file
// again for every field so each call sees what is stored.
FieldLookup ProfileLookup(const std::string& data_file);

// A lookup into the text of a data file already read.
FieldLookup TextLookup(std::string data_text);

// FieldValue and MergeLine with their values from `data_file`.
std::string FieldValue(std::string& rest, const std::string& data_file);
void MergeLine(const std::string& line, std::string& merged, const std::string& data_file);

// Merges `template_file` with `data_file` into `output_file`, one output line
// ending in CR LF per template line (an empty template gives one empty
// line). An existing output file is deleted first; the new one is readable
// by its owner only, since it carries the card number. Fails with "Failed
// to open <template>." when the template cannot be opened or read (any
// existing output is then left alone) and with "Failed to create
// <output>." when the output cannot be created or written (none of it is
// left then). It
// shows nothing itself: the caller tells the user. The data file is read
// once, before the first line is merged; one that is missing or cannot be
// read gives empty fields. All three files are those of `files`.
platform::Outcome PrintMerge(const std::string& data_file, const std::string& template_file,
                             const std::string& output_file, platform::FileSystem& files);
// The same on the disk.
platform::Outcome PrintMerge(const std::string& data_file, const std::string& template_file,
                             const std::string& output_file);

}  // namespace orderkit::printing
