// CoreEvent: the one record through which the engine's background tasks report to
// the desktop side. Moved, never shared: the sender builds it, a channel owns it while
// it waits, the reader consumes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "event/records.hpp"

namespace corvane {

struct CoreEvent {
  // A metrics sample of a host (a discovery run sends one with only os_info set).
  struct MetricsUpdated { std::string host; HostMetrics metrics; };
  struct HostStatusChanged { std::string host; ConnectionStatus status; };
  // Progress of an upload or download; total is 0 when the size is unknown.
  struct TransferProgress { std::uint64_t transfer_id = 0; std::uint64_t done = 0; std::uint64_t total = 0; };
  // A background failure to show to the user.
  struct Error { std::string message; };
  struct FileDirListed { std::string path; std::vector<FileEntry> entries; };
  struct SftpConnected { std::string host; };
  struct SftpError { std::string reason; };
  struct FilePreviewReady { std::string path; std::string content; };
  // The outcome of a mutating SFTP operation: no error text means success.
  struct SftpOpDone { std::optional<std::string> error; };
  struct PtyScreenUpdated { std::uint64_t id = 0; };
  // A terminal's task ended; id is the PTY id.
  struct PtyExited { std::uint64_t id = 0; };
  struct ServicesDetected { std::string host; std::vector<DetectedService> services; };
  struct ServicesFailed { std::string host; std::string message; };
  struct KeySetupProgress { std::string host; KeySetupStep step = KeySetupStep::GenerateKeyPair; };
  struct KeySetupComplete { std::string host; std::filesystem::path key_path; };
  struct KeySetupFailed { std::string host; std::string error; };
  struct KeySetupRollback { std::string host; std::string result; };
  struct UpdateAvailable { UpdateInfo info; };

  using Variant = std::variant<MetricsUpdated, HostStatusChanged, TransferProgress, Error, FileDirListed,
                               SftpConnected, SftpError, FilePreviewReady, SftpOpDone, PtyScreenUpdated, PtyExited,
                               ServicesDetected, ServicesFailed, KeySetupProgress, KeySetupComplete, KeySetupFailed,
                               KeySetupRollback, UpdateAvailable>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, CoreEvent>)
  CoreEvent(V&& v) : value(std::forward<V>(v)) {}  // NOLINT(implicit): CoreEvent(CoreEvent::PtyExited{1})

  template <class V>
  bool is() const { return std::holds_alternative<V>(value); }

  Variant value;
};

}  // namespace corvane
