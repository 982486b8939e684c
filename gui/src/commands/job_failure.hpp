// The text of a blocking-pool job that ended abnormally (rt::run_blocking's error): the
// job's own failure text, the innermost cause.
#pragma once

#include <string>

#include "error.hpp"

namespace corvane::gui::commands {

inline std::string job_failure(const Error& error) {
  const auto causes = error.causes();
  return causes.empty() ? error.message() : causes.back();
}

}  // namespace corvane::gui::commands
