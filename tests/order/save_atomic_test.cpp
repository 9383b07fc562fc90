// The order save is one step: the record it leaves is byte for byte what
// writing each entry in turn gives, and a program killed at any moment of
// the save leaves the old order or the new one, never a mix, and no copy of
// the card number beside the record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/profile.h"
#include "order/order_fixture.h"
#include "order/order_record.h"
#include "support/file_call_hooks.h"

namespace orderkit::order {
namespace {

using orderkit::testing::FileCallHooks;
using testing::OrderFormTest;

constexpr char kNewCard[] = "4111 1111 1111 1111";
constexpr char kOldCard[] = "5500 0000 0000 0004";

// Records as they may be found before a save: none, empty, and ones whose
// lines each rewrite must keep, move or replace in its own way.
struct Before {
  const char* what;
  bool exists;
  std::string bytes;
};
const Before kRecords[] = {
    {"no record", false, ""},
    {"an empty file", true, ""},
    {"an earlier order", true,
     "[ORDER]\r\n201=Bob\r\n203=Old\r\n1213=5500 0000 0000 0004\r\n1256=MasterCard\r\n"
     "[System]\r\nOrderDate=3/7/96\r\nVersion=0.9\r\n"},
    {"lines of every kind", true,
     "before any header\r\n[order]\r\n999=kept\r\n2010=prefix of no key\r\n\r\n"
     "[System] \r\nVersion=stays in the wrong header\r\n[PRODUCT]\r\nPrice=$1\r\n"
     "[ORDER]\r\n201=second section, never reached\r\n\r\n"},
    {"LF and CR line ends and no last line end", true,
     "[ORDER]\n203=lf\n[Product]\rShipping=cr\r\n1213=5500 0000 0000 0004\r"},
};

class SaveAtomicTest : public OrderFormTest {
 protected:
  void SetUp() override {
    OrderFormTest::SetUp();
    Put("TELVANE.INI", "[Product]\r\nProduct=Ostrel Pro\r\nPrice=$19\r\n");
  }
  orderkit::testing::ScopedFileCallHooks file_hooks_;

  // What the save writes, entry by entry, in its order.
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> Entries() {
    std::vector<Entry> out;
    for (int i = 0; i < 16; ++i) out.push_back({"Order", Field(i).Tag(), Field(i).Text()});
    out.push_back({"ORDER", CardType().Tag(), CardType().Text()});
    out.push_back({"System", "Version", "1.0"});
    for (const char* key : {"Product", "Price", "Shipping"}) {
      std::string value;
      ReadProfile("Product", key,
                  key == std::string("Product") ? "Ostrel AntiVirus for DOS and Windows"
                  : key == std::string("Price") ? "$49.95"
                                                : "$9.95",
                  value, "TELVANE.INI");
      out.push_back({"Product", key, value});
    }
    return out;
  }

  // The record `b` both as the save's own and, in by-entry/, as the one
  // written entry by entry; the order form shown anew and filled in.
  void StartFrom(const Before& b) {
    std::filesystem::remove("TELVDLG.DAT");
    std::filesystem::remove("by-entry/TELVDLG.DAT");
    if (b.exists) {
      Put("TELVDLG.DAT", b.bytes);
      Put("by-entry/TELVDLG.DAT", b.bytes);
    }
    form_->Unload();
    ShowForm();
    FillOrder("Visa");
  }
  // Writes each entry of the form in turn to by-entry/TELVDLG.DAT.
  void WriteEachEntryByHand() {
    for (const Entry& e : Entries()) {
      ASSERT_TRUE(WriteProfile(e.section, e.key, e.value, "by-entry/TELVDLG.DAT"));
    }
  }

  // The files of the folder other than the record and the settings that
  // hold a card number.
  static std::vector<std::string> StrayCardCopies() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name == "TELVDLG.DAT" || name == "TELVANE.INI") continue;
      const std::string bytes = e.is_regular_file() ? Get(name) : "";
      if (bytes.find(kNewCard) != std::string::npos || bytes.find(kOldCard) != std::string::npos)
        out.push_back(name);
      else if (name.find("TELVDLG") != std::string::npos || name == "temp.tmp")
        out.push_back(name + " (empty)");
    }
    return out;
  }
};

