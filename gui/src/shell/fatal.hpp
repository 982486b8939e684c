// A fatal stop: the message goes to standard error and the process ends with code 101.
#pragma once

#include <string_view>

namespace corvane::shell {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace corvane::shell
