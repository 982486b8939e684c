#include "platform/process.hpp"

namespace corvane::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace corvane::platform
