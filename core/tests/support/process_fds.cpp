/*
 * Looks up the test process's own descriptors through /proc and fcntl, and polls for conditions
 * that another thread may bring about.
 */
#include "support/process_fds.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace corvane::support {

namespace fs = std::filesystem;

std::size_t open_socket_count() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    auto target = fs::read_symlink(entry.path(), ec);
    // A socket's link reads like "socket:[1234]"; an entry whose link cannot be read is skipped.
    if (!ec && target.string().starts_with("socket:")) ++n;
  }
  return n;
}

bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvane::support
