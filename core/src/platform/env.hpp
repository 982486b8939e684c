// The process environment, read afresh at every call (nothing is cached).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The value of an environment variable as raw bytes, or none when it is not set.
std::optional<std::string> env_var(std::string_view name);

// The value when it is set and valid UTF-8, else none.
std::optional<std::string> env_var_utf8(std::string_view name);

}  // namespace corvane::platform
