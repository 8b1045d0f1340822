// What every program of the system does with "--help" (or "-h"): it writes
// its usage on standard output and exits with 0, before it reads, writes or
// opens anything else (a window included). After "--" the arguments are
// names, never options: "prog -- --help" names a file "--help".
#pragma once

#include <cstdio>
#include <string_view>

namespace tavra::platform {

// True when an argument before any "--" is "--help" or "-h".
inline bool AsksForHelp(int argc, char** argv) noexcept {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// When the arguments ask for help, writes `usage` on standard output and
// returns true: the program then ends with exit code 0.
inline bool AnswerHelp(int argc, char** argv, std::string_view usage) noexcept {
  if (!AsksForHelp(argc, argv)) return false;
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace tavra::platform
