// SaveOrder on a disk that fails: the save is refused with the message,
// and the order stored before stays as it was, whether the first rewrite
// fails or one in the middle of the save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "order/order_fixture.h"
#include "order/order_record.h"
#include "platform/memory_files.h"
#include "support/outcome_lines.h"

namespace orderkit::order {
namespace {

using testing::OrderFormTest;

// The previous customer's order, short, so the new one needs more room.
const std::string kPrevious = "[ORDER]\r\n201=Bob\r\n203=Old\r\n";

class SaveOrderOnFailingFiles : public OrderFormTest, public ::testing::WithParamInterface<int> {};

TEST_P(SaveOrderOnFailingFiles, RefusesAndKeepsThePreviousOrder) {
  SCOPED_TRACE(std::strerror(GetParam()));
  platform::MemoryFiles files;
  files.Put("TELVDLG.DAT", kPrevious, 0644);
  ShowForm();
  FillOrder("Visa");
  files.Fail(platform::MemoryFiles::kWrites, GetParam());
  const platform::Outcome w = SaveOrder(*form_, settings_.product, {}, files);
  EXPECT_FALSE(w);
  EXPECT_EQ(orderkit::testing::Headline(w), "Bad error...couldn't open/create TEMP.TMP");
  EXPECT_EQ(files.Find("TELVDLG.DAT")->bytes, kPrevious);
  // Nor is anything of the failed save: no second copy of the old order.
  EXPECT_EQ(files.Names(), std::vector<std::string>{"TELVDLG.DAT"});
  files.Heal();
  EXPECT_TRUE(SaveOrder(*form_, settings_.product, {}, files));
  EXPECT_NE(files.Find("TELVDLG.DAT")->bytes.find("1213=4111 1111 1111 1111\r\n"),
            std::string::npos);
  EXPECT_EQ(files.Find("TELVDLG.DAT")->mode & 0777, 0600u) << "the record holds the card";
  // Nothing of the save is left beside the record.
  EXPECT_EQ(files.Names(), std::vector<std::string>{"TELVDLG.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveOrderOnFailingFiles,
                         ::testing::Values(ENOSPC, EIO, EROFS, EMFILE),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case ENOSPC:
                               return "Full";
                             case EIO:
                               return "Broken";
                             case EROFS:
                               return "ReadOnly";
                             default:
                               return "NoDescriptorLeft";
                           }
                         });

// The disk fills up while the save is under way (a file size limit that
// the first rewrites stay under): the record must not end up half new,
// half old.
TEST_F(OrderFormTest, SaveThatFailsHalfWayLeavesThePreviousOrder) {
  Put("TELVDLG.DAT", kPrevious);
  ::chmod("TELVDLG.DAT", 0600);
  ShowForm();
  FillOrder("Visa");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = kPrevious.size() + 120;  // a few entries fit, not all
    rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const platform::Outcome w = SaveOrder(*form_, settings_.product);
    const bool told = orderkit::testing::Headline(w) == "Bad error...couldn't open/create TEMP.TMP";
    ::_exit(w ? 1 : told ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved although the disk was full, 2: wrong message";
  EXPECT_EQ(Get("TELVDLG.DAT"), kPrevious);
  struct stat st {};
  ASSERT_EQ(::stat("TELVDLG.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));
}

// A folder the user may not write to: the save is refused with its
// message and, on a line of its own, the reason, as for a file that cannot
// be opened, so the user is not left to guess.
TEST_F(OrderFormTest, SaveRefusedForLackOfWritePermissionSaysWhy) {
  ASSERT_EQ(::geteuid(), 0u) << "the save runs as another user, so the test runs as root";
  struct Case {
    const char* what;
    bool record_there;
    std::string message;
  };
  const Case cases[] = {
      {"no record yet", false, "Bad error..couldn't open TELVDLG.DAT\rPermission denied"},
      {"a record to rewrite", true, "Bad error...couldn't open/create TEMP.TMP\rPermission denied"},
  };
  ShowForm();
  FillOrder("Visa");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("TELVDLG.DAT");
    if (c.record_there) {
      Put("TELVDLG.DAT", kPrevious);
      ::chmod("TELVDLG.DAT", 0644);  // readable, so only the rewrite is refused
    }
    ASSERT_EQ(::chmod(".", 0755), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      if (::setuid(65534) != 0) ::_exit(1);
      const platform::Outcome w = SaveOrder(*form_, settings_.product);
      const std::string told = w ? "saved" : w.text;
      ::_exit(::write(out[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0
                                                                                             : 1);
    }
    ::close(out[1]);
    std::string told;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) told.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(told, c.message);
    EXPECT_EQ(std::filesystem::exists("TELVDLG.DAT"), c.record_there);
  }
}

}  // namespace
}  // namespace orderkit::order
