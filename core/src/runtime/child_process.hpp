// Child processes for tasks: a program started without a shell, its standard input
// empty (/dev/null), its standard output and error collected, its exit awaited without
// blocking a runtime worker.
//
//   auto r = co_await rt::run_child({"ssh-keygen", "-t", "ed25519", ...});
//   if (r && r->exit_code == 0) ...
//
// The program is found through PATH. If the awaiting task is cancelled or dropped, the
// child is killed and reaped.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::rt {

struct ChildOutput {
  // The exit code, or none when the child ended by a signal.
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments argv[1..]. Errors: "start {program}" (with the
// system's reason) when it cannot be started, "wait for {program}" when its end cannot
// be awaited.
Task<Result<ChildOutput>> run_child(std::vector<std::string> argv);

}  // namespace corvane::rt
