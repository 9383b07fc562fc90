#include "platform/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/spool_job.h"
#include "support/temp_dir.h"

namespace orderkit::platform {
namespace {

// A "Name:   N kB" line of /proc/self/status, in kB; -1 when missing.
long StatusKb(const std::string& name) {
  const std::string status = orderkit::testing::ReadFile("/proc/self/status");
  const size_t at = status.find(name);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + name.size()));
}

class PrinterTest : public orderkit::testing::TempDirTest {
 protected:
  // Printer numbers 1 to 3 map to whatever the test puts in `ports_`.
  const PrinterPortMap& Ports() {
    table_ = {};
    for (const auto& [n, setting] : ports_) table_.at(static_cast<size_t>(n - 1)) = setting;
    return table_;
  }
  static bool WriteWhole(PrinterOutput& out, std::string_view bytes) {
    size_t done = 0;
    return out.Write(bytes, done) && done == bytes.size();
  }
  // Puts a stand-in `lp` first on PATH: it records its arguments and the
  // job it reads, and exits with the status in file "lp.status" (0 if none),
  // saying why on its standard error.
  void InstallStubSpooler() {
    std::filesystem::create_directory("bin");
    Put("bin/lp",
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")/..\n"
        "n=$(ls \"$dir\" | grep -c '^job')\n"
        "printf '%s\\n' \"$@\" > \"$dir/args$n\"\n"
        "cat > \"$dir/job$n\"\n"
        "[ -f \"$dir/lp.status\" ] || exit 0\n"
        "echo 'lp: Error - The printer or class does not exist.' >&2\n"
        "exit $(cat \"$dir/lp.status\")\n");
    chmod("bin/lp", 0755);
    // The scheduler is there: a refusal is the queue's.
    Put("bin/lpstat", "#!/bin/sh\necho scheduler is running\n");
    chmod("bin/lpstat", 0755);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  // What closing a job gave.
  struct SpoolClose {
    bool closed = false;
    int error = 0;
    std::string reason;
  };
  // Writes a job to LPT1, a spool port, and closes it with PATH set to
  // `path` meanwhile.
  void CloseSpoolJobWithPath(const std::string& path, SpoolClose& got) {
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", path.c_str(), 1);
    ports_[1] = "spool:q";
    PrinterOutput out(Ports());
    out.SetTarget("LPT1:");
    ASSERT_TRUE(WriteWhole(out, "job"));
    const Outcome closed = out.Close();
    got.closed = closed.ok();
    got.error = closed.error;
    got.reason = closed.text;
    setenv("PATH", old.c_str(), 1);
  }
  void TearDown() override {
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    TempDirTest::TearDown();
  }
  std::map<int, std::string> ports_;
  PrinterPortMap table_;
  std::string old_path_;
};

TEST(PrinterPortNumber, OnlyTheThreePortNamesAreDevices) {
  const std::pair<const char*, int> cases[] = {
      {"LPT1:", 1}, {"LPT2:", 2}, {"LPT3:", 3},  {"lpt1:", 0}, {"LPT4:", 0},
      {"LPT1", 0},  {"COM1:", 0}, {"LPT1: ", 0}, {"", 0},      {"order.txt", 0},
  };
  for (const auto& [target, port] : cases) EXPECT_EQ(PrinterPortNumber(target), port) << target;
}

TEST_F(PrinterTest, FileTargetAppendsAndIsCreatedOwnerOnly) {
  PrinterOutput out(Ports());
  out.SetTarget("new.txt");
  ASSERT_TRUE(WriteWhole(out, "one\r\n"));
  ASSERT_TRUE(out.Close());
  struct stat st;
  ASSERT_EQ(stat("new.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Put("Old.Txt", "kept\r\n");
  out.SetTarget("OLD.TXT");  // names compare without regard to case
  ASSERT_TRUE(WriteWhole(out, "added\r\n"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(Get("Old.Txt"), "kept\r\nadded\r\n");
  EXPECT_FALSE(std::filesystem::exists("OLD.TXT"));
}

TEST_F(PrinterTest, PortIsWrittenFromTheStartAndNeverCreated) {
  Put("lp-device", "previous job");
  ports_[2] = (dir_ / "lp-device").string();
  ports_[3] = (dir_ / "no-such-device").string();
  PrinterOutput out(Ports());
  out.SetTarget("LPT2:");
  ASSERT_TRUE(WriteWhole(out, "page"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(Get("lp-device"), "page");

  out.SetTarget("LPT3:");
  size_t done = 0;
  {
    const Outcome wrote = out.Write("page", done);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(wrote.error, ENOENT);
  }
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(std::filesystem::exists("no-such-device"));

  out.SetTarget("LPT1:");  // no setting at all
  {
    const Outcome wrote = out.Write("page", done);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(wrote.error, ENOENT);
  }
}

TEST_F(PrinterTest, FullDeviceFailsWithItsErrnoEveryTime) {
  ports_[1] = "/dev/full";
  PrinterOutput out(Ports());
  out.SetTarget("LPT1:");
  for (int attempt = 0; attempt < 2; ++attempt) {
    size_t done = 0;
    {
      const Outcome wrote = out.Write("line\r\n", done);
      EXPECT_FALSE(wrote);
      EXPECT_EQ(wrote.error, ENOSPC);
    }
    EXPECT_EQ(done, 0u);
  }
}

// A printer that stops taking data: a FIFO whose reader does not read.
// The write times out part-way; once the reader drains it, writing again
// sends only the rest, so the far end sees every byte exactly once.
TEST_F(PrinterTest, StalledDeviceTimesOutAndRetryGoesOnWithTheRest) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ports_[1] = (dir_ / "fifo").string();
  PrinterOutput out(Ports(), /*device_timeout_ms=*/0);
  out.SetTarget("LPT1:");
  std::string job;
  for (int i = 0; job.size() < 300000; ++i) job += "line " + std::to_string(i) + "\r\n";

  std::string received;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) received.append(buf, n);
  };
  size_t done = 0;
  int failures = 0;
  for (Outcome wrote = out.Write(job, done); !wrote; wrote = out.Write(job, done)) {
    ASSERT_EQ(wrote.error, ETIMEDOUT);
    ASSERT_LT(done, job.size());
    ++failures;
    drain();
  }
  ASSERT_TRUE(out.Close());
  drain();
  close(reader);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(received, job);
}

// Stands in for the event loop: each wait moves the manual clock to its
// deadline and runs what the test asks for.
class FakePump final : public EventPump {
 public:
  explicit FakePump(ManualClock& clock) : clock_(clock) {}
  void DoEvents() override {}
  void WaitEvents(int64_t deadline_ms) override {
    ++waits;
    clock_.AdvanceTo(deadline_ms);
    if (on_wait) on_wait();
  }
  int waits = 0;
  std::function<void()> on_wait;

 private:
  ManualClock& clock_;
};

// While the device takes nothing, events keep running and the time-out
// counts on the program's clock, not the wall clock.
TEST_F(PrinterTest, StalledDeviceLetsEventsRunUntilItsTimeOut) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ports_[2] = (dir_ / "fifo").string();
  ManualClock clock;
  FakePump pump(clock);
  PrinterOutput out(Ports());  // the default time-out
  out.SetWaiter(&pump, &clock);
  out.SetTarget("LPT2:");
  const std::string job(1 << 20, 'x');  // far more than a pipe holds
  const int64_t start = clock.MonotonicMs();
  size_t done = 0;
  {
    const Outcome wrote = out.Write(job, done);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(wrote.error, ETIMEDOUT);
  }
  EXPECT_EQ(clock.MonotonicMs() - start, kDefaultDeviceTimeoutMs);
  EXPECT_GE(pump.waits, 10);  // the loop ran all along, in slices

  // The printer comes back during a wait: the write goes on and completes.
  std::string received;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) received.append(buf, n);
  };
  pump.on_wait = drain;
  const int waits_before = pump.waits;
  EXPECT_TRUE(out.Write(job, done));
  EXPECT_GT(pump.waits, waits_before);
  ASSERT_TRUE(out.Close());
  drain();
  close(reader);
  EXPECT_EQ(received.size(), job.size());
}

TEST_F(PrinterTest, SpoolerGetsTheWholeJobAtCloseRawWithItsQueueAndTitle) {
  InstallStubSpooler();
  ports_[1] = "spool:office-laser";
  ports_[2] = "spool:";
  PrinterOutput out(Ports());
  out.SetJobTitle("Order; $(rm -rf .) *");
  out.SetTarget("LPT1:");
  ASSERT_TRUE(WriteWhole(out, "a\r\n"));
  ASSERT_TRUE(WriteWhole(out, "b\r\n\f"));
  EXPECT_FALSE(std::filesystem::exists("job0"));  // nothing goes out before the end
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(Get("job0"), "a\r\nb\r\n\f");
  // The title is one argument, nothing in it interpreted.
  EXPECT_EQ(Get("args0"), "-d\noffice-laser\n-t\nOrder; $(rm -rf .) *\n-o\nraw\n");

  out.SetJobTitle("");
  out.SetTarget("LPT2:");
  ASSERT_TRUE(WriteWhole(out, "x"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(Get("job1"), "x");
  EXPECT_EQ(Get("args1"), "-o\nraw\n");  // the default queue, no title
}

// A queue name from the settings that lp could read as an option, or that
// CUPS would not take, never reaches lp.
TEST_F(PrinterTest, QueueNamesOutsideWhatCupsAllowsAreRefusedBeforeLpRuns) {
  InstallStubSpooler();
  const std::pair<std::string, bool> cases[] = {
      {"q", true},
      {"Office_2.lab-1", true},
      {"q@printhost", true},
      {"q/duplex", true},
      {"office laser", false},
      {"-hevil.example:631", false},
      {"-d", false},
      {".hidden", false},
      {"q\"x", false},
      {"q;true", false},
      {"q\tx", false},
      {std::string(128, 'q'), false},
      {std::string(127, 'q'), true},
  };
  int runs = 0;
  for (const auto& [queue, valid] : cases) {
    EXPECT_EQ(ValidSpoolQueue(queue), valid) << queue;
    ports_[1] = "spool:" + queue;
    PrinterOutput out(Ports());
    out.SetTarget("LPT1:");
    size_t done = 0;
    Outcome printed = out.Write("job", done);
    if (printed) printed = out.Close();
    EXPECT_EQ(printed.ok(), valid) << queue;
    if (valid) {
      EXPECT_EQ(Get("args" + std::to_string(runs++)), "-d\n" + queue + "\n-o\nraw\n") << queue;
    } else {
      EXPECT_EQ(printed.error, EINVAL) << queue;
      EXPECT_NE(printed.text.find("print queue name"), std::string::npos) << printed.text;
    }
  }
  // lp ran once for each valid name and never for another.
  EXPECT_FALSE(std::filesystem::exists("job" + std::to_string(runs)));
}

TEST_F(PrinterTest, SpoolerRefusalIsAnErrorAndCloseRetriesTheWholeJob) {
  InstallStubSpooler();
  Put("lp.status", "1");
  ports_[3] = "spool:q";
  PrinterOutput out(Ports());
  out.SetTarget("LPT3:");
  ASSERT_TRUE(WriteWhole(out, "job"));
  const Outcome refused = out.Close();
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, EIO);
  EXPECT_EQ(refused.text, "lp: Error - The printer or class does not exist.");
  std::filesystem::remove("lp.status");
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(Get("job1"), "job");
  EXPECT_FALSE(out.is_open());
}

// What lp says when it takes a job names the job; anything else, or an id
// that could carry more than a queue's name and a number, names none.
TEST(SpoolJobId, IsTakenFromLpsAnswerOnlyWhenItIsAQueueAndANumber) {
  const std::pair<std::string, std::string> cases[] = {
      {"request id is office-12 (1 file(s))\n", "office-12"},
      {"request id is orderkit-raw-1 (0 file(s))\n", "orderkit-raw-1"},
      {"lp: warning\nrequest id is q@host-7 (1 file(s))\n", "q@host-7"},
      {"request id is office-12\r\n", "office-12"},
      {"", ""},
      {"request id is \n", ""},
      {"request id is office (1 file(s))\n", ""},
      {"request id is office- (1 file(s))\n", ""},
      {"request id is office-1x (1 file(s))\n", ""},
      {"request id is -d-3 (1 file(s))\n", ""},
      {"request id is \x1b[2J-3 (1 file(s))\n", ""},
      {"request id is q-12345678901 (1 file(s))\n", ""},
  };
  for (const auto& [said, id] : cases) EXPECT_EQ(SpoolJobId(said), id) << said;
}

TEST_F(PrinterTest, SpoolerTakingAJobGivesItsIdAndANewJobForgetsTheOld) {
  InstallStubSpooler();
  std::filesystem::remove("bin/lp");
  Put("bin/lp", "#!/bin/sh\ncat >/dev/null\necho \"request id is office-$(cat n) (1 file(s))\"\n");
  chmod("bin/lp", 0755);
  ports_[1] = "spool:office";
  ports_[2] = (dir_ / "lpt2").string();
  Put("lpt2", "");
  PrinterOutput out(Ports());
  out.SetTarget("LPT1:");
  Put("n", "12");
  ASSERT_TRUE(WriteWhole(out, "job"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(out.spool_job_id(), "office-12");
  out.SetTarget("LPT2:");  // a device: no spooler, no id
  ASSERT_TRUE(WriteWhole(out, "job"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(out.spool_job_id(), "");
}

// A spooler that floods its standard error (and output) for as long as it
// runs: the program keeps only the start of it, the spooler is never held
// up by a full pipe, and the first line is still the reason shown.
TEST_F(PrinterTest, FloodingSpoolerCostsNoMemoryAndItsFirstLineIsTheReason) {
  std::filesystem::create_directory("bin");
  // 160 MB on each stream, then the size of what its streams retained.
  Put("bin/lp",
      "#!/bin/sh\n"
      "dir=$(dirname \"$0\")/..\n"
      "echo 'lp: flooded first line' >&2\n"
      "yes 'noise noise noise noise noise noise noise' | head -c 160000000 >&2\n"
      "yes 'output output output output output output' | head -c 160000000\n"
      "stat -L -c %s /proc/$$/fd/1 /proc/$$/fd/2 > \"$dir/kept\"\n"
      "exit 1\n");
  chmod("bin/lp", 0755);
  Put("bin/lpstat", "#!/bin/sh\necho scheduler is running\n");
  chmod("bin/lpstat", 0755);
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);

  ports_[1] = "spool:q";
  PrinterOutput out(Ports(), /*device_timeout_ms=*/120000);
  out.SetTarget("LPT1:");
  ASSERT_TRUE(WriteWhole(out, "job"));
  const long rss_before = StatusKb("VmRSS:");
  ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5");  // the peak starts from now
  const Outcome refused = out.Close();
  EXPECT_FALSE(refused);
  const long peak_growth = StatusKb("VmHWM:") - rss_before;
  EXPECT_EQ(refused.error, EIO);
  EXPECT_EQ(refused.text, "lp: flooded first line");
  // lp wrote everything (it was not stopped by a full pipe or the time-out)
  // and its streams held nothing of it.
  EXPECT_EQ(Get("kept"), "0\n0\n");
  EXPECT_LT(peak_growth, 16 * 1024) << "kB";
}

TEST_F(PrinterTest, MissingSpoolerReportsNotFound) {
  std::filesystem::create_directory("empty");
  SpoolClose got;
  ASSERT_NO_FATAL_FAILURE(CloseSpoolJobWithPath((dir_ / "empty").string(), got));
  EXPECT_FALSE(got.closed);
  EXPECT_EQ(got.error, ENOENT);
  EXPECT_NE(got.reason.find("cups-client"), std::string::npos) << got.reason;
}

// lp in the current folder, or in a relative PATH entry, is not run: a
// file planted in the order's folder must not become the spooler.
TEST_F(PrinterTest, LpIsNeverTakenFromARelativePathEntry) {
  std::filesystem::create_directory("bin");
  Put("bin/lp", "#!/bin/sh\ntouch ran\n");
  chmod("bin/lp", 0755);
  Put("lp", "#!/bin/sh\ntouch ran\n");
  chmod("lp", 0755);
  std::filesystem::create_directory("empty");
  SpoolClose got;
  ASSERT_NO_FATAL_FAILURE(CloseSpoolJobWithPath(":bin:.:" + (dir_ / "empty").string(), got));
  EXPECT_FALSE(got.closed);
  EXPECT_EQ(got.error, ENOENT);
  EXPECT_FALSE(std::filesystem::exists("ran"));
}

TEST_F(PrinterTest, AbandonPrintsNothingAndNewTargetEndsTheOldOutput) {
  InstallStubSpooler();
  ports_[1] = "spool:q";
  PrinterOutput out(Ports());
  out.SetTarget("LPT1:");
  ASSERT_TRUE(WriteWhole(out, "half a job"));
  out.Abandon();
  EXPECT_FALSE(out.is_open());
  ASSERT_TRUE(out.Close());
  EXPECT_FALSE(std::filesystem::exists("job0"));

  ASSERT_TRUE(WriteWhole(out, "whole job"));
  out.SetTarget("file.txt");
  EXPECT_EQ(Get("job0"), "whole job");
  ASSERT_TRUE(WriteWhole(out, "to the file"));
  out.SetTarget("LPT1:");
  EXPECT_EQ(Get("file.txt"), "to the file");
}

}  // namespace
}  // namespace orderkit::platform
