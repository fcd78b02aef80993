/*
 * Builds the expected console text for the updater tests from fixed strings and from small
 * builders that take a component name and version. Tests join the pieces in run order and compare
 * the result with the program's rendered output. image_bytes gives repeatable firmware file
 * contents.
 */
#pragma once
// Pieces of the updater program's console transcripts, for the simulator's default instrument
// (FPGA 2.3.1, MCU 1.2.0, bus controller 1.2.3), and the bytes of the test images.
#include <cstddef>
#include <string>

namespace zr::updater::testing {

inline const std::string kBanner = "Updater: 2.0.18.1\n\n";
inline const std::string kNoSettingsNotice =
    "Please note that there is currently no Settings.ini file, so please do not update multiple "
    "devices simultaneously.\n\n";
// Ends with a single newline, unlike the other pieces; the tests add the blank line that follows
// it.
inline const std::string kInformation =
    "Current Device Information: \n"
    "UID H32: c0ffee\n"
    "UID L64: 123456789abcdef\n"
    "FPGA: 2.3.1\n"
    "MCU: 1.2.0\n"
    "BUS: 1.2.3\n";
// Carries no status prefix and no line ends; callers put "Open_Status: -1. " before it and "\n\n"
// after it.
inline const std::string kDeviceFailed =
    "Device failed to open. Please check if the device connection is normal.";

// Each builder's text ends in a blank line, so the pieces can be joined one after another.
inline std::string none_available(const std::string& component) {
  return "No " + component + " firmware is available.\n\n";
}
inline std::string no_update_required(const std::string& component, const std::string& version) {
  return "Device " + component + " Firmware(" + version + ") = File " + component + " Firmware(" +
         version + "), So no update required.\n\n";
}
// component is the printed name, such as "Node_MCU" or "Root_MCU", while the step lines between
// say "MCU" for both.
inline std::string mcu_updated(const std::string& component, const std::string& version) {
  return "New " + component + " firmware version: " + version +
         "\n"
         "Ready to update MCU firmware, please wait...\n"
         "Erase flash, please wait...\n"
         "Flash erase complete...\n"
         "Updating MCU Firmware...100.00%\n" +
         component + " firmware update completed!\n\n";
}
inline std::string fpga_updated(const std::string& version) {
  // The image size and packet count lines are fixed text and do not depend on the image file.
  return "New FPGA firmware version: " + version +
         "\n"
         "Ready to update FPGA firmware, please wait...\n"
         "Image Size to Update is: 3932160 Bytes...\n"
         "Image Packets Count is: 19961 Packets...\n"
         "Begin RemoteUpdating...\n"
         "Application 1 Hardware upgrade in progress...\n"
         "Erase Flash, please wait...\n"
         "Erase completed!\n"
         "Firmware Downloading...100.00%\n"
         "FPGA firmware update completed!\n\n";
}
inline std::string bus_updated(const std::string& version) {
  return "New BUS firmware version: " + version +
         "\n"
         // The shorter last value leaves one blank of "99.9%  " on the screen.
         "Updating BUS Firmware... 100%   \n"
         "BUS firmware update completed!\n\n";
}

inline std::string image_bytes(std::size_t count, char first = 'x') {
  std::string bytes(count, '\0');
  // Each byte is i*7+3 modulo 256, so offsets 0 to 3 give 3, 10, 17 and 24, and offset 37 wraps to
  // 6.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  // An empty image stays empty; otherwise byte 0 becomes first, which is 'x' by default.
  if (count > 0) bytes[0] = first;
  return bytes;
}

}  // namespace zr::updater::testing
