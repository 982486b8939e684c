// The lock of one settings file, held across a whole load-change-save so that two
// sequences never undo each other's change, whoever runs them: within the process a
// recursive mutex, across processes an advisory lock (flock) on "<file>.lock" beside
// the file in the settings directory. Recursive, so a save may take it again inside
// an update that holds it.
#pragma once

#include "platform/file_lock.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace corvane {

class SettingsFileLock {
 public:
  explicit SettingsFileLock(std::string file_name) : file_name_(std::move(file_name)) {}
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;

  // Blocks until both locks are held; run it off the runtime threads. The outermost
  // lock creates the settings directory and the lock file when missing. Should the
  // lock file be out of reach (no settings directory can be made), only the process
  // lock is held: the save that follows then fails on that directory itself.
  void lock();
  void unlock();

 private:
  std::string file_name_;
  std::recursive_mutex mutex_;
  int depth_ = 0;  // guarded by mutex_
  std::optional<platform::FileLock> held_;
};

}  // namespace corvane