TEST_F(SaveAtomicTest, RecordIsWhatWritingEachEntryInTurnGives) {
  std::filesystem::create_directory("by-entry");
  for (const Before& b : kRecords) {
    SCOPED_TRACE(b.what);
    StartFrom(b);
    Field(4).SetText("");  // an empty value too
    ASSERT_NO_FATAL_FAILURE(WriteEachEntryByHand());
    ASSERT_TRUE(SaveOrder(*form_, settings_.product));
    EXPECT_EQ(Get("TELVDLG.DAT"), Get("by-entry/TELVDLG.DAT"));
    struct stat st {};
    ASSERT_EQ(::stat("TELVDLG.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(StrayCardCopies().empty());
  }
}

// The save is killed at each flush to disk it makes, in turn (a flush is
// where a save spends its time, so that is where a kill lands).
TEST_F(SaveAtomicTest, KilledAtAnyFlushLeavesTheOldOrderOrTheNew) {
  const std::string old_record = kRecords[2].bytes;
  // One save without a kill: what the new record is and how many flushes
  // a save makes.
  Put("TELVDLG.DAT", old_record);
  ShowForm();
  FillOrder("Visa");
  const int before = FileCallHooks::fsync_calls;
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  const int flushes = FileCallHooks::fsync_calls - before;
  const std::string new_record = Get("TELVDLG.DAT");
  std::cout << "[ figures  ] one order save: " << flushes << " fsync calls\n";
  RecordProperty("fsyncs_per_save", flushes);
  ASSERT_GT(flushes, 0);

  for (int kill_at = 0; kill_at < flushes; ++kill_at) {
    SCOPED_TRACE("killed at flush " + std::to_string(kill_at + 1) + " of " +
                 std::to_string(flushes));
    Put("TELVDLG.DAT", old_record);
    ::chmod("TELVDLG.DAT", 0600);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int start = FileCallHooks::fsync_calls;
      FileCallHooks::before_fsync = [&](int, int calls_before) {
        if (calls_before - start == kill_at) ::raise(SIGKILL);
      };
      [[maybe_unused]] const platform::Outcome w = SaveOrder(*form_, settings_.product);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
    const std::string got = Get("TELVDLG.DAT");
    EXPECT_TRUE(got == old_record || got == new_record) << "a mixed record:\n" << got;
    EXPECT_EQ(StrayCardCopies(), std::vector<std::string>{});
  }
}

// Order stores the order and its date in one rewrite: the record is what
// the save followed by a write of the date gave, and it takes the flushes
// of one save, not two.
TEST_F(SaveAtomicTest, OrderAndItsDateAreOneRewriteOfTheRecord) {
  std::filesystem::create_directory("by-entry");
  // How many flushes one rewrite of the record makes.
  ShowForm();
  FillOrder("Visa");
  int before = FileCallHooks::fsync_calls;
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  const int one_rewrite = FileCallHooks::fsync_calls - before;
  ASSERT_GT(one_rewrite, 0);

  for (const Before& b : kRecords) {
    SCOPED_TRACE(b.what);
    StartFrom(b);
    ASSERT_NO_FATAL_FAILURE(WriteEachEntryByHand());
    ASSERT_TRUE(WriteProfile("System", "OrderDate", "12/23/26", "by-entry/TELVDLG.DAT"));
    before = FileCallHooks::fsync_calls;
    Press("IDOK");
    ASSERT_EQ(state_.OrderSaved, 1);
    state_.OrderSaved = 0;
    EXPECT_EQ(FileCallHooks::fsync_calls - before, one_rewrite);
    EXPECT_EQ(Get("TELVDLG.DAT"), Get("by-entry/TELVDLG.DAT"));
  }
}

}  // namespace
}  // namespace orderkit::order
