// An exclusive advisory lock on a lock file, shared with every process that locks
// the same file (flock). The kernel drops it when the holder ends, however it ends.
#pragma once

#include "error.hpp"

#include <filesystem>

namespace corvane::platform {

class FileLock {
 public:
  // Creates `path` when missing (mode 0600) and waits until this process holds the
  // lock. Blocks: run it off the runtime threads.
  static Result<FileLock> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace corvane::platform
