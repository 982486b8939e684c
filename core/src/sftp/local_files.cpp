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

Result<std::vector<FileEntry>> list_blocking(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return Error(fmt::format("read local dir '{}'", path));
  std::vector<FileEntry> entries;
  if (auto parent = listing_parent(path)) {
    std::string text = platform::utf8_lossy(*parent);
    entries.push_back(FileEntry{"..", text.empty() ? std::string("/") : std::move(text), 0, true});
  }
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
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
    if (e->d_type != DT_UNKNOWN)
      is_dir = e->d_type == DT_DIR;
    else if (have_stat)
      is_dir = S_ISDIR(st.st_mode);
    FileEntry entry;
    entry.name = platform::utf8_lossy(raw);
    entry.path = platform::utf8_lossy(join_listing_path(path, raw));
    entry.size = have_stat ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.is_dir = is_dir;
    entries.push_back(std::move(entry));
  }
  sort_entries(entries);
  return entries;
}

Result<std::string> preview_blocking(const std::string& path) {
  // Non-blocking open: a FIFO must not hold the pool thread until a writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error("open local file for preview");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error("open local file for preview");
  }
  std::string buffer(4096, '\0');
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return Error("read local preview bytes");
  buffer.resize(static_cast<std::size_t>(n));
  return platform::utf8_lossy(buffer);
}

}  // namespace

rt::Task<Result<std::vector<FileEntry>>> list_local_entries(std::string path) {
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
