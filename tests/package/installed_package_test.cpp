// The Debian package as a user gets it: built by cpack, unpacked with
// dpkg -x into a scratch folder and run from there. The demo folder is set
// up by the very lines that orderkit(1) shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/temp_dir.h"

namespace orderkit::e2e {
namespace {

const char kDocDir[] = "/usr/share/doc/orderkit";

// Runs a shell command; its standard output and error, and its status.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The lines between two markers of a manual page's source, with the roff
// escapes for "-" and "\" undone.
std::vector<std::string> MarkedLines(const std::string& page, const std::string& begin,
                                     const std::string& end) {
  std::vector<std::string> lines;
  const size_t from = page.find(begin);
  const size_t to = page.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return lines;
  size_t at = page.find('\n', from) + 1;
  while (at < to) {
    const size_t eol = page.find('\n', at);
    std::string line = page.substr(at, eol - at);
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e')) {
        plain += line[i + 1] == '-' ? '-' : '\\';
        ++i;
      } else {
        plain += line[i];
      }
    }
    lines.push_back(plain);
    at = eol + 1;
  }
  return lines;
}

std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

class InstalledPackage : public ::testing::Test {
 protected:
  // One package for every test of the program: cpack into a scratch folder
  // (never the build tree's own package folder), then dpkg -x.
  static void SetUpTestSuite() {
    const std::string scratch = orderkit::testing::MakeTempDir("orderkit-package");
    if (scratch.empty()) return;
    scratch_ = scratch;
    int status = 0;
    log_ = Shell(ShellQuote(ORDERKIT_CPACK) + " -G DEB --config " +
                     ShellQuote((kBinaryDir / "CPackConfig.cmake").string()) + " -B " +
                     ShellQuote((scratch_ / "out").string()),
                 &status);
    if (status != 0) return;
    for (const auto& entry : fs::directory_iterator(scratch_ / "out")) {
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    }
    if (deb_.empty()) return;
    root_ = scratch_ / "root";
    log_ +=
        Shell("dpkg -x " + ShellQuote(deb_.string()) + " " + ShellQuote(root_.string()), &status);
    if (status != 0) deb_.clear();
  }
  static void TearDownTestSuite() {
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  void SetUp() override { ASSERT_FALSE(deb_.empty()) << "no package was built:\n" << log_; }
  void TearDown() override {
    // The simulator is no child of ours (its shell has ended): signal it and
    // wait until it is gone, so that it has removed its link.
    if (sim_pid_ > 0 && kill(sim_pid_, SIGTERM) == 0) {
      for (int i = 0; i < 200 && kill(sim_pid_, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  static std::string Field(const std::string& name) {
    std::string value = Shell("dpkg-deb -f " + ShellQuote(deb_.string()) + " " + name);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // PATH with the unpacked programs first.
  static std::string UnpackedPath() {
    const char* path = std::getenv("PATH");
    return (root_ / "usr/bin").string() + ":" + (path ? path : "/usr/bin:/bin");
  }

  static inline fs::path scratch_, deb_, root_;
  static inline std::string log_;
  pid_t sim_pid_ = 0;
};

TEST_F(InstalledPackage, HoldsTheProgramsTheirManualPagesTheExamplesAndTheDocuments) {
  enum Kind { kProgram, kLinkToOrderkit, kLinkToOrderkitPage, kGzip, kExample, kText };
  const struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"usr/bin/orderkit", kProgram},
      {"usr/bin/ORDERKIT", kLinkToOrderkit},
      {"usr/bin/orderkit-modemsim", kProgram},
      {"usr/share/man/man1/orderkit.1.gz", kGzip},
      {"usr/share/man/man1/ORDERKIT.1.gz", kLinkToOrderkitPage},
      {"usr/share/man/man1/orderkit-modemsim.1.gz", kGzip},
      {"usr/share/doc/orderkit/changelog.gz", kGzip},
      {"usr/share/doc/orderkit/copyright", kText},
      {"usr/share/doc/orderkit/README.md", kText},
      {"usr/share/doc/orderkit/examples/TELVANE.INI", kExample},
      {"usr/share/doc/orderkit/examples/SLIDE.INF", kExample},
      {"usr/share/doc/orderkit/examples/ordprint.ctl", kExample},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path p = root_ / c.path;
    const auto link = fs::symlink_status(p);
    switch (c.kind) {
      case kProgram:
        ASSERT_TRUE(fs::is_regular_file(link));
        EXPECT_EQ(access(p.c_str(), X_OK), 0);
        EXPECT_EQ(Slurp(p).substr(0, 4),
                  "\x7f"
                  "ELF");
        break;
      case kLinkToOrderkit:
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(p), "orderkit");
        break;
      case kLinkToOrderkitPage:
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(p), "orderkit.1.gz");
        break;
      case kGzip: {
        ASSERT_TRUE(fs::is_regular_file(link));
        const std::string gz = Slurp(p);
        ASSERT_GE(gz.size(), 10u);
        EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(gz[3] & 0x08, 0) << "a file name is stored (gzip without -n)";
        EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "a time is stored (gzip without -n)";
        EXPECT_EQ(gz[8], 2) << "not packed with the best compression (-9)";
        int status = -1;
        const std::string text = Shell("gzip -dc " + ShellQuote(p.string()), &status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_FALSE(text.empty());
        break;
      }
      case kExample:
        ASSERT_TRUE(fs::is_regular_file(link));
        EXPECT_EQ(Slurp(p), Slurp(kSourceDir / "demo" / p.filename()));
        break;
      case kText:
        ASSERT_TRUE(fs::is_regular_file(link));
        EXPECT_FALSE(Slurp(p).empty());
        break;
    }
    if (c.kind != kLinkToOrderkit && c.kind != kLinkToOrderkitPage) {
      const auto perms = fs::status(p).permissions();
      EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    }
  }
}

TEST_F(InstalledPackage,
       DependsOnTheLibrariesOfItsProgramsRecommendsLrzszAndTlsSuggestsCupsClient) {
  const std::string depends = Field("Depends");
  // Computed from the programs: the C library and the terminal library.
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw"), std::string::npos) << depends;
  // OpenSSL is loaded only for a TLS port: recommended, not needed.
  EXPECT_EQ(depends.find("libssl"), std::string::npos) << depends;
  EXPECT_EQ(Field("Recommends"), "lrzsz, libssl3");
  EXPECT_EQ(Field("Suggests"), "cups-client");  // lp, for a spool: printer port
  const std::string description = Field("Description");
  EXPECT_NE(description.find("\n"), std::string::npos) << "no long description:\n" << description;
  EXPECT_NE(description.find("modem"), std::string::npos) << description;
}

// A new version without a changelog entry would ship the old entry on top.
TEST_F(InstalledPackage, TheChangelogsLatestEntryIsThePackagesVersion) {
  const std::string changelog =
      Shell("gzip -dc " + ShellQuote((root_ / "usr/share/doc/orderkit/changelog.gz").string()));
  const std::string version = Field("Version");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(changelog.rfind("orderkit (" + version + ") ", 0), 0u) << changelog;
}

TEST_F(InstalledPackage, TheSimulatorsHelpNamesItAsInstalled) {
  int status = -1;
  const std::string help =
      Shell(ShellQuote((root_ / "usr/bin/orderkit-modemsim").string()) + " --help", &status);
  EXPECT_EQ(status, 0) << help;
  EXPECT_EQ(help.rfind("Usage: orderkit-modemsim [options]\n", 0), 0u) << help;
  EXPECT_NE(help.find("\n  orderkit-modemsim --port "), std::string::npos) << help;
}

// What --help lists, orderkit-modemsim(1) documents: every option and every
// scenario word, as the page shows them.
TEST_F(InstalledPackage, TheSimulatorsManualPageHasEveryOptionAndScenarioWordOfItsHelp) {
  const std::string help =
      Shell(ShellQuote((root_ / "usr/bin/orderkit-modemsim").string()) + " --help");
  const std::string page = Shell(
      "LC_ALL=C MANWIDTH=250 man -l " +
      ShellQuote((root_ / "usr/share/man/man1/orderkit-modemsim.1.gz").string()) + " 2>/dev/null");
  ASSERT_NE(page.find("SCENARIOS"), std::string::npos) << page;

  std::vector<std::string> words;
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    words.push_back(it->str());
  // The scenario list: "  word | word  what it does", up to the next empty line.
  const size_t list = help.find("SCENARIO is a comma-separated list");
  ASSERT_NE(list, std::string::npos) << help;
  size_t at = help.find('\n', list) + 1;
  while (at < help.size() && help[at] != '\n') {
    const size_t eol = help.find('\n', at);
    const std::string line = help.substr(at, eol - at);
    at = eol + 1;
    if (line.size() < 3 || line[2] == ' ') continue;  // a continued description
    std::string names = line.substr(2, line.find("  ", 2) - 2);
    for (size_t bar; (bar = names.find(" | ")) != std::string::npos; names.erase(0, bar + 3))
      words.push_back(names.substr(0, bar));
    words.push_back(names);
  }
  ASSERT_NE(std::find(words.begin(), words.end(), "host=accept"), words.end()) << help;
  for (const std::string& word : words)
    EXPECT_NE(page.find(word), std::string::npos)
        << "--help lists " << word << ", the manual page does not";
}

// The unpacked program in a folder without settings: after its box it
// names the folder and the examples folder it was unpacked with.
TEST_F(InstalledPackage, WithoutSettingsTheProgramNamesTheInstalledExamples) {
  const fs::path home = fs::canonical(scratch_) / ("empty-" + std::to_string(getpid()));
  fs::create_directories(home);
  TmuxSession tmux(ShellQuote((root_ / "usr/bin/ORDERKIT").string()), 200, 25, home.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Can't find TELVANE.INI")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
  const std::string line = "orderkit: no TELVANE.INI in " + home.string() +
                           "; sample settings are in " +
                           (fs::canonical(root_) / "usr/share/doc/orderkit/examples").string();
  EXPECT_NE(tmux.ScreenText().find(line), std::string::npos) << line << "\n" << tmux.ScreenText();
}

// `make install PREFIX=...` puts the examples under that prefix, and the
// installed manual page sends the reader there, not to the package's folder.
TEST_F(InstalledPackage, AnInstallUnderAnotherPrefixNamesItsOwnExamplesFolder) {
  const fs::path prefix = scratch_ / "prefix";
  int status = -1;
  const std::string log =
      Shell(ShellQuote(ORDERKIT_CMAKE) + " --install " + ShellQuote(kBinaryDir.string()) +
                " --prefix " + ShellQuote(prefix.string()),
            &status);
  ASSERT_EQ(status, 0) << log;
  const std::string page =
      Shell("gzip -dc " + ShellQuote((prefix / "share/man/man1/orderkit.1.gz").string()));
  const std::string examples = (prefix / "share/doc/orderkit/examples").string();
  EXPECT_EQ(page.find(kDocDir), std::string::npos) << page;
  const std::vector<std::string> lines =
      MarkedLines(page, ".\\\" demo-lines-begin", ".\\\" demo-lines-end");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(examples + "/*") != std::string::npos;
  })) << page;
  for (const char* name : {"TELVANE.INI", "SLIDE.INF", "ordprint.ctl"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(examples) / name)) << name;
}

// The order road from the manual page: its demo lines set up the folder and
// start the unpacked simulator; the unpacked orderkit sends a stored order
// in a service run, and the host receives it unchanged.
TEST_F(InstalledPackage, TheManualPagesDemoTakesAnOrderThroughTheUnpackedPrograms) {
  const std::string page =
      Shell("gzip -dc " + ShellQuote((root_ / "usr/share/man/man1/orderkit.1.gz").string()));
  const std::vector<std::string> lines =
      MarkedLines(page, ".\\\" demo-lines-begin", ".\\\" demo-lines-end");
  ASSERT_EQ(lines.size(), 3u) << page;
  std::string script;
  bool from_examples = false;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.find('\\'), std::string::npos) << "a roff escape left in: " << line;
    from_examples =
        from_examples || line.find(std::string(kDocDir) + "/examples") != std::string::npos;
    script += ReplaceAll(line, kDocDir, (root_ / "usr/share/doc/orderkit").string()) + "\n";
  }
  ASSERT_TRUE(from_examples) << "the demo lines do not copy the installed examples";

  const fs::path home = scratch_ / ("home-" + std::to_string(getpid()));
  fs::create_directories(home);
  const fs::path pid_file = home / "sim.pid";
  script += "echo $! > " + ShellQuote(pid_file.string()) + "\n";
  int status = -1;
  const std::string out =
      Shell("cd " + ShellQuote(home.string()) + " && env PATH=" + ShellQuote(UnpackedPath()) +
                " sh -ec " + ShellQuote(script),
            &status);
  ASSERT_EQ(status, 0) << out << "\n" << script;
  sim_pid_ = ReadPid(pid_file);
  ASSERT_GT(sim_pid_, 0);

  const fs::path demo = home / "orderkit-demo";
  for (int i = 0; i < 200 && Slurp(demo / "modemsim.out").find("ready") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_NE(Slurp(demo / "modemsim.out").find("ready"), std::string::npos)
      << Slurp(demo / "modemsim.out");
  // The unpacked simulator is the one running, not one from elsewhere.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(sim_pid_) + "/exe"),
            root_ / "usr/bin/orderkit-modemsim");

  const std::string order =
      "[ORDER]\r\n201=Edsger\r\n202=W\r\n203=Dijkstra\r\n204=\r\n213=1 Plataanstraat\r\n214=\r\n"
      "215=Nuenen\r\n216=\r\n217=5671\r\n218=NL\r\n222=0402345678\r\n223=\r\n224=\r\n"
      "1213=5555 5555 5555 4444\r\n1214=6\r\n1215=2032\r\n1256=MasterCard\r\n"
      "\r\n[SYSTEM]\r\nVersion=1.0\r\nOrderDate=12/2/26\r\n";
  Spit(demo / "TELVDLG.DAT", order);
  TmuxSession tmux("env PATH=" + ShellQuote(UnpackedPath()) + " orderkit x", 80, 25, demo.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000))
      << tmux.ScreenText() << Slurp(demo / "inbox/host.log");
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();

  // rz keeps the name in lower case.
  EXPECT_EQ(Slurp(demo / "inbox/call-001/telvdlg.dat"), order) << Slurp(demo / "inbox/host.log");
  EXPECT_NE(Slurp(demo / "MODEM.DMP").find("CONNECT"), std::string::npos);
}

