// Folders on Linux: the XDG base directory for application data, $HOME or the
// passwd entry for the home folder.
#include "platform/folders.hpp"

#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corvane::platform {
namespace {

std::optional<std::filesystem::path> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // strings of the entry lie in `buffer`, which is why pw_dir is copied into a path before
  // returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  return passwd_home();
}

std::optional<std::filesystem::path> app_data_dir() {
  if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path path(*xdg);
    // A relative value is passed over: XDG_CONFIG_HOME=conf with HOME=/home/u gives
    // /home/u/.config.
    if (path.is_absolute()) return path;
  }
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> settings_dir() {
  if (auto base = app_data_dir()) return *base / "corvane";
  return std::nullopt;
}

}  // namespace corvane::platform
