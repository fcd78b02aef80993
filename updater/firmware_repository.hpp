#pragma once
// The firmware folder data/Firmware/ beside the program: the file names are the whole
// repository. For each component the first file (in the order the file system lists them) whose
// lower-cased name holds the component's pattern is taken; its version comes from its name:
//   component   pattern   compared with   installed by
//   "FPGA"      ".jic"    FPGA version    device_update_fpga_firmware
//   "Root_MCU"  "root"    MCU version     device_update_rootmcu_firmware
//   "Node_MCU"  "node"    never compared  device_update_nodemcu_firmware
//   "BUS"       "bus"     BUS version     device_update_bus_firmware
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zr_api.h"

namespace zr::updater {

inline constexpr std::string_view kComponentFpga = "FPGA";
inline constexpr std::string_view kComponentRootMcu = "Root_MCU";
inline constexpr std::string_view kComponentNodeMcu = "Node_MCU";
inline constexpr std::string_view kComponentBus = "BUS";

// The instrument's firmware versions as dotted text ("1.2.5"); empty when they were not read.
struct DeviceVersions {
  std::string fpga;
  std::string mcu;
  std::string bus;
};

// What one component step needs besides its name and the device number.
struct UpdateTarget {
  std::string firmware_folder;  // with its trailing '/'; empty: no folder at all
  ConnectionParams params{};    // handed to the update procedures
  DeviceVersions versions;
};

struct FolderEntry {
  std::string name;  // bare file name
  std::string path;  // folder text followed by the name
};

// program_folder/data/Firmware/, or empty when the program folder is unknown.
std::string firmware_folder(const std::string& program_folder);

// The folder's files (directories and other non-regular entries left out) in listing order; empty
// when the folder cannot be read.
std::vector<FolderEntry> list_firmware_folder(const std::string& folder);

// The full path of the component's file, or nothing (also for an unknown component name).
std::optional<std::string> find_firmware_file(std::string_view component,
                                              const std::string& folder);

// The version in a file name such as fpga_2.4.0.jic: the text between the last '_' and the
// extension, where the extension (from the last '.') is exactly ".img", ".bin" or ".jic" and the
// text is two or more dot-separated groups of decimal digits. Empty in every other case.
std::string firmware_file_version(std::string_view path);

// Calls the component's update procedure; -1 for any other component name.
std::int32_t run_component_update(const std::string& path, std::string_view component,
                                  std::uint8_t device_number, const ConnectionParams& params);

// The whole step for one component, with its console lines: 0 when there was nothing to do or
// the update succeeded, otherwise the update procedure's status.
std::int32_t update_component(std::string_view component, std::uint8_t device_number,
                              const UpdateTarget& target);

}  // namespace zr::updater