// The README the package ships is the one for users: the road in its
// headings, none of the developers' make targets or build-tree names, and
// network examples that listen on this machine only.
TEST_F(InstalledPackage, ShipsTheUsersReadmeNotTheDevelopersOne) {
  const std::string readme = Slurp(root_ / "usr/share/doc/orderkit/README.md");
  EXPECT_EQ(readme, Slurp(kSourceDir / "packaging/README.md"));
  EXPECT_NE(readme, Slurp(kSourceDir / "README.md"));
  for (const char* heading : {"\n## Running\n", "\n## Settings\n", "\n## Ports\n",
                              "\n## Printing\n", "\n## Troubleshooting\n"})
    EXPECT_NE(readme.find(heading), std::string::npos) << heading;
  for (const char* developers : {"`make", "\n    make ", "build/", "cmake", "ctest"})
    EXPECT_EQ(readme.find(developers), std::string::npos) << developers;
  // Programs by their installed names: the simulator is orderkit-modemsim
  // (modemsim.out is only a file of the demo).
  const std::regex bare_simulator("(^|[\\s`(])modemsim([\\s`)]|$)");
  EXPECT_FALSE(std::regex_search(readme, bare_simulator));
  const std::regex accepter("accepter: [^\n]*");
  int accepters = 0;
  int plain_accepters = 0;
  // A plain accepter stays on this machine; only one behind TLS, with its
  // key and certificate, is meant to be reached from elsewhere.
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), accepter);
       it != std::sregex_iterator(); ++it, ++accepters) {
    if (it->str().find(",ssl(key=") != std::string::npos) {
      EXPECT_NE(it->str().find(",cert="), std::string::npos) << it->str();
      continue;
    }
    ++plain_accepters;
    EXPECT_NE(it->str().find(",127.0.0.1,"), std::string::npos) << it->str();
  }
  EXPECT_GT(plain_accepters, 0);
  EXPECT_GT(accepters, plain_accepters);
  // Its demo is the manual page's, line for line.
  const std::string page =
      Shell("gzip -dc " + ShellQuote((root_ / "usr/share/man/man1/orderkit.1.gz").string()));
  for (const std::string& line :
       MarkedLines(page, ".\\\" demo-lines-begin", ".\\\" demo-lines-end")) {
    const std::string plain = ReplaceAll(line, "\\-", "-");
    EXPECT_NE(readme.find("    " + plain + "\n"), std::string::npos) << plain;
  }
}

