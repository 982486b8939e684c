/*
 * Gives tests throwaway folders, a private home and whole-file helpers. A TempDir owns the folder
 * it makes and deletes it on destruction; ScopedHome builds on one and swaps the process-wide HOME
 * while it lives. Its destructor body runs before dir_ is destroyed, so HOME is restored before
 * the folder goes.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace corvane::support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern must be writable and is stored
  // after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedHome::ScopedHome() : dir_("corvane-home") {
  // Copied before setenv replaces the value; an unset HOME leaves previous_ empty, and the
  // destructor then unsets it again.
  if (const char* old = std::getenv("HOME")) previous_ = old;
  fs::create_directories(dir_.path() / ".ssh");
  ::setenv("HOME", dir_.path().c_str(), 1);
}

ScopedHome::~ScopedHome() {
  if (previous_) {
    ::setenv("HOME", previous_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_random_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(seed);
  std::string block(1 << 20, '\0');
  for (std::uint64_t written = 0; written < size;) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      std::uint64_t v = rng();
      std::memcpy(block.data() + i, &v, 8);
    }
    // The last block is cut to fit: 1.5 MiB is written as 1 MiB, then 512 KiB.
    auto n = std::min<std::uint64_t>(block.size(), size - written);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

}  // namespace corvane::support
