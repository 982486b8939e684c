/*
 * Lists a local directory and reads the start of a local file, with the blocking system calls kept
 * off the calling coroutine. Each public task rejects a path with a NUL, then moves the path into
 * a job for rt::run_blocking, so the job owns what it reads. The directory job fills a
 * LocalListing and sorts it once at the end.
 */
#include "sftp/local_files.hpp"

#include "platform/utf8.hpp"
#include "runtime/blocking.hpp"
#include "sftp/entry_order.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <memory>

namespace corvane {
namespace {

// The system takes paths as C strings: a NUL would cut the path short and reach
// another file than the one named.
constexpr const char* kNulInPath = "Path contains null bytes";

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

Result<LocalListing> list_blocking(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return Error(fmt::format("read local dir '{}'", path));
  LocalListing listing;
  if (auto parent = listing_parent(path)) {
    std::string text = platform::utf8_lossy(*parent);
    listing.add("..", text.empty() ? std::string_view("/") : std::string_view(text), 0, true);
  }
  // This is 1 when ".." was added and 0 otherwise; sorting from here keeps the parent entry on
  // top.
  const std::size_t first = listing.size();
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every pass because calls made for the previous entry may have set it.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return Error("read local dir entry");
      break;
    }
    std::string_view raw(e->d_name);
    if (raw == "." || raw == "..") continue;
    struct stat st {};
    const bool have_stat = ::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool is_dir = false;
    // The type from readdir is enough when the file system supplies it; the stat result stands in
    // for DT_UNKNOWN, and if that failed too the entry stays a file.
    if (e->d_type != DT_UNKNOWN)
      is_dir = e->d_type == DT_DIR;
    else if (have_stat)
      is_dir = S_ISDIR(st.st_mode);
    listing.add(platform::utf8_lossy(raw), platform::utf8_lossy(join_listing_path(path, raw)),
                have_stat ? static_cast<std::uint64_t>(st.st_size) : 0, is_dir);
  }
  listing.sort_from(first);
  return listing;
}

Result<std::string> preview_blocking(const std::string& path) {
  // Non-blocking open: a FIFO must not hold the pool thread until a writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error("open local file for preview");
  struct stat st {};
  // Opening a directory read-only succeeds, so this check is what turns one away.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error("open local file for preview");
  }
  std::string buffer(4096, '\0');
  ssize_t n;
  // Only an interrupted read is repeated. A short read is taken as it is, and an empty file gives
  // 0 bytes and an empty preview.
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return Error("read local preview bytes");
  buffer.resize(static_cast<std::size_t>(n));
  return platform::utf8_lossy(buffer);
}

}  // namespace

rt::Task<Result<LocalListing>> list_local_entries(std::string path) {
  if (has_nul(path)) co_return Error(kNulInPath);
  auto r = co_await rt::run_blocking([path = std::move(path)] { return list_blocking(path); });
  if (!r) co_return Error("read local dir entry", r.error());
  co_return std::move(*r);
}

rt::Task<Result<std::string>> preview_local(std::string path) {
  if (has_nul(path)) co_return Error(kNulInPath);
  auto r = co_await rt::run_blocking([path = std::move(path)] { return preview_blocking(path); });
  if (!r) co_return Error("read local preview bytes", r.error());
  co_return std::move(*r);
}

}  // namespace corvane