// orderkit(1) as man shows it: the keys, the environment the program reads
// (and that of the programs it runs), and the telephone setup of the
// service run.
TEST_F(InstalledPackage, TheManualPageHasItsKeysAndEnvironmentSections) {
  const std::string page =
      Shell("LC_ALL=C MANWIDTH=250 man -l " +
            ShellQuote((root_ / "usr/share/man/man1/orderkit.1.gz").string()) + " 2>/dev/null");
  // A section runs from its heading to the next line that starts with a capital.
  auto section = [&page](const std::string& name) {
    const size_t start = page.find("\n" + name + "\n");
    if (start == std::string::npos) return std::string();
    const std::regex next("\n[A-Z]");
    std::smatch m;
    const std::string rest = page.substr(start + name.size() + 2);
    return std::regex_search(rest, m, next) ? rest.substr(0, m.position()) : rest;
  };
  const std::string keys = section("KEYS");
  for (const char* key : {"Tab", "Shift+Tab", "Enter", "Esc", "Alt+Down", "F4", "Alt+letter"})
    EXPECT_NE(keys.find(key), std::string::npos) << key << " in KEYS:\n" << keys;
  const std::string environment = section("ENVIRONMENT");
  for (const char* word : {"TERM", "LANG", "LC_ALL", "LC_CTYPE", "PATH", "lp(1)", "rz(1)"})
    EXPECT_NE(environment.find(word), std::string::npos) << word << " in ENVIRONMENT:\n"
                                                         << environment;
  const std::string runs = section("RUNS");
  const size_t service = runs.find("Service run");
  ASSERT_NE(service, std::string::npos) << runs;
  EXPECT_NE(runs.find("Telephone Setup", service), std::string::npos) << runs;
}

}  // namespace
}  // namespace orderkit::e2e
