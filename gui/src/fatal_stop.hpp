// A fatal stop ends the code that meets it at once. It is thrown as FatalStop: inside
// a task of the runtime it ends only that task (the runtime reports it on standard
// error); the command dispatcher turns one met on the UI thread into the end of the
// process with exit code 101.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane::gui {

struct FatalStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fatal(const std::string& message) { throw FatalStop(message); }

}  // namespace corvane::gui
