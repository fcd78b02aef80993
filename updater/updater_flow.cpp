/*
 * Drives one updater run: arguments become a CommandLine holding the -y flag and key=value
 * settings, the settings are resolved, a transport is probed, and the instrument is opened once to
 * print its UID and versions and then closed. After that the four component updates run in order,
 * with Enter prompts between the steps unless -y was given. The open status chooses the path:
 * ZR_NO_BUS ends the run, other failures go on without versions, and ZR_TRANSPORT_FAILED skips the
 * node MCU step.
 */
#include "updater/updater_flow.hpp"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/console.hpp"
#include "updater/exit_codes.hpp"
#include "updater/firmware_repository.hpp"
#include "updater/settings.hpp"
#include "updater/transport_probes.hpp"
#include "updater/updater_text.hpp"
#include "zr_api.h"

namespace zr::updater {
namespace {

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

struct CommandLine {
  bool no_prompt = false;
  ConnectionSettings settings;
};

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine command_line;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.front() == '-') {
      // Only a two-character "-y" in any case; -yes, --y and everything else pass unnoticed.
      if (lower_case(arg) == "-y") command_line.no_prompt = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Arguments without '=' are ignored; the split is at the first '=', so "a=b=c" sets key a to
    // "b=c", and only the key is lower-cased.
    if (equals == std::string::npos) continue;
    command_line.settings.settings_assign(lower_case(std::string_view(arg).substr(0, equals)),
                                          std::string_view(arg).substr(equals + 1));
  }
  return command_line;
}

std::string hex_text(std::uint64_t value) {
  std::ostringstream out;
  // Hex without prefix or padding: 255 gives "ff".
  out << std::hex << value;
  return out.str();
}

// Waits for the Enter key: one character, whatever it is; end of input does not wait.
void wait_for_enter(std::istream& input) { (void)input.get(); }

void print_device_information(std::ostream& out, const DeviceInfo& info,
                              const DeviceVersions& versions) {
  out << text::kCurrentDeviceInformation << '\n'
      << text::kUidHigh << hex_text(info.uid_high) << '\n'
      << text::kUidLow << hex_text(info.uid_low) << '\n'
      << text::kFpga << versions.fpga << '\n'
      << text::kMcu << versions.mcu << '\n'
      << text::kBus << versions.bus << '\n';
}

}  // namespace

// The top field keeps all 16 high bits: 0x00020401 gives "2.4.1", and 0x01000000 gives "256.0.0".
std::string version_text(std::uint32_t word) {
  return std::to_string(word >> 16) + '.' + std::to_string((word >> 8) & 0xFFu) + '.' +
         std::to_string(word & 0xFFu);
}

int run_updater(const std::vector<std::string>& args, const UpdaterEnvironment& environment) {
  std::ostream& out = console();
  std::istream& input = *environment.input;
  out << text::kBanner << kUpdaterVersion << "\n\n" << std::flush;

  const CommandLine command_line = read_command_line(args);
  ResolvedSettings settings;
  if (!command_line.settings.settings_resolve(settings, environment.program_folder,
                                              *environment.errors)) {
    return kExitInvalidSettings;
  }
  out << std::flush;

  TransportProbes probes;
  // With settings given, only the chosen interface is probed and its status is ignored; without
  // them, USB goes first, Ethernet is tried only when USB fails, and an Ethernet failure ends the
  // run with its status.
  if (settings.settings_given) {
    if (settings.params.interface == ZR_INTERFACE_USB) {
      (void)probes.probe_usb_power(settings.device_number);
    } else if (settings.params.interface == ZR_INTERFACE_ETH) {
      (void)probes.probe_eth_power(settings.params, settings.device_number);
    }
  } else if (probes.probe_usb_power(settings.device_number) != ZR_OK) {
    const std::int32_t eth = probes.probe_eth_power(settings.params, settings.device_number);
    if (eth != ZR_OK) {
      out << text::kStatus << std::to_string(eth) << text::kStatusEnd << text::kDeviceFailedToOpen
          << "\n\n"
          << std::flush;
      return eth;
    }
    // Ethernet answered, so the open and the updates below use Ethernet.
    settings.params.interface = ZR_INTERFACE_ETH;
  }

  DeviceContext* device = nullptr;
  DeviceInfo info{};
  std::uint32_t api_version = 0;
  std::uint8_t interface_used = 0;
  // The settings flag is passed as 1 or 0; settings.params may have been switched to Ethernet just
  // above.
  const std::int32_t open_status =
      device_open_query(&device, settings.device_number, settings.settings_given ? 1 : 0,
                        &settings.params, &info, &api_version, &interface_used);

  UpdateTarget target;
  target.firmware_folder = firmware_folder(environment.program_folder);
  target.params = settings.params;
  // No transport at all: the run ends here with that status, after the end prompt unless -y was
  // given.
  if (open_status == ZR_NO_BUS) {
    out << text::kOpenStatus << std::to_string(open_status) << text::kStatusEnd
        << text::kDeviceFailedToOpen << "\n\n";
    if (!command_line.no_prompt) {
      out << text::kPressEnterToEnd << std::flush;
      wait_for_enter(input);
      out << '\n';
    }
    out << std::flush;
    return open_status;
  }
  if (open_status == ZR_OK) {
    // Each component update opens a connection of its own.
    (void)device_close(&device);
    target.versions = {.fpga = version_text(info.fpga_version),
                       .mcu = version_text(info.mcu_version),
                       .bus = version_text(info.bus_version)};
    print_device_information(out, info, target.versions);
  } else {
    // A failed open normally leaves no context; if one is left, it must not hold the connection
    // the component updates are about to make.
    if (device != nullptr) (void)device_close(&device);
    out << text::kOpenStatus << std::to_string(open_status) << text::kStatusEnd
        << text::kNoDeviceInformation << '\n';
  }

  out << '\n';
  if (!command_line.no_prompt) {
    out << text::kPressEnterToUpdate << std::flush;
    wait_for_enter(input);
    out << '\n';
  }
  out << std::flush;

  // ZR_TRANSPORT_FAILED skips only the node MCU step; the other three always run, in this order,
  // and their statuses are ignored, so any run that reaches here returns 0.
  if (open_status != ZR_TRANSPORT_FAILED) {
    (void)update_component(kComponentNodeMcu, settings.device_number, target);
  }
  (void)update_component(kComponentRootMcu, settings.device_number, target);
  (void)update_component(kComponentFpga, settings.device_number, target);
  (void)update_component(kComponentBus, settings.device_number, target);

  out << '\n';
  if (!command_line.no_prompt) {
    out << text::kPressEnterToEnd << std::flush;
    wait_for_enter(input);
  }
  out << std::flush;
  return 0;
}

}  // namespace zr::updater
