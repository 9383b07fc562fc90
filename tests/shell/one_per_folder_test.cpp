// What a program killed outright left in its folder (a rewrite's temporary
// file between its naming and its rename, a printout) holds the order and
// the card number: the next program deletes it once the folder is its own,
// and never while another program works there.
#include "shell/one_per_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folder_lock.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file) { std::ofstream(file) << "1213=4111 1111 1111 1111\r\n"; }

TEST(OnePerFolder, LeftoversOfAKilledProgramGoOnlyOnceTheFolderIsOurs) {
  orderkit::testing::WorkDir dir;
  Put("TEMP.TMP");  // names compare without regard to case
  Put("print.out");
  Put("TELVDLG.DAT");

  // Another program holds the folder: its files are its own.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    platform::FolderLock lock;
    const char held = lock.Take(".") ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, 'y');
  platform::FolderLock refused;
  EXPECT_FALSE(HoldThisFolder(refused));
  EXPECT_TRUE(fs::exists("TEMP.TMP"));
  EXPECT_TRUE(fs::exists("print.out"));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  platform::FolderLock ours;
  ASSERT_TRUE(HoldThisFolder(ours));
  EXPECT_FALSE(fs::exists("TEMP.TMP"));
  EXPECT_FALSE(fs::exists("print.out"));
  EXPECT_TRUE(fs::exists("TELVDLG.DAT")) << "the order record itself stays";
}

}  // namespace
}  // namespace orderkit
