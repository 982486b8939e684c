/*
 * Ties an flock to the life of one descriptor: acquire opens and locks it, a move hands it on and
 * leaves -1 behind, and closing it lets the next waiter in.
 */
#include "platform/file_lock.hpp"

#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <utility>

namespace corvane::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return Error(fmt::format("Failed to open the lock file {}", display_path(path)), os_error(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // close may overwrite errno, so the flock error is saved first.
    const int err = errno;
    ::close(fd);
    return Error(fmt::format("Failed to lock {}", display_path(path)), os_error(err));
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other object's descriptor is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace corvane::platform
