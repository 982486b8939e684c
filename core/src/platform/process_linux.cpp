/*
 * Asks the kernel about this process, through /proc and the resource-limit calls, and lifts its
 * soft descriptor limit.
 */
#include "platform/process.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvane::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

Result<std::uint64_t> raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Error("read the open-file limit", Error(std::strerror(errno)));
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) {
    // Linux refuses an unlimited number of files; its ceiling is fs.nr_open.
    std::uint64_t ceiling = 0;
    std::ifstream in("/proc/sys/fs/nr_open");
    // A ceiling file that is missing or does not parse gives 1048576 instead.
    if (!(in >> ceiling) || ceiling == 0) ceiling = 1024 * 1024;
    wanted = static_cast<rlim_t>(ceiling);
  }
  // Never lowers the limit: a soft limit already at or above the target is answered without
  // calling setrlimit.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return static_cast<std::uint64_t>(limit.rlim_cur);
  // Only the soft value changes and rlim_max goes back as read: soft 1024 with hard 4096 becomes
  // 4096 for both.
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Error("raise the open-file limit", Error(std::strerror(errno)));
  return static_cast<std::uint64_t>(wanted);
}

}  // namespace corvane::platform
