#pragma once
// The calibration files of the simulator's default instrument (model 132, uid 0x0123456789abcdef)
// kept in sim/CalFile/: its own RF and IQ files and the default-uid files.
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/cal_test_folder.hpp"

namespace zr::testing {

inline constexpr std::int16_t kSimModel = 132;
inline constexpr std::uint64_t kSimUid = 0x0123456789abcdefull;
inline constexpr char kOwnRfFile[] = "132_123456789abcdef_txcal_rf.txt";
inline constexpr char kOwnIqFile[] = "132_123456789abcdef_txcal_iq.txt";
inline constexpr char kDefaultRfFile[] = "132_ff00aa00_txcal_rf.txt";
inline constexpr char kDefaultIqFile[] = "132_ff00aa00_txcal_iq.txt";

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZR_SIM_CALFILE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies the named fixtures into the folder's CalFile/.
template <typename... Names>
void install_fixtures(const CalTestFolder& folder, const Names&... names) {
  (folder.write(names, read_fixture(names)), ...);
}

}  // namespace zr::testing
