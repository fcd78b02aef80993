#include "updater/program_main.hpp"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "updater/updater_flow.hpp"

namespace zr::updater {

int updater_main(int argc, char** argv) {
  // A connection the instrument drops must end in a status, not in SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const UpdaterEnvironment environment{
      .program_folder = executable_dir(), .input = &std::cin, .errors = &std::cerr};
  return run_updater(args, environment);
}

}  // namespace zr::updater
