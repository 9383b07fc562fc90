/*
 * Checks how the form's entries reach the record file TELVDLG.DAT and come back from it. Saving is
 * tried byte for byte, over an older record, through a symbolic link and with product data from
 * the settings; loading goes through ShowForm, which reads a record put into the working directory
 * beforehand. A record therefore has to be in place before the form is shown, and the form has to
 * be unloaded before it will read a changed one.
 */
#include "order/order_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "forms/runtime/keys.h"
#include "order/order_fixture.h"

namespace orderkit::order {
namespace {

using testing::OrderFormTest;

// What a first save of FillOrder's Visa order writes, byte for byte.
const std::string kVisaRecord =
    "[ORDER]\r\n"
    "201=Ann\r\n"
    "202=Q\r\n"
    "203=Lee\r\n"
    "204=Lee & Co\r\n"
    "213=1 Main St\r\n"
    "214=Suite 4\r\n"
    "215=Springfield\r\n"
    "216=IL\r\n"
    "217=62701\r\n"
    "218=USA\r\n"
    "222=(217)555-0100\r\n"
    "223=555-0199\r\n"
    "224=42\r\n"
    "1213=4111 1111 1111 1111\r\n"
    "1214=06\r\n"
    "1215=2029\r\n"
    "1256=Visa\r\n"
    "\r\r\n"
    "[SYSTEM]\r\n"
    "Version=1.0\r\n"
    "\r\r\n"
    "[PRODUCT]\r\n"
    "Product=Ostrel AntiVirus for DOS and Windows\r\n"
    "Price=$49.95\r\n"
    "Shipping=$9.95\r\n";

TEST_F(OrderFormTest, SaveWritesTheWholeRecordAndOnlyTheOwnerMayReadIt) {
  ShowForm();
  FillOrder("Visa");
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  EXPECT_EQ(Get("TELVDLG.DAT"), kVisaRecord);
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));
  struct stat st {};
  ASSERT_EQ(stat("TELVDLG.DAT", &st), 0);
  // The mask strips the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Saving again replaces each key in its place.
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  EXPECT_EQ(Get("TELVDLG.DAT"), kVisaRecord);
  ASSERT_EQ(stat("TELVDLG.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OrderFormTest, SaveTakesAwayOthersPermissionsOnAnOldRecord) {
  Put("telvdlg.dat", "[ORDER]\r\n201=Old\r\n");
  // 0664 lets group and others read, which the save must take away; a file that was private
  // already would prove nothing.
  ASSERT_EQ(chmod("telvdlg.dat", 0664), 0);
  ShowForm();
  FillOrder();
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  struct stat st {};
  ASSERT_EQ(stat("telvdlg.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Get("telvdlg.dat").find("201=Ann\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));  // the file found was rewritten
}

// A record that is a link to some other file: the save changes neither
// that file nor its mode, and the order ends up in a private file of its own.
TEST_F(OrderFormTest, SaveNeverChangesTheFileARecordLinksTo) {
  Put("mine.txt", "[ORDER]\r\n201=Old\r\n");
  ASSERT_EQ(chmod("mine.txt", 0644), 0);
  ASSERT_EQ(symlink("mine.txt", "TELVDLG.DAT"), 0);
  ShowForm();
  FillOrder();
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  struct stat st {};
  ASSERT_EQ(stat("mine.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Get("mine.txt"), "[ORDER]\r\n201=Old\r\n");
  // lstat looks at the name itself. stat would follow a link and report a regular file even if
  // TELVDLG.DAT were still one.
  ASSERT_EQ(lstat("TELVDLG.DAT", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Get("TELVDLG.DAT").find("1213=4111 1111 1111 1111\r\n"), std::string::npos);
}

// Known keys are rewritten where they stand, unknown ones stay, and new ones go to the end of
// their section: 202 lands behind 999. The section is found whatever its case, and [System] keeps
// its spelling.
TEST_F(OrderFormTest, SaveKeepsOtherKeysAndTheOrderDate) {
  Put("TELVDLG.DAT",
      "[ORDER]\r\n201=Old\r\n999=kept\r\n[System]\r\nOrderDate=3/7/96\r\nVersion=0.9\r\n");
  ShowForm();
  ASSERT_EQ(Field(0).Text(), "Old");
  FillOrder("Visa");
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  const std::string file = Get("TELVDLG.DAT");
  EXPECT_EQ(file.rfind("[ORDER]\r\n201=Ann\r\n999=kept\r\n202=Q\r\n", 0), 0u) << file;
  EXPECT_NE(file.find("[System]\r\nOrderDate=3/7/96\r\nVersion=1.0\r\n"), std::string::npos)
      << file;
}

// Order stores the day of the run's clock with the order; a confirmed
// Cancel stores the fields but no date.
TEST_F(OrderFormTest, OrderStoresTheDateOfTheClockAndCancelNone) {
  rig_->clock.SetDateTime({2027, 3, 7, 23, 59, 0, 0});
  ShowForm();
  FillOrder("Visa");
  Press("IDOK");
  ASSERT_EQ(state_.OrderSaved, 1);
  // Where a write of the date after the save put it: at the end of section
  // SYSTEM, after the line that holds a lone carriage return.
  const size_t product = kVisaRecord.find("[PRODUCT]");
  EXPECT_EQ(Get("TELVDLG.DAT"),
            kVisaRecord.substr(0, product) + "OrderDate=3/7/27\r\n" + kVisaRecord.substr(product));

  // Without the removal the date stored by Order would still be in the file, and the Cancel half
  // could not tell who wrote it. Unload makes the next Show load the form again.
  std::filesystem::remove("TELVDLG.DAT");
  form_->Unload();
  ShowForm();
  Press("IDCANCEL", {forms::kKeyEnter});
  ASSERT_EQ(state_.CancelRequested, kTrue);
  const std::string file = Get("TELVDLG.DAT");
  EXPECT_NE(file.find("[SYSTEM]\r\nVersion=1.0\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("OrderDate"), std::string::npos) << file;
}

// Month and day lose their leading zero but the year keeps two digits, so 2000 gives 00.
TEST(OrderDate, HasNoLeadingZeros) {
  EXPECT_EQ(OrderDateText({1996, 3, 7}), "3/7/96");
  EXPECT_EQ(OrderDateText({2026, 12, 23}), "12/23/26");
  EXPECT_EQ(OrderDateText({2000, 1, 1}), "1/1/00");
}

// SaveOrder doesn't check required entries; blank fields are written as keys with nothing after
// the equals sign.
TEST_F(OrderFormTest, EmptyFormStoresEveryKeyEmpty) {
  ShowForm();
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  EXPECT_EQ(Get("TELVDLG.DAT"),
            "[ORDER]\r\n201=\r\n202=\r\n203=\r\n204=\r\n213=\r\n214=\r\n215=\r\n216=\r\n"
            "217=\r\n218=\r\n222=\r\n223=\r\n224=\r\n1213=\r\n1214=\r\n1215=\r\n1256=\r\n"
            "\r\r\n[SYSTEM]\r\nVersion=1.0\r\n"
            "\r\r\n[PRODUCT]\r\nProduct=Ostrel AntiVirus for DOS and Windows\r\n"
            "Price=$49.95\r\nShipping=$9.95\r\n");
}

// An empty Shipping stays empty instead of falling back to $9.95, and the space after $1 survives.
// The record lists the keys in its own order, with Price ahead of Shipping.
TEST_F(OrderFormTest, ProductKeysAreCopiedFromTheSettings) {
  Put("TELVANE.INI", "[product]\r\nProduct=Ostrel Pro\r\nShipping=\r\nPrice=$1 \r\n");
  ShowForm();
  ASSERT_TRUE(SaveOrder(*form_, settings_.product));
  const std::string file = Get("TELVDLG.DAT");
  EXPECT_NE(file.find("[PRODUCT]\r\nProduct=Ostrel Pro\r\nPrice=$1 \r\nShipping=\r\n"),
            std::string::npos)
      << file;
}

TEST_F(OrderFormTest, LoadNeverBringsBackTheCardNumber) {
  Put("telvdlg.dat",
      "[Order]\r\n201=Ann\r\n216=NY\r\n1213=4111111111111111\r\n1214=06\r\n1256=visa \r\n");
  ShowForm();
  EXPECT_EQ(Field(0).Text(), "Ann");
  EXPECT_EQ(Field(7).Text(), "NY");
  EXPECT_EQ(Field(14).Text(), "06");
  // The number is in the file, so an empty field here shows that the load leaves it out, not that
  // there was nothing to read.
  EXPECT_EQ(Field(13).Text(), "");
  EXPECT_EQ(Field(2).Text(), "");
  EXPECT_EQ(CardType().ListIndex(), 2);
  EXPECT_EQ(CardType().Text(), "Visa");
}

struct StoredTypeCase {
  const char* stored;
  int index;
};

// Case and trailing spaces don't matter, a leading space does: "visa " chooses entry 2, " Visa"
// none.
TEST_F(OrderFormTest, StoredCardTypeChoosesTheEntryItNames) {
  const StoredTypeCase cases[] = {
      {"Visa", 2},   {"visa ", 2},   {"MASTERCARD", 1}, {"american express   ", 0},
      {" Visa", -1}, {"Diners", -1}, {"", -1},
  };
  for (const StoredTypeCase& c : cases) {
    Put("TELVDLG.DAT", std::string("[ORDER]\r\n1256=") + c.stored + "\r\n");
    // The form reads the record when it loads, so it has to be unloaded before the changed file is
    // seen.
    form_->Unload();
    ShowForm();
    EXPECT_EQ(CardType().ListIndex(), c.index) << "stored \"" << c.stored << "\"";
  }
}

TEST_F(OrderFormTest, NoRecordLeavesTheFormEmpty) {
  ShowForm();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Field(i).Text(), "") << i;
  EXPECT_EQ(CardType().ListIndex(), -1);
  // Showing the form must not create a record.
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
}

}  // namespace
}  // namespace orderkit::order
