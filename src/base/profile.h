#pragma once
// Access to the program's INI-style files (TELVANE.INI, TELVDLG.DAT). Every
// caller names file, section and key; nothing is cached. A failed write is
// returned with the text the user is to be shown ("Bad error..couldn't open
// TELVDLG.DAT", and on a line of its own why, when that is worth telling:
// "Too many open files"); the caller shows it.
#include <string>

#include "platform/file_system.h"
#include "platform/outcome.h"

namespace orderkit {

// Finds key in section; on a miss value takes `def`. Returns whether found.
bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file, platform::FileReader& files);
// The same on the disk.
bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file);

// The same lookup in the text of a file already read: true and the stored
// value when found; `value` is left alone otherwise.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string& value);

// The text of a file that exists with key = value stored in section: the
// entry replaced in the first section of that name, added at its end, or a
// new section added at the end of the text. Lines may end in CR LF, LF or
// CR; every line of the result ends in CR LF.
std::string EditProfileText(const std::string& text, const std::string& section,
                            const std::string& key, const std::string& value);
// The text of a file made afresh for key = value in section.
std::string NewProfileText(const std::string& section, const std::string& key,
                           const std::string& value);

// Stores value under key in section, creating the file, section or entry.
platform::Outcome WriteProfile(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file);
platform::Outcome WriteProfile(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file,
                               platform::FileSystem& files);

// What a rewrite does with a symbolic link in the file's place.
enum class ProfileLink {
  kReplace,    // the file takes the link's place
  kFollowOwn,  // a link of the user's own is updated where it points
};

// Several writes to one file as one step. Each Write changes the text
// exactly as WriteProfile would change the file, and Commit replaces the
// file once, so whoever reads it, and a program killed meanwhile, finds the
// file as it was or with every write, never with some of them. Commit
// reports a failure as the first WriteProfile that fails would have.
class ProfileEdit {
 public:
  // The file on the disk. `link`: a file shared through a link of the
  // user's own (the settings) is rewritten where the link points
  // (atomically, in that folder), so it stays shared; any other link in a
  // file's place (always so for the order record) is replaced by the file.
  explicit ProfileEdit(const std::string& file, ProfileLink link = ProfileLink::kReplace);
  ProfileEdit(const std::string& file, platform::FileSystem& files,
              ProfileLink link = ProfileLink::kReplace);
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;
  void Write(const std::string& section, const std::string& key, const std::string& value);
  // `owner_only`: the file keeps no access for others (it holds a card
  // number).
  platform::Outcome Commit(bool owner_only = false);

 private:
  void Load();

  platform::DiskFiles disk_;  // holds no state: the files of the first constructor
  platform::FileSystem& files_;
  std::string file_, path_;
  ProfileLink link_;
  std::string text_;
  bool exists_ = false;      // the file was there (or a Write made it)
  bool unreadable_ = false;  // there, but it could not be read
  int read_error_ = 0;       // why not
  bool created_ = false;     // the file was missing: a first Write creates it
};

}  // namespace orderkit
