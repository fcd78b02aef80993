// The real program finds Settings.ini beside its own executable file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.hpp"
#include "updater/exit_codes.hpp"

namespace zr::updater {
namespace {

// Outcome of one run of the probe; exit_code is -1 when popen fails or the child did not exit
// normally.
struct ProbeRun {
  int exit_code;
  std::string output;  // standard output and standard error together
};

// A copy, not a link: the program's location is where its file really is.
ProbeRun run_copy_in(const zr::testing::TempFolder& folder) {
  const std::string copy = folder.file("settings_probe");
  std::filesystem::copy_file(ZR_SETTINGS_PROBE, copy);
  // The quotes keep a path containing spaces in one shell word. Redirecting 2>&1 sends the error
  // messages into the same pipe as the output.
  const std::string command = "'" + copy + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  std::array<char, 256> chunk{};
  // fgets reads at most 255 characters per call, so a longer line arrives in several chunks, and
  // appending them rebuilds it whole.
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
    output += chunk.data();
  }
  const int status = ::pclose(pipe);
  // A child ended by a signal has no exit status and counts as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SettingsBesideExecutable, ProgramReadsTheFileInItsOwnFolder) {
  zr::testing::TempFolder folder;
  folder.write("Settings.ini",
               "[Settings]\ninterface = ETH\ndevicenum = 2\nip = 10.1.2.3\nport = 6000\n"
               "timeout = 3000\n");
  const ProbeRun run = run_copy_in(folder);
  EXPECT_EQ(run.exit_code, 0);
  // The probe prints the interface as its number, here the one that "interface = ETH" selects.
  EXPECT_EQ(run.output, "interface=3 devicenum=2 ip=10.1.2.3 port=6000 timeout=3000 given=1\n");
}

TEST(SettingsBesideExecutable, ProgramWithoutFileInItsFolderPrintsTheNotice) {
  zr::testing::TempFolder folder;
  const ProbeRun run = run_copy_in(folder);
  EXPECT_EQ(run.exit_code, 0);
  // Without the file the notice comes first, then the built-in defaults with given=0.
  EXPECT_EQ(run.output,
            "Please note that there is currently no Settings.ini file, so please do not update "
            "multiple devices simultaneously.\n\n"
            "interface=0 devicenum=0 ip=192.168.1.100 port=5000 timeout=10000 given=0\n");
}

TEST(SettingsBesideExecutable, InvalidFileEndsTheProgramWithItsOwnExitCode) {
  zr::testing::TempFolder folder;
  const std::string path = folder.write("Settings.ini", "interface=USB\ndevicenum=abc\n");
  const ProbeRun run = run_copy_in(folder);
  EXPECT_EQ(run.exit_code, kExitInvalidSettings);
  EXPECT_EQ(run.output, "Invalid settings in " + path +
                            " line 2: value 2 (devicenum) \"abc\" is not a number.\n");
}

}  // namespace
}  // namespace zr::updater
