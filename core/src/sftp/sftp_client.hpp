// Our asynchronous SFTP version 3 client over one SSH session channel (the "sftp"
// subsystem already requested on it).
//
//   auto client = co_await SftpClient::start(std::move(channel));   // INIT/VERSION, limits
//   auto h = co_await (*client)->open("/etc/hostname", sftp::FXF_READ);
//   auto bytes = co_await (*client)->read(*h, 0, 65536);            // "" at end of file
//   (*client)->close_in_background(std::move(*h));
//
// Every request waits at most `timeout` (10 s) for its reply, counted from the moment
// it was queued. Several requests may be outstanding at once (`send_read`/`finish_read`
// and `send_write`/`finish_write` keep a window); the plain operations wait for their
// own reply before they return. A background reader hands each reply to its request
// by id, and one writer task puts the packets on the channel in the order they were
// queued.
//
// Error texts (the error's message, no causes):
//   "{status name}: {server's message}"   the server answered with an error status
//   "I/O: {}"                             the channel or connection failed or ended
//   "Timeout"                             no reply within the timeout
//   "Limit exceeded: {}"                  refused because of a limit the server set
//   "Unexpected packet"                   a reply of the wrong type
//   "Too many entries: {}"                a directory read past its bounds (read_dir)
//   "Stopped"                             a directory read given up (read_dir)
//   anything else                         a protocol violation of the server
// A protocol violation (a packet length beyond the maximum, a reply to an unknown id, a
// packet cut short, a malformed reply) breaks the session: the requests outstanding and
// every later one fail with its text. So does the end of the channel, with its "I/O"
// text.
#pragma once

#include "error.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "sftp/sftp_packet.hpp"
#include "ssh/channel.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The read and write payload the client uses when the server announces no limits.
inline constexpr std::uint32_t kSftpDefaultTransferLimit = 261120;
inline constexpr std::chrono::seconds kSftpRequestTimeout{10};
// The largest packet taken from a server, whatever limits it announces: a packet whose
// length field claims more breaks the session before any of it is buffered.
inline constexpr std::uint32_t kSftpMaxIncomingPacket = 256 * 1024;
// What one directory read may gather: more entries, or longer names in all, fail the
// read as a whole.
inline constexpr std::size_t kSftpMaxListingEntries = 100000;
inline constexpr std::size_t kSftpMaxListingNameBytes = 32 * 1024 * 1024;

struct SftpServerInfo {
  std::uint32_t version = 0;
  bool hardlink = false;  // hardlink@openssh.com "1"
  bool fsync = false;     // fsync@openssh.com "1"
  bool statvfs = false;   // statvfs@openssh.com "2"
  bool limits = false;    // limits@openssh.com "1", and its answer below
  sftp::Limits announced;  // as the server answered (0: no limit)
};

// An open remote file or directory, as the server named it.
struct SftpHandle {
  std::string bytes;
};

class SftpClient {
 public:
  struct State;

  // A request that has been queued and whose reply has not been taken yet.
  struct Pending {
    std::uint32_t id = 0;
    std::uint32_t asked = 0;  // for reads: the length asked for
    rt::Receiver<std::optional<sftp::Packet>> reply;  // none when the request timed out
  };

  // Sends INIT (version 3), reads VERSION with its extensions and, when the server
  // offers limits@openssh.com "1", asks for its limits at once.
  static rt::Task<Result<std::shared_ptr<SftpClient>>> start(
      Channel channel, std::chrono::milliseconds timeout = kSftpRequestTimeout);

  explicit SftpClient(std::shared_ptr<State> state);
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;
  // Stops the reader and the writer; the channel is released once they have let go.
  ~SftpClient();

  const SftpServerInfo& server() const;
  // The largest payload of one READ or WRITE request.
  std::uint32_t max_read() const;
  std::uint32_t max_write() const;

  rt::Task<Result<sftp::Attrs>> stat(std::string_view path);
  rt::Task<Result<SftpHandle>> open(std::string_view path, std::uint32_t flags);
  rt::Task<Result<SftpHandle>> open_dir(std::string_view path);
  rt::Task<corvane::Status> close(SftpHandle handle);
  // Queues CLOSE and does not wait for its answer.
  void close_in_background(SftpHandle handle);

  // Up to `length` bytes (no more than max_read()) at `offset`; "" at end of file.
  rt::Task<Result<std::string>> read(const SftpHandle& handle, std::uint64_t offset, std::uint32_t length);
  // The same into `buffer` (at most its size, and max_read()): the count of bytes
  // placed at its start, 0 at end of file.
  rt::Task<Result<std::size_t>> read_into(const SftpHandle& handle, std::uint64_t offset, std::span<char> buffer);

  // The window operations: queue now, take the reply later (in any order).
  Result<Pending> send_read(const SftpHandle& handle, std::uint64_t offset, std::uint32_t length);
  rt::Task<Result<std::string>> finish_read(Pending pending);
  // As finish_read, the data copied into `buffer` (which holds at least `asked` bytes).
  rt::Task<Result<std::size_t>> finish_read_into(Pending pending, std::span<char> buffer);
  // `data` must be no longer than max_write().
  Result<Pending> send_write(const SftpHandle& handle, std::uint64_t offset, std::string_view data);
  rt::Task<corvane::Status> finish_write(Pending pending);

  // Every entry of a directory (OPENDIR, READDIR until EOF, CLOSE), "." and ".." left
  // out, without their long names. More than kSftpMaxListingEntries entries, or names
  // of more than kSftpMaxListingNameBytes in all, fail it as a whole ("Too many
  // entries: ..."). `stop`, asked before each READDIR, gives the read up ("Stopped").
  rt::Task<Result<std::vector<sftp::NameEntry>>> read_dir(std::string path, std::function<bool()> stop = {});
  rt::Task<corvane::Status> remove(std::string_view path);
  rt::Task<corvane::Status> rmdir(std::string_view path);
  rt::Task<corvane::Status> mkdir(std::string_view path);
  rt::Task<corvane::Status> rename(std::string_view from, std::string_view to);

  // The strand of the connection the client's channel runs on: its reader and writer
  // run there, so a task on it hands requests and replies over without waking a thread.
  rt::Executor strand() const;

  // Requests sent and not yet answered (for tests and the benchmark).
  std::size_t outstanding() const;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace corvane
