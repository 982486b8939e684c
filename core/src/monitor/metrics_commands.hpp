// The remote commands of a sampling cycle, sent exactly as written, one "exec" each.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace corvane {

// Started together every cycle; output n feeds cpu, ram, disk, uptime, load.
inline constexpr std::array<std::string_view, 5> METRIC_COMMANDS = {
    "env LC_ALL=C top -bn1 2>/dev/null | head -5",
    "env LC_ALL=C free -b 2>/dev/null || env LC_ALL=C vm_stat 2>/dev/null",
    "env LC_ALL=C df -k / 2>/dev/null",
    "env LC_ALL=C uptime 2>/dev/null",
    "cat /proc/loadavg 2>/dev/null",
};

// Processor fallbacks, run one after the other when the top output gave nothing.
inline constexpr std::string_view CMD_CPU_USAGE_LINE = "env LC_ALL=C top -l 1 -n 0 2>/dev/null | grep 'CPU usage'";
inline constexpr std::string_view CMD_PROC_STAT = "head -1 /proc/stat 2>/dev/null";
// Memory size, run when output 2 is vm_stat's.
inline constexpr std::string_view CMD_MEMSIZE = "sysctl hw.memsize 2>/dev/null";

// Argument texts of the two forms of the process listing.
inline constexpr std::string_view PS_ARGS_PROCPS = "-eo pid=,ppid=,pcpu=,pmem=,comm= --sort=-pcpu";
inline constexpr std::string_view PS_ARGS_BSD = "-Aceo pid=,ppid=,pcpu=,pmem=,comm= -r";

// The process listing: the three busiest processes other than the listing's own
// shell, its parent and grandparent (and their children), as "cpu mem name" lines.
std::string ps_command(std::string_view ps_args);

}  // namespace corvane
