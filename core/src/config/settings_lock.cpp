/*
 * Takes the mutex first and the file lock only at the outermost level; unlock() drops them in
 * reverse, so held_ changes only under the mutex.
 */
#include "config/settings_lock.hpp"

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace corvane {

void SettingsFileLock::lock() {
  mutex_.lock();
  if (depth_++ > 0) return;
  const auto dir = platform::settings_dir();
  if (!dir || !platform::create_directories(*dir)) return;
  if (auto locked = platform::FileLock::acquire(*dir / (file_name_ + ".lock"))) held_ = std::move(*locked);
}

void SettingsFileLock::unlock() {
  if (--depth_ == 0) held_.reset();
  mutex_.unlock();
}

}  // namespace corvane
