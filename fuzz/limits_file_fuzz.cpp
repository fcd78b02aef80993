// The limits file CalFile/132.ini: the input is a section name, a key (each ending at a NUL) and
// the file's content. Besides the raw lookup, the clamp reads every limit section the transmit
// commands use, in double and float, as a frame passing the state mirror would.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "calfile/cal_folder.hpp"
#include "calfile/limits_file.hpp"
#include "device/limit_clamp.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zr::ScopedCalBaseFolder kFolder(zr::fuzz::scratch_folder());
  static const std::string kPath = [] {
    const std::string cal = zr::fuzz::scratch_folder() + "/" + zr::kCalFolderName;
    std::filesystem::create_directories(cal);
    return cal + "/" + zr::kLimitsFileName;
  }();

  zr::fuzz::InputCursor input(data, size);
  const std::string section(input.piece());
  const std::string key(input.piece());
  zr::fuzz::write_file(kPath, input.rest());

  std::array<char, zr::kIniValueSize> value{};
  if (zr::ini_get(section.c_str(), key.c_str(), value) == zr::kIniFound &&
      ::strnlen(value.data(), value.size()) == value.size()) {
    __builtin_trap();  // a found value is always NUL-terminated within the buffer
  }
  for (const char* limit : {zr::kLimitFreqFixed, zr::kLimitLevelFixed, zr::kLimitFreqStep,
                            zr::kLimitLevelStep, zr::kLimitDwellTime}) {
    double wide = 1.0e9;
    float narrow = -30.0f;
    (void)zr::clamp_to_limit(limit, wide);
    (void)zr::clamp_to_limit(limit, narrow);
  }
  return 0;
}
