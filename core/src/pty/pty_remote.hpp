// The remote shell as a terminal's task sees it: the session channel the shell runs
// on, reduced to the operations the running loop needs. The SSH channel provides it
// for real terminals.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// One message of the channel, in the order the server sent it.
struct RemoteMessage {
  enum class Kind : std::uint8_t {
    Data,          // channel data
    ExtendedData,  // extended data of any type code (stderr)
    Eof,
    Close,
    Other,  // exit status, exit signal, window adjustments, request replies ...
  };
  Kind kind = Kind::Other;
  std::vector<std::uint8_t> bytes;  // Data and ExtendedData only
};

class PtyRemote {
 public:
  virtual ~PtyRemote() = default;

  // The next message; none once the channel has ended (no more will come).
  virtual rt::Task<std::optional<RemoteMessage>> next() = 0;
  // Writes every byte as channel data, at most 8192 bytes per data message; done
  // once the last byte has been handed to the connection.
  virtual rt::Task<Status> write(std::span<const std::uint8_t> bytes) = 0;
  // "window-change" with the size in characters (0 x 0 pixels), no reply asked.
  virtual rt::Task<Status> window_change(std::uint16_t cols, std::uint16_t rows) = 0;
  // Channel EOF.
  virtual rt::Task<Status> send_eof() = 0;
  // Why the connection under the channel has ended (closed or broken by the server,
  // the network, a keepalive timeout, or a jump host's connection that ended); none
  // while it lives.
  virtual std::optional<std::string> connection_lost() const { return std::nullopt; }

  // Where a task that waits in `next` must run so that stopping it (cancelling its
  // wait) is safe: the executor that serialises the channel's own work. None when
  // any executor serves.
  virtual std::optional<rt::Executor> reader_executor() const { return std::nullopt; }
};

}  // namespace corvane
