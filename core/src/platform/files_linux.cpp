#include "platform/files.hpp"

#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace corvane::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (a deferred write error).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

Error os_error(int errnum) {
  return Error(fmt::format("{} (os error {})", std::generic_category().message(errnum), errnum));
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Only regular files are read: a FIFO would wait for a writer, a device could give
// bytes for ever. A folder keeps the system's own complaint.
Status check_readable_type(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  return {};
}

Error too_large(std::size_t max_size) {
  if (max_size % (1u << 20) == 0) return Error(fmt::format("file is larger than {} MiB", max_size >> 20));
  return Error(fmt::format("file is larger than {} bytes", max_size));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size) {
  // Looked at before it is opened, so that no device is ever opened; checked again on
  // the open descriptor, which is what is read. Opening without blocking keeps a FIFO
  // from waiting for a writer in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (auto type = check_readable_type(st); !type) return std::move(type).error();
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (auto type = check_readable_type(st); !type) return std::move(type).error();
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_size) return too_large(max_size);

  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    // One byte beyond the bound tells a file that grew past it.
    const std::size_t want = std::min(sizeof buffer, max_size + 1 - content.size());
    ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_size) return too_large(max_size);
  }
  return content;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_size) {
  auto content = read_file(path, max_size);
  if (!content) return content;
  if (!is_valid_utf8(*content)) return Error("stream did not contain valid UTF-8");
  return content;
}

Status create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return os_error(ec.value());
  return {};
}

Status create_private_directory(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    if (auto st = platform::create_directories(path.parent_path()); !st) return st;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  const int err = errno;
  std::error_code ec;
  if (err == EEXIST && std::filesystem::is_directory(path, ec)) return {};
  return os_error(err);
}

Status write_file_synced(const std::filesystem::path& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (fd.close() != 0) return os_error(errno);
  return {};
}

Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  // Make the new directory entry durable; a failure here leaves the rename done.
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp, std::string_view content) {
  Status done = write_file_synced(tmp, content);
  if (done) done = rename_replace(tmp, target);
  if (!done) remove_file_quietly(tmp);
  return done;
}

void remove_file_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace corvane::platform
