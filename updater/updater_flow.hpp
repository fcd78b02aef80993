#pragma once
// The updater's one pass from banner to exit: settings, transport probe, one open to read the
// instrument's identity and versions, then the node MCU, root MCU, FPGA and bus firmware steps.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zr::updater {

// The program's own version, printed in the banner.
inline constexpr std::string_view kUpdaterVersion = "2.0.18.1";

// "major.minor.patch" of a version word: bits 31..16, 15..8 and 7..0 in decimal.
std::string version_text(std::uint32_t word);

struct UpdaterEnvironment {
  std::string program_folder;  // where Settings.ini and data/Firmware/ are looked for
  std::istream* input;         // the Enter key at the prompts
  std::ostream* errors;        // the settings' error line
};

// The whole run for the arguments after the program name; returns the exit code: 0 after the
// component steps, -1 when the open found no transport, the Ethernet probe's status when neither
// probe succeeded without settings, kExitInvalidSettings when the settings cannot be used.
// The dialogue goes to console().
int run_updater(const std::vector<std::string>& args, const UpdaterEnvironment& environment);

}  // namespace zr::updater
