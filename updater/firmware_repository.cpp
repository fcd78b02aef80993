/*
 * Finds firmware images by file name in a folder and installs them one component at a time.
 * kComponents ties each component name to a lower-case name pattern, an optional DeviceVersions
 * member to compare against and its update procedure; component_named is the lookup each public
 * function uses. update_component chains the steps: it takes the first matching regular file in
 * listing order and reads a version from its name. When that version equals the device's, it
 * stops; otherwise it runs the procedure and prints the outcome to the console.
 */
#include "updater/firmware_repository.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "updater/updater_text.hpp"

namespace zr::updater {
namespace {

// The trailing '/' lets list_firmware_folder build paths as folder + name.
constexpr std::string_view kFirmwareSubfolder = "data/Firmware/";
constexpr std::array<std::string_view, 3> kVersionExtensions = {".img", ".bin", ".jic"};

struct Component {
  std::string_view name;
  std::string_view pattern;
  const std::string DeviceVersions::*version;  // null: never compared
  // The update procedure receives the image path, the device number and the connection parameters.
  std::int32_t (*update)(const char*, std::uint8_t, const ConnectionParams*);
};

// The patterns are lower case because they are matched against lower-cased file names. ".jic"
// matches the extension, while the others match anywhere in the name.
const std::array<Component, 4> kComponents = {{
    {kComponentFpga, ".jic", &DeviceVersions::fpga, device_update_fpga_firmware},
    {kComponentRootMcu, "root", &DeviceVersions::mcu, device_update_rootmcu_firmware},
    {kComponentNodeMcu, "node", nullptr, device_update_nodemcu_firmware},
    {kComponentBus, "bus", &DeviceVersions::bus, device_update_bus_firmware},
}};

const Component* component_named(std::string_view name) {
  for (const Component& component : kComponents) {
    if (component.name == name) return &component;
  }
  return nullptr;
}

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  // Each char goes through unsigned char before tolower, since a negative char value is undefined
  // for it.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two or more groups of decimal digits joined by single dots, nothing else.
bool is_dotted_version(std::string_view text) {
  // Walks groups of digits separated by dots. "1.2.5" gives three groups, true; "1" is a single
  // group, false. "1." and "1..2" hit an empty group, false, and so does "".
  std::size_t groups = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == start) return false;
    ++groups;
    if (at == text.size()) return groups >= 2;
    if (text[at] != '.') return false;
    ++at;
  }
}

// Regular files only (following links): a directory is never an image, and opening a FIFO or a
// device node as one could block the update for good.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct DirCloser {
  // The DIR is closed on every return path of the listing.
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A blank line ends each component's step and is flushed at once.
void print_step_end(std::ostream& out) { out << '\n' << std::flush; }

}  // namespace

std::string firmware_folder(const std::string& program_folder) {
  // Without a known program folder the text would name /data/Firmware/, someone else's folder.
  if (program_folder.empty()) return {};
  // join_path is given the subfolder with its trailing '/'.
  return join_path(program_folder, std::string(kFirmwareSubfolder));
}

std::vector<FolderEntry> list_firmware_folder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (folder.empty()) return entries;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Entries that are not regular files are skipped by the check below.
    if (name == "." || name == "..") continue;
    std::string path = folder + name;
    if (!is_regular_file(path)) continue;
    entries.push_back({name, std::move(path)});
  }
  return entries;
}

std::optional<std::string> find_firmware_file(std::string_view component_name,
                                              const std::string& folder) {
  const Component* component = component_named(component_name);
  if (component == nullptr) return std::nullopt;
  for (const FolderEntry& entry : list_firmware_folder(folder)) {
    // The first hit in listing order wins; later files that also match are never looked at.
    if (lower_case(entry.name).find(component->pattern) != std::string::npos) return entry.path;
  }
  return std::nullopt;
}

std::string firmware_file_version(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  // Both '/' and '\\' count as separators. For ".../fpga_2.4.0.jic" the name is "fpga_2.4.0.jic",
  // the extension ".jic" and the candidate "2.4.0". The extension is compared case-sensitively, so
  // ".JIC" gives empty.
  const std::string_view name = separator == path.npos ? path : path.substr(separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == name.npos) return {};
  const std::string_view extension = name.substr(dot);
  if (std::find(kVersionExtensions.begin(), kVersionExtensions.end(), extension) ==
      kVersionExtensions.end()) {
    return {};
  }
  // The search for '_' stops at the extension's dot, so an underscore inside the extension is
  // never used.
  const std::size_t underscore = name.rfind('_', dot);
  if (underscore == name.npos) return {};
  const std::string_view candidate = name.substr(underscore + 1, dot - underscore - 1);
  return is_dotted_version(candidate) ? std::string(candidate) : std::string();
}

std::int32_t run_component_update(const std::string& path, std::string_view component_name,
                                  std::uint8_t device_number, const ConnectionParams& params) {
  const Component* component = component_named(component_name);
  // An unknown name gets ZR_NO_BUS without any procedure being called.
  if (component == nullptr) return ZR_NO_BUS;
  return component->update(path.c_str(), device_number, &params);
}

std::int32_t update_component(std::string_view component_name, std::uint8_t device_number,
                              const UpdateTarget& target) {
  std::ostream& out = console();
  const std::optional<std::string> path =
      find_firmware_file(component_name, target.firmware_folder);
  if (!path) {
    out << text::kNo << component_name << text::kIsAvailable << '\n';
    print_step_end(out);
    // A missing file is not an error: the step prints its notice and reports success.
    return ZR_OK;
  }
  const std::string file_version = firmware_file_version(*path);

  const Component* component = component_named(component_name);
  // component is non-null here because find_firmware_file returns a path only for a known name.
  // For Node_MCU the member is null, so it is always installed.
  if (component->version != nullptr) {
    const std::string& device_version = target.versions.*(component->version);
    // When both texts are empty (the device version was not read and the name holds no version),
    // they count as equal and the update is skipped.
    if (device_version == file_version) {
      out << text::kDevice << component_name << text::kFirmwareOpen << device_version
          << text::kEqualsFile << component_name << text::kFirmwareOpen << file_version
          << text::kNoUpdateRequired << '\n';
      print_step_end(out);
      return ZR_OK;
    }
  }

  // Flushed before the update so the line is shown while the procedure runs.
  out << text::kNew << component_name << text::kFirmwareVersion << file_version << '\n'
      << std::flush;
  const std::int32_t status =
      run_component_update(*path, component_name, device_number, target.params);
  if (status == ZR_OK) {
    out << component_name << text::kUpdateCompleted << '\n';
  } else {
    // The procedure's status is printed as a number together with the component name.
    out << text::kStatus << std::to_string(status) << text::kStatusEnd << component_name
        << text::kUpdateFailed << '\n';
  }
  print_step_end(out);
  return status;
}

}  // namespace zr::updater
