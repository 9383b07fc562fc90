#include "shell/sample_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/program_files.h"

namespace orderkit {

namespace fs = std::filesystem;

std::string SampleSettingsFolder(const std::string& program) {
  if (program.empty()) return {};
  const fs::path prefix = fs::path(program).parent_path().parent_path();
  // An absolute documentation folder given to the build stands as it is.
  for (const fs::path& folder : {prefix / ORDERKIT_EXAMPLES_DIR, prefix / "demo"}) {
    struct stat st {};
    if (::stat((folder / kSettingsFile).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return folder.lexically_normal().string();
  }
  return {};
}

std::string RunningProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string MissingSettingsNote(const std::string& folder, const std::string& samples) {
  std::string line = "orderkit: no " + std::string(kSettingsFile) + " in " + folder;
  line += samples.empty() ? "; EXAMPLES in orderkit(1) tells where sample settings are"
                          : "; sample settings are in " + samples;
  return line + "\n";
}

std::string MissingSettingsNote() {
  char buf[4096];
  const std::string folder = ::getcwd(buf, sizeof buf) ? buf : "the current folder";
  return MissingSettingsNote(folder, SampleSettingsFolder(RunningProgram()));
}

}  // namespace orderkit
