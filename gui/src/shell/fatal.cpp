/*
 * Writes the message and ends the process without running destructors or exit handlers.
 */
#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane::shell {

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace corvane::shell
