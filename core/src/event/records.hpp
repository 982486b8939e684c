// The plain records that engine events carry: a host's metrics sample, its connection
// state and detected services, a directory entry, a key-setup step and a newer
// release. The subsystems that produce them build on this header, so the event
// folder depends on none of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// One of the busiest processes of a host.
struct ProcessInfo {
  std::string name;  // command name as printed, runs of blanks reduced to one
  double cpu = 0;    // processor percent as printed by the host
  double mem = 0;    // memory percent as printed by the host

  friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

// A metrics sample, as produced by a sampling cycle of the SSH monitor. Every optional
// field is absent when nothing could be read; a sample never carries zeros in place of
// missing values.
struct HostMetrics {
  std::optional<double> cpu_percent;   // 0..100
  std::optional<double> ram_percent;   // 0..100
  std::optional<double> disk_percent;  // 0..100, file system holding "/"
  std::optional<std::string> uptime;   // e.g. "3 days"
  std::optional<std::string> load_avg; // three load averages separated by single blanks
  std::optional<std::string> os_info;  // set only by service discovery
  std::optional<std::vector<ProcessInfo>> top_processes;  // at most 3
  std::chrono::steady_clock::time_point taken_at{};       // when the record was completed

  friend bool operator==(const HostMetrics&, const HostMetrics&) = default;
};

// The connection state of a monitored host. `message` is set only for Failed;
// two statuses are equal when their kinds are equal and, for Failed, their texts.
struct ConnectionStatus {
  enum class Kind : std::uint8_t { Unknown, Connecting, Connected, Failed };

  Kind kind = Kind::Unknown;
  std::string message;  // empty unless kind == Failed

  static ConnectionStatus unknown() { return {Kind::Unknown, {}}; }
  static ConnectionStatus connecting() { return {Kind::Connecting, {}}; }
  static ConnectionStatus connected() { return {Kind::Connected, {}}; }
  static ConnectionStatus failed(std::string message) { return {Kind::Failed, std::move(message)}; }

  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

// The kinds of server software the discovery probe recognises, in this fixed order.
enum class ServiceKind : std::uint8_t { Docker, Nginx, Postgresql, Redis, Nodejs };

// The value of a quick-scan metric: always a whole number.
struct MetricValue {
  std::int64_t integer = 0;

  friend bool operator==(const MetricValue&, const MetricValue&) = default;
};

struct ServiceMetric {
  std::string name;  // e.g. "containers_total"
  MetricValue value;

  friend bool operator==(const ServiceMetric&, const ServiceMetric&) = default;
};

// A service recognised on a host by the discovery probe.
struct DetectedService {
  ServiceKind kind = ServiceKind::Docker;
  std::vector<ServiceMetric> metrics;  // in the order found, possibly empty

  friend bool operator==(const DetectedService&, const DetectedService&) = default;
};

// One directory entry of a remote or local listing.
struct FileEntry {
  std::string name;
  std::string path;  // absolute
  std::uint64_t size = 0;  // bytes
  bool is_dir = false;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// The six steps of the guided key setup, numbered 1 to 6 in this order.
enum class KeySetupStep : std::uint8_t {
  GenerateKeyPair = 1,
  CopyPublicKey = 2,
  VerifyKeyAuth = 3,
  DisablePasswordAuth = 4,
  ReloadSshService = 5,
  FinalVerification = 6,
};

// A newer release than the running program.
struct UpdateInfo {
  std::string latest_version;  // the tag without its leading "v"s; the text that was compared
  std::string tag;             // the tag exactly as published
  bool can_self_update = false;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace corvane
