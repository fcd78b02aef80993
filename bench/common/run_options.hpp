#pragma once
// The options every ratio harness takes: [--rounds N], and [--split] where the harness can put
// its responder on another core.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace zr::bench {

struct RunOptions {
  int rounds = 1;
  bool split = false;
};

// Nothing (after printing the usage line) when an argument is not understood.
inline std::optional<RunOptions> parse_run_options(int argc, char** argv, const char* program,
                                                   int default_rounds, bool takes_split = false) {
  RunOptions options;
  options.rounds = default_rounds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (takes_split && arg == "--split") {
      options.split = true;
    } else if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s%s [--rounds N]\n", program, takes_split ? " [--split]" : "");
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace zr::bench
