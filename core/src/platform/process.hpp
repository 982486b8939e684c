// Facts about the running process.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::platform {

// The program file this process runs, as an absolute path; none when the system does
// not say. Ask early: once the file has been replaced, the answer names the old one.
std::optional<std::filesystem::path> executable_path();

// Raises the soft limit of open files to the hard one (to the system's own ceiling
// when the hard limit is unlimited), so that many connections at once do not run out
// of descriptors under the usual soft limit of 1024. Answers the soft limit in force
// afterwards; a limit that cannot be read or raised is an error and stays as it was.
Result<std::uint64_t> raise_open_file_limit();

}  // namespace corvane::platform
