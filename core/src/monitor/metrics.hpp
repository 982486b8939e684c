// One metrics sample of a host, as produced by a sampling cycle of the SSH monitor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One of the busiest processes of a host.
struct ProcessInfo {
  std::string name;  // command name as printed, runs of blanks reduced to one
  double cpu = 0;    // processor percent as printed by the host
  double mem = 0;    // memory percent as printed by the host

  friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

// A metrics sample. Every optional field is absent when nothing could be read;
// a sample never carries zeros in place of missing values.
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

}  // namespace corvane
