#include "sftp/sftp_worker.hpp"

#include "platform/utf8.hpp"
#include "runtime/blocking.hpp"
#include "runtime/run_on.hpp"
#include "sftp/entry_order.hpp"
#include "sftp/progress_pacer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {
namespace {

// A local file descriptor, closed on the blocking pool when the transfer lets go.
class LocalFile {
 public:
  LocalFile() = default;
  explicit LocalFile(int fd) : fd_(fd) {}
  LocalFile(LocalFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  LocalFile& operator=(LocalFile&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~LocalFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  rt::Task<void> release() {
    if (fd_ < 0) co_return;
    (void)co_await rt::run_blocking([fd = std::exchange(fd_, -1)] { ::close(fd); });
  }

 private:
  int fd_ = -1;
};

// The local file helpers take the descriptor, not the file: the LocalFile stays with the
// transfer that owns it. `buffer` and `data` point into that transfer's frame, which
// waits for the blocking job to end even when it is cancelled (see run_blocking).

// One read of up to `size` bytes; none on failure.
rt::Task<std::optional<std::size_t>> read_local(int fd, char* buffer, std::size_t size) {
  auto r = co_await rt::run_blocking([fd, buffer, size]() -> ssize_t {
    ssize_t n;
    do {
      n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
  });
  if (!r || *r < 0) co_return std::nullopt;
  co_return static_cast<std::size_t>(*r);
}

rt::Task<bool> write_local(int fd, const char* data, std::size_t size) {
  auto r = co_await rt::run_blocking([fd, data, size] {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  });
  co_return r && *r;
}

rt::Task<std::uint64_t> local_size(int fd) {
  auto r = co_await rt::run_blocking([fd]() -> std::uint64_t {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  });
  co_return r ? *r : 0;
}

// The file a download writes before it takes the target's place: a new file beside
// the target, so that a failed download leaves the target as it was.
struct PartFile {
  LocalFile file;
  std::string path;
};

// Creates the part file of a download into `target`. Fails (none) when the target is a
// directory or the folder takes no new file. A link in the target's place is not
// followed: the finished download replaces the link itself. The part file takes the
// permissions of the file it replaces, or the usual ones of a new file.
rt::Task<std::optional<PartFile>> create_part_file(std::string target) {
  auto r = co_await rt::run_blocking([target]() -> std::optional<PartFile> {
    struct stat st {};
    mode_t mode = 0666;
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::nullopt;
      if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string path = fmt::format("{}.corvane-download-{:08x}", folder, random());
      int fd;
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        // The mode given to open() passed the umask; a replaced file keeps its own.
        if (S_ISREG(st.st_mode)) (void)::fchmod(fd, mode);
        return PartFile{LocalFile(fd), std::move(path)};
      }
      if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
  });
  if (!r || !*r) co_return std::nullopt;
  co_return std::move(**r);
}

// Closes the part file and moves it over the target; false when that fails (the part
// file is then removed).
rt::Task<bool> finish_part_file(PartFile part, std::string target) {
  co_await part.file.release();
  auto r = co_await rt::run_blocking([path = part.path, target] {
    if (::rename(path.c_str(), target.c_str()) == 0) return true;
    ::unlink(path.c_str());
    return false;
  });
  co_return r && *r;
}

// Closes and removes the part file of a failed download.
rt::Task<void> discard_part_file(PartFile part) {
  co_await part.file.release();
  (void)co_await rt::run_blocking([path = part.path] { ::unlink(path.c_str()); });
}

// Opens the source of an upload: a regular file, or a link to one; none for anything
// else (a directory, a device, a FIFO, whose open must not wait for a writer).
rt::Task<std::optional<LocalFile>> open_upload_source(std::string path) {
  auto r = co_await rt::run_blocking([path]() -> int {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  });
  if (!r || *r < 0) co_return std::nullopt;
  co_return LocalFile(*r);
}

// True when `path` has a component that is exactly "..", "/" and "\" both separating.
bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A waiting send; false when the channel is closed (the forwarder has ended), which
// discards the event. Not a coroutine: the task send() returns holds the channel itself.
rt::Task<bool> emit(const rt::Sender<CoreEvent>& events, CoreEvent event) { return events.send(std::move(event)); }

rt::Task<bool> op_done(const rt::Sender<CoreEvent>& events, std::optional<std::string> error) {
  return emit(events, CoreEvent::SftpOpDone{std::move(error)});
}

// Why a listing was refused as a whole or given up, for the user; none for the other
// failures, whose cause the listing's text leaves out.
std::optional<std::string> listing_refusal(const Error& e) {
  constexpr std::string_view too_many = "Too many entries: ";
  if (e.message().starts_with(too_many)) return e.message().substr(too_many.size());
  if (e.message() == "Stopped") return std::string("the session was closed");
  return std::nullopt;
}

// The requests below own what they use (the client, the paths, the event sender), as
// every task does that a deadline or a spawn might leave running behind its caller.
rt::Task<void> list(std::shared_ptr<SftpClient> client, std::string path, rt::Sender<CoreEvent> events,
                    std::function<bool()> stop) {
  auto names = co_await client->read_dir(path, std::move(stop));
  if (!names) {
    auto text = fmt::format("ListDir failed: read remote dir '{}'", path);
    if (auto why = listing_refusal(names.error())) text = fmt::format("{}: {}", text, *why);
    co_await emit(events, CoreEvent::SftpError{std::move(text)});
    co_return;
  }
  std::vector<FileEntry> entries;
  entries.reserve(names->size() + 1);
  if (auto parent = listing_parent(path)) entries.push_back(FileEntry{"..", std::move(*parent), 0, true});
  for (auto& n : *names) {
    FileEntry e;
    e.path = join_listing_path(path, n.filename);
    e.name = std::move(n.filename);
    e.size = n.attrs.size.value_or(0);
    e.is_dir = n.attrs.is_dir();
    entries.push_back(std::move(e));
  }
  sort_entries(entries);
  co_await emit(events, CoreEvent::FileDirListed{path, std::move(entries)});
}

// How many 64 KiB chunks an upload reads from its local file at a time.
constexpr std::size_t kLocalBlockChunks = 4;

// Sends one chunk of an upload at `offset` as writes of at most the server's write limit:
// every write but the last waits for its status; the last is left outstanding. None when
// a write fails.
rt::Task<std::optional<SftpClient::Pending>> send_chunk(SftpClient& client, const SftpHandle& handle,  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited directly by the upload that owns them
                                                        std::uint64_t offset, std::string_view data) {
  for (;;) {
    auto piece = data.substr(0, client.max_write());
    auto p = client.send_write(handle, offset, piece);
    if (!p) co_return std::nullopt;
    data.remove_prefix(piece.size());
    if (data.empty()) co_return std::move(*p);
    if (!co_await client.finish_write(std::move(*p))) co_return std::nullopt;
    offset += piece.size();
  }
}

// Download and upload: the failure text of the failing step, or none on success.
// Nothing is touched before the source has shown itself to be a file that opens, and a
// download writes a part file that takes the target's place only once it is whole.
rt::Task<std::optional<std::string>> download(std::shared_ptr<SftpClient> client, SftpRequest::Download d,
                                              rt::Sender<CoreEvent> events) {
  if (has_dot_dot_component(d.local)) co_return fmt::format("Download destination path contains '..': {}", d.local);
  if (has_nul(d.local) || has_nul(d.remote)) co_return std::string("Path contains null bytes");
  std::uint64_t total = 0;
  auto attrs = co_await client->stat(d.remote);
  if (attrs && attrs->size) total = *attrs->size;
  // A directory (or a link to one) opens on many servers and fails only at its read.
  if (attrs && attrs->is_dir()) co_return std::string("open remote file for download");
  auto remote = co_await client->open(d.remote, sftp::FXF_READ);
  if (!remote) co_return std::string("open remote file for download");
  auto part = co_await create_part_file(d.local);
  if (!part) {
    client->close_in_background(std::move(*remote));
    co_return std::string("create local file");
  }
  // One read is outstanding at a time. The next one goes out as soon as a chunk has
  // come, and the chunk is written to the local file while the server answers it.
  std::string buffer(kSftpChunkSize, '\0');
  std::optional<std::string> failure;
  std::uint64_t done = 0;
  ProgressPacer pacer;
  auto pending = client->send_read(*remote, 0, kSftpChunkSize);
  for (;;) {
    if (!pending) {
      failure = "read remote file";
      break;
    }
    auto n = co_await client->finish_read_into(std::move(*pending), buffer);
    if (!n) {
      failure = "read remote file";
      break;
    }
    if (*n == 0) break;
    pending = client->send_read(*remote, done + *n, kSftpChunkSize);
    if (!co_await write_local(part->file.fd(), buffer.data(), *n)) {
      failure = "write local file";
      break;
    }
    done += *n;
    if (pacer.due(done, rt::Clock::now())) co_await emit(events, CoreEvent::TransferProgress{d.transfer_id, done, total});
  }
  if (pacer.unreported(done)) co_await emit(events, CoreEvent::TransferProgress{d.transfer_id, done, total});
  client->close_in_background(std::move(*remote));
  if (failure) {
    co_await discard_part_file(std::move(*part));
    co_return failure;
  }
  if (!co_await finish_part_file(std::move(*part), d.local)) co_return std::string("create local file");
  co_return std::nullopt;
}

rt::Task<std::optional<std::string>> upload(std::shared_ptr<SftpClient> client, SftpRequest::Upload u,
                                            rt::Sender<CoreEvent> events) {
  if (has_dot_dot_component(u.local)) co_return fmt::format("Upload source path contains '..': {}", u.local);
  if (has_nul(u.local) || has_nul(u.remote)) co_return std::string("Path contains null bytes");
  auto local = co_await open_upload_source(u.local);
  if (!local) co_return std::string("open local file for upload");
  const std::uint64_t total = co_await local_size(local->fd());
  auto remote = co_await client->open(u.remote, sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_TRUNC);
  if (!remote) {
    co_await local->release();
    co_return std::string("create remote file for upload");
  }
  // One write of at most 64 KiB is outstanding at a time (fewer bytes when the server's
  // write limit is lower), each waiting for its status. The local file is read a few
  // chunks at a time, and the next block is read while the server takes the last write
  // of a block.
  std::string buffer(kLocalBlockChunks * kSftpChunkSize, '\0');
  std::optional<std::string> failure;
  std::uint64_t done = 0;
  ProgressPacer pacer;
  auto n = co_await read_local(local->fd(), buffer.data(), buffer.size());
  while (!failure) {
    if (!n) {
      failure = "read local file";
      break;
    }
    if (*n == 0) break;
    const std::string_view block(buffer.data(), *n);
    for (std::size_t at = 0; at < block.size() && !failure;) {
      const auto chunk = block.substr(at, kSftpChunkSize);
      auto last = co_await send_chunk(*client, *remote, done, chunk);
      if (!last) {
        failure = "write remote file";
        break;
      }
      at += chunk.size();
      // The packet holds its own copy of the data: the buffer takes the next block.
      if (at == block.size()) n = co_await read_local(local->fd(), buffer.data(), buffer.size());
      if (!co_await client->finish_write(std::move(*last))) {
        failure = "write remote file";
        break;
      }
      done += chunk.size();
      if (pacer.due(done, rt::Clock::now())) co_await emit(events, CoreEvent::TransferProgress{u.transfer_id, done, total});
    }
  }
  if (pacer.unreported(done)) co_await emit(events, CoreEvent::TransferProgress{u.transfer_id, done, total});
  client->close_in_background(std::move(*remote));
  co_await local->release();
  co_return failure;
}

rt::Task<void> preview(std::shared_ptr<SftpClient> client, std::string path, rt::Sender<CoreEvent> events) {
  auto handle = co_await client->open(path, sftp::FXF_READ);
  if (!handle) co_return;
  std::string buffer(kSftpPreviewSize, '\0');
  auto n = co_await client->read_into(*handle, 0, buffer);
  client->close_in_background(std::move(*handle));
  if (!n) co_return;
  co_await emit(events, CoreEvent::FilePreviewReady{path, platform::utf8_lossy(std::string_view(buffer.data(), *n))});
}

std::optional<std::string> failure_text(const corvane::Status& s) {
  if (s) return std::nullopt;
  return s.error().message();
}

}  // namespace

rt::Task<void> serve_sftp_request(std::shared_ptr<SftpClient> client, SftpRequest request,
                                  rt::Sender<CoreEvent> events, std::function<bool()> stop_listing) {
  if (auto* r = std::get_if<SftpRequest::List>(&request.kind)) {
    co_await list(client, std::move(r->path), events, std::move(stop_listing));
  } else if (auto* r = std::get_if<SftpRequest::Download>(&request.kind)) {
    auto strand = client->strand();
    co_await op_done(events, co_await rt::run_on(strand, download(client, std::move(*r), events)));
  } else if (auto* r = std::get_if<SftpRequest::Upload>(&request.kind)) {
    auto strand = client->strand();
    co_await op_done(events, co_await rt::run_on(strand, upload(client, std::move(*r), events)));
  } else if (auto* r = std::get_if<SftpRequest::Delete>(&request.kind)) {
    if (co_await client->remove(r->path)) {
      co_await op_done(events, std::nullopt);
      co_return;
    }
    co_await op_done(events, failure_text(co_await client->rmdir(r->path)));
  } else if (auto* r = std::get_if<SftpRequest::Mkdir>(&request.kind)) {
    co_await op_done(events, failure_text(co_await client->mkdir(r->path)));
  } else if (auto* r = std::get_if<SftpRequest::Rename>(&request.kind)) {
    co_await op_done(events, failure_text(co_await client->rename(r->from, r->to)));
  } else if (auto* r = std::get_if<SftpRequest::Preview>(&request.kind)) {
    co_await preview(client, std::move(r->path), events);
  }
}

rt::Task<void> sftp_request_loop(std::shared_ptr<SftpClient> client, SshSession session,
                                 rt::Receiver<SftpRequest> requests, rt::Sender<CoreEvent> events) {
  for (;;) {
    auto request = co_await requests.recv();
    if (!request || std::holds_alternative<SftpRequest::Close>(request->kind)) break;
    // A listing can go on for as long as the server likes: closing the session (which
    // releases the queue's sender) gives it up.
    co_await serve_sftp_request(client, std::move(*request), events, [&requests] { return requests.is_closed(); });
  }
  // Released in this order: events, queue, SFTP client (and its channel), connection.
  events = rt::Sender<CoreEvent>();
  requests = rt::Receiver<SftpRequest>();
  client.reset();
  SshSession released = std::move(session);
}

rt::Task<void> run_sftp_worker(std::string host_name, rt::Sender<CoreEvent> events, SshSession session,
                               std::shared_ptr<SftpClient> client, rt::Receiver<SftpRequest> requests) {
  co_await emit(events, CoreEvent::SftpConnected{host_name});
  co_await sftp_request_loop(std::move(client), std::move(session), std::move(requests), events);
  events = rt::Sender<CoreEvent>();
}

}  // namespace corvane
