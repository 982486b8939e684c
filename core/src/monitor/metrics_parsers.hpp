// Pure parsers that turn the output of the metrics commands into the fields of
// HostMetrics. None of them fails: a parser that finds nothing returns none.
// Inputs are command outputs with every line ended by a line feed; the output of a
// command that failed is the empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/records.hpp"

namespace corvane {

// Every "," with an ASCII digit right before and right after it becomes ".".
std::string normalize_decimal_commas(std::string_view text);

// Processor busy percent from procps or BusyBox "top -bn1 | head -5".
std::optional<double> parse_cpu_top(std::string_view output);
// Processor busy percent from the "CPU usage:" line of the BSD-style top.
std::optional<double> parse_cpu_usage_line(std::string_view output);
// Processor busy percent since boot from the first line of /proc/stat.
std::optional<double> parse_proc_stat(std::string_view output);
// Memory in use from "free -b" (procps or BusyBox).
std::optional<double> parse_mem_free(std::string_view output);
// Memory in use from vm_stat output and the "sysctl hw.memsize" answer.
std::optional<double> parse_mem_vm_stat(std::string_view vm_stat, std::string_view memsize);
// The number after the key of one vm_stat line ("Pages free:   12345." -> 12345).
std::optional<double> vm_stat_value(std::string_view line, std::string_view key);
// Use of the file system holding "/" from "df -k /".
std::optional<double> parse_disk(std::string_view output);
// Time since boot as the host prints it, e.g. "3 days" or "2:17".
std::optional<std::string> parse_uptime(std::string_view output);
// The three load averages from /proc/loadavg.
std::optional<std::string> parse_loadavg(std::string_view output);
// At most three processes from lines of "cpu mem name".
std::optional<std::vector<ProcessInfo>> parse_top_processes(std::string_view output);

}  // namespace corvane
