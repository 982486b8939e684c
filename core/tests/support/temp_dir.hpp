// Temporary folders for tests, and a private home folder per test.
//
//   support::TempDir dir;                  // removed with everything in it at the end
//   support::ScopedHome home;              // $HOME -> a fresh folder (with .ssh/), restored after
//   home.ssh_dir() / "known_hosts"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "corvane-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

// Points $HOME at a new temporary folder holding an empty ".ssh" folder; restores the
// previous value when destroyed. Tests of the engine's known-hosts and default-key
// handling use it so that parallel tests never share a home.
class ScopedHome {
 public:
  ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  ~ScopedHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path ssh_dir() const { return dir_.path() / ".ssh"; }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

// Reads a whole file ("" when missing); writes a whole file (creating parents).
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
// Writes a file of `size` pseudo-random bytes, the same bytes for the same seed.
void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed = 42);

}  // namespace corvane::support
