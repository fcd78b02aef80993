// The updater's connection settings from outside text: command-line assignments "key=value"
// (one per line before the first NUL) and the Settings.ini content after it, resolved the way
// the program does, plus the number and address conversions on every value seen.
#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "updater/settings.hpp"
#include "updater/settings_convert.hpp"
#include "updater/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::updater;
  zr::fuzz::InputCursor input(data, size);
  const std::string command_line(input.piece());
  const auto file_bytes = input.rest();

  ConnectionSettings settings;
  std::istringstream lines(command_line);
  std::string line;
  for (int count = 0; count < 64 && std::getline(lines, line); ++count) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = line.substr(equals + 1);
    settings.settings_assign(key, value);
    (void)convert_int(value);
    std::array<std::uint8_t, 4> octets{};
    convert_address(value, octets);
  }

  const std::string& folder = zr::fuzz::scratch_folder();
  zr::fuzz::write_file(zr::join_path(folder, "Settings.ini"), file_bytes);
  std::istringstream file_text(
      std::string(reinterpret_cast<const char*>(file_bytes.data()), file_bytes.size()));
  for (const SettingsFileValue& value : read_settings_values(file_text)) {
    (void)convert_int(value.text);
    std::array<std::uint8_t, 4> octets{};
    convert_address(value.text, octets);
  }

  std::ostringstream console_text;
  zr::ScopedConsole quiet(console_text);
  std::ostringstream errors;
  ResolvedSettings resolved;
  (void)settings.settings_resolve(resolved, folder, errors);
  return 0;
}
