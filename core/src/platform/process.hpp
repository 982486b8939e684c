// Facts about the running process.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane::platform {

// The program file this process runs, as an absolute path; none when the system does
// not say. Ask early: once the file has been replaced, the answer names the old one.
std::optional<std::filesystem::path> executable_path();

}  // namespace corvane::platform
