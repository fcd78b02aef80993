#pragma once
// Console texts of the updater's dialogue, exactly as the user sees them. Every line is printed
// from these pieces; numbers and names are put in between.
#include <string_view>

namespace zr::updater::text {

// Banner: "Updater: 2.0.18.1", then an empty line.
inline constexpr std::string_view kBanner = "Updater: ";

inline constexpr std::string_view kDeviceFailedToOpen =
    "Device failed to open. Please check if the device connection is normal.";
inline constexpr std::string_view kStatus = "Status: ";
inline constexpr std::string_view kOpenStatus = "Open_Status: ";
inline constexpr std::string_view kStatusEnd = ". ";
inline constexpr std::string_view kNoDeviceInformation =
    "Device failed to open: Unable to retrieve device information. Firmware update will start "
    "shortly.";

inline constexpr std::string_view kCurrentDeviceInformation = "Current Device Information: ";
inline constexpr std::string_view kUidHigh = "UID H32: ";
inline constexpr std::string_view kUidLow = "UID L64: ";
inline constexpr std::string_view kFpga = "FPGA: ";
inline constexpr std::string_view kMcu = "MCU: ";
inline constexpr std::string_view kBus = "BUS: ";

// Prompts, printed without a line end.
inline constexpr std::string_view kPressEnterToUpdate = "Press Enter to update";
inline constexpr std::string_view kPressEnterToEnd = "Press Enter to end";

// One component step:
//   No FPGA firmware is available.
//   Device FPGA Firmware(2.3.1) = File FPGA Firmware(2.3.1), So no update required.
//   New FPGA firmware version: 2.4.0
//   FPGA firmware update completed!
//   Status: -20. FPGA firmware update failed!
inline constexpr std::string_view kNo = "No ";
inline constexpr std::string_view kIsAvailable = " firmware is available.";
inline constexpr std::string_view kDevice = "Device ";
inline constexpr std::string_view kFirmwareOpen = " Firmware(";
inline constexpr std::string_view kEqualsFile = ") = File ";
inline constexpr std::string_view kNoUpdateRequired = "), So no update required.";
inline constexpr std::string_view kNew = "New ";
inline constexpr std::string_view kFirmwareVersion = " firmware version: ";
inline constexpr std::string_view kUpdateCompleted = " firmware update completed!";
inline constexpr std::string_view kUpdateFailed = " firmware update failed!";

// The Ethernet probe's report when the power-source notice failed:
//   Status: -1. Power source notice over Ethernet failed!
inline constexpr std::string_view kPowerNoticeFailed = "Power source notice over Ethernet failed!";

}  // namespace zr::updater::text
