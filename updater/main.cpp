// updater: installs the firmware images of data/Firmware/ into one instrument.
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "updater/skipped_waits_clock.hpp"
#include "updater/updater_flow.hpp"

int main(int argc, char** argv) {
  // A connection the instrument drops must end in a status, not in SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  zr::updater::SkippedWaitsClock skipped_waits;
  std::optional<zr::ScopedClock> installed;
  if (zr::updater::skip_waits_requested()) installed.emplace(skipped_waits);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const zr::updater::UpdaterEnvironment environment{
      .program_folder = zr::executable_dir(), .input = &std::cin, .errors = &std::cerr};
  return zr::updater::run_updater(args, environment);
}
