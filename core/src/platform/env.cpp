/*
 * Copies values out of the process environment; the UTF-8 reader filters the raw one, so unset and
 * ill-formed look the same to its caller.
 */
#include "platform/env.hpp"

#include "platform/utf8.hpp"

#include <cstdlib>

namespace corvane::platform {

std::optional<std::string> env_var(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_var_utf8(std::string_view name) {
  auto value = env_var(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace corvane::platform
