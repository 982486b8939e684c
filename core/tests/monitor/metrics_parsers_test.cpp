// The metrics parsers against real outputs of procps, BusyBox and macOS tools.
#include "monitor/metrics_parsers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixture_file.hpp"

namespace corvane {
namespace {

using PercentParser = std::function<std::optional<double>(std::string_view)>;

// One row of a parser table. The parser is held as a std::function so that plain functions and
// closures with a bound second argument fit the same table; an empty expected value means the
// parser must give nothing.
struct PercentCase {
  const char* label;
  PercentParser parse;
  std::string input;
  std::optional<double> expected;
};

void check_percent_cases(const std::vector<PercentCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = c.parse(c.input);
    // A mismatch in presence ends the whole table, because ASSERT leaves this function and the
    // next line reads both values. A wrong figure only marks its row, and the loop goes on. The -1
    // is just what gets printed when the parser gave nothing.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? *got : -1);
    if (got) EXPECT_NEAR(*got, *c.expected, 1e-9);
  }
}

// A comma changes only with a digit on both sides. In "us, 0,5" the first comma is followed by a
// blank and stays a separator, while the second becomes a point. In "1,2,3" the middle digit
// serves both commas.
TEST(NormalizeDecimalCommas, OnlyCommasBetweenDigits) {
  EXPECT_EQ(normalize_decimal_commas("1,5"), "1.5");
  EXPECT_EQ(normalize_decimal_commas("1,2,3"), "1.2.3");
  EXPECT_EQ(normalize_decimal_commas("us, 0,5"), "us, 0.5");
  EXPECT_EQ(normalize_decimal_commas(",5 1, ,"), ",5 1, ,");
  EXPECT_EQ(normalize_decimal_commas(""), "");
}

// CPU use is 100 minus the idle share, held within 0 to 100: idle -5 would give 105 and becomes
// 100, idle 120 would give -20 and becomes 0. For top output the first CPU line decides, so a
// later good line does not rescue one without a readable idle figure. The usage-line parser
// differs: a line with no idle part is passed over, but an idle figure that does not parse ends
// the search.
TEST(CpuParsers, RealOutputs) {
  // For /proc/stat the fourth and fifth counters, idle and I/O wait, count as not busy, and at
  // least four counters are needed. In "a 100 +0 0 100" only the a is dropped; +0 counts as zero,
  // which leaves 100, 0, 0, 100 and so 100 busy of 200, or 50 %. Counters that are all zero give
  // nothing, as there is no total to divide by.
  check_percent_cases({
      {"procps top", parse_cpu_top, fixture("procps_top.txt"), 12.5},
      {"procps top, 100.0 id glued to the comma", parse_cpu_top, fixture("procps_top_idle_100.txt"), 0.0},
      {"procps top with decimal commas", parse_cpu_top, fixture("procps_top_decimal_comma.txt"), 2.2},
      {"procps 3 top, %id without blank", parse_cpu_top, fixture("procps3_top.txt"), 4.0},
      {"per-processor line is taken like the summary", parse_cpu_top, fixture("procps_top_percpu.txt"), 5.0},
      {"busybox top", parse_cpu_top, fixture("busybox_top.txt"), 0.0},
      {"busybox top, 94% idle", parse_cpu_top, "CPU:   4% usr   2% sys   0% nic  94% idle   0% io\n", 6.0},
      {"98.1%id without blank", parse_cpu_top, "%Cpu(s):  1.0%us, 98.1%id\n", 1.9},
      {"busybox value before idle does not parse", parse_cpu_top,
       "CPU: x usr abc idle\n%Cpu(s): 10.0 us, 90.0 id\n", std::nullopt},
      {"procps line without colon", parse_cpu_top, "%Cpu(s) 10.0 us 90.0 id\n", std::nullopt},
      {"procps line without idle stops the search", parse_cpu_top, "%Cpu(s): 1.0 us\nCPU: 90% idle\n", std::nullopt},
      {"negative idle clamps to 100", parse_cpu_top, "%Cpu(s): -5.0 id\n", 100.0},
      {"idle above 100 clamps to 0", parse_cpu_top, "%Cpu(s): 120.0 id\n", 0.0},
      {"idle that is not a figure", parse_cpu_top, "%Cpu(s): nan id, inf idle\n", std::nullopt},
      {"no cpu line at all", parse_cpu_top, fixture("procps_free.txt"), std::nullopt},
      {"macOS CPU usage line", parse_cpu_usage_line, fixture("macos_top_cpu_usage.txt"), 15.79},
      {"macOS CPU usage line, decimal commas", parse_cpu_usage_line,
       fixture("macos_top_cpu_usage_decimal_comma.txt"), 15.79},
      {"CPU usage idle that does not parse ends the search", parse_cpu_usage_line,
       "CPU usage: x% idle\nCPU usage: 10% idle\n", std::nullopt},
      {"CPU usage line without idle goes on", parse_cpu_usage_line,
       "CPU usage: 1% user\nCPU usage: 5% user, 90% idle\n", 10.0},
      {"/proc/stat", parse_proc_stat, fixture("proc_stat.txt"),
       (21193.0 + 17074 + 959) / (21193.0 + 17074 + 654405 + 585 + 959) * 100},
      {"/proc/stat example", parse_proc_stat, "cpu  100 0 100 700 100 0 0 0 0 0\n", 20.0},
      {"/proc/stat with three values", parse_proc_stat, "cpu  1 2 3\n", std::nullopt},
      {"/proc/stat skips tokens that are not counters", parse_proc_stat, "cpu  a 100 +0 0 100\n", 50.0},
      {"/proc/stat all zero", parse_proc_stat, "cpu  0 0 0 0\n", std::nullopt},
      {"/proc/stat other first token", parse_proc_stat, "intr 1 2 3 4\n", std::nullopt},
  });
}

// Use is (total - available) / total, so memory that caches could give back does not count as
// used. A line of 6 tokens has no available column and falls back to free: (1033166848 -
// 421068800) / 1033166848 is about 59.2 %. A total of 0 ends the search without a value.
TEST(MemoryParsers, RealOutputs) {
  const double mac_total = 17179869184.0;
  check_percent_cases({
      {"procps free -b", parse_mem_free, fixture("procps_free.txt"),
       (25274441728.0 - 24788975616.0) / 25274441728.0 * 100},
      {"busybox free -b", parse_mem_free, fixture("busybox_free.txt"),
       (25274441728.0 - 24788742144.0) / 25274441728.0 * 100},
      {"old busybox free -b, 6 tokens: the free column", parse_mem_free, fixture("busybox_free_old.txt"),
       (1033166848.0 - 421068800.0) / 1033166848.0 * 100},
      {"total 0 gives nothing even with later Mem: lines", parse_mem_free,
       "Mem: 0 1 2 3\nMem: 100 50 50 0 0 0 50\n", std::nullopt},
      {"three tokens: nothing", parse_mem_free, "Mem: 100 50\n", std::nullopt},
      {"vm_stat output is not free's", parse_mem_free, fixture("macos_vm_stat.txt"), std::nullopt},
  });
  // Binds the memory size so that the two-argument parser fits PercentCase. The closure copies the
  // view, not the text, so the text must outlive it; the local string below and the literals do.
  auto vm = [&](std::string_view memsize) {
    return [memsize](std::string_view vm_stat) { return parse_mem_vm_stat(vm_stat, memsize); };
  };
  const std::string memsize = fixture("macos_memsize.txt");
  // Free and speculative pages both count as unused. With 4096-byte pages, 64 + 64 pages are
  // 524288 bytes, half of 1048576, hence 50 %. In the row with two free lines the last one
  // replaces the first: 128 pages give 50 %, where a sum of 129 would give about 49.6 %.
  check_percent_cases({
      {"macOS vm_stat", vm(memsize), fixture("macos_vm_stat.txt"),
       (mac_total - 16384.0 * (3502 + 2547)) / mac_total * 100},
      {"vm_stat without page size uses 4096", vm("hw.memsize: 1048576\n"),
       "Mach Virtual Memory Statistics:\nPages free: 64.\nPages speculative: 64.\n", 50.0},
      {"later lines override earlier ones", vm("hw.memsize: 1048576\n"),
       "Mach Virtual Memory Statistics:\nPages free: 1.\nPages free: 128.\n", 50.0},
      {"memsize missing", vm(""), fixture("macos_vm_stat.txt"), std::nullopt},
      {"memsize zero", vm("hw.memsize: 0\n"), fixture("macos_vm_stat.txt"), std::nullopt},
  });
  // The full stops that end a vm_stat figure are stripped, even when doubled, and blanks before
  // the label are allowed. A label with no figure after it gives nothing, not 0.
  EXPECT_EQ(vm_stat_value("Pages free:                               12345.", "Pages free:"), 12345.0);
  EXPECT_EQ(vm_stat_value("   Pages free: 7..", "Pages free:"), 7.0);
  EXPECT_EQ(vm_stat_value("Pages active: 7.", "Pages free:"), std::nullopt);
  EXPECT_EQ(vm_stat_value("Pages free:", "Pages free:"), std::nullopt);
}

TEST(DiskParser, RealOutputs) {
  // The header's own "Use%" must not be taken for a figure, so a header alone gives nothing. A
  // data line broken in two gives nothing either.
  check_percent_cases({
      {"procps df", parse_disk, fixture("procps_df.txt"), 18.0},
      {"busybox df", parse_disk, fixture("busybox_df.txt"), 18.0},
      {"macOS df, Capacity column", parse_disk, fixture("macos_df.txt"), 5.0},
      {"wrapped data line gives nothing", parse_disk, fixture("df_wrapped.txt"), std::nullopt},
      {"header only", parse_disk, "Filesystem 1K-blocks Used Available Use% Mounted on\n", std::nullopt},
      {"no percent column", parse_disk, "a b c\n1 2 3\n", std::nullopt},
  });
}

TEST(TextParsers, UptimeAndLoad) {
  struct Case {
    const char* label;
    std::string input;
    std::optional<std::string> uptime;
  };
  // The result is the text after "up" as far as the first comma, so "up 3 days,  4:05" gives "3
  // days" and the hours are dropped. The word matches in either case but needs something before it
  // on the line: "up 3 days" alone gives nothing.
  const Case cases[] = {
      {"procps", fixture("procps_uptime.txt"), "14 min"},
      {"busybox", fixture("busybox_uptime.txt"), "14 min"},
      {"busybox without a user count", fixture("busybox_uptime_no_users.txt"), "3 days"},
      {"busybox short uptime without a user count", " 10:01:02 up  4:05,  load average: 0.00, 0.01, 0.05\n", "4:05"},
      {"macOS", fixture("macos_uptime.txt"), "2:17"},
      {"macOS days", fixture("macos_uptime_days.txt"), "12 days"},
      {"days", "10:01:02 up 3 days,  4:05,  2 users,  load average: 0.00, 0.01, 0.05\n", "3 days"},
      {"one day, leading blank", " 10:01:02 up 1 day,  2:03,  1 user,  load average: 0.10, 0.20, 0.30\n", "1 day"},
      {"minutes", "10:01:02 up 5 min,  1 user,  load average: 0.00, 0.00, 0.00\n", "5 min"},
      {"zero users", "12:00:00 up 10 days, 3:44, 0 users\n", "10 days"},
      {"upper-case UP", "12:00:00 UP 2:00, 1 user\n", "2:00"},
      {"line beginning with up", "up 3 days\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_uptime(c.input), c.uptime);
  }
  // The first three figures are kept as text, so "0.52" is not reformatted. With fewer than three
  // there is no value.
  EXPECT_EQ(parse_loadavg(fixture("proc_loadavg.txt")), "1.62 0.93 0.46");
  EXPECT_EQ(parse_loadavg("0.52 0.58 0.59 1/345 12345\n"), "0.52 0.58 0.59");
  EXPECT_EQ(parse_loadavg("0.52 0.58\n"), std::nullopt);
  EXPECT_EQ(parse_loadavg(""), std::nullopt);
}

TEST(ProcessParser, RealOutputs) {
  using P = std::vector<ProcessInfo>;
  // Each line holds CPU share, memory share and then the name, which may itself contain blanks.
  EXPECT_EQ(parse_top_processes(fixture("procps_ps.txt")),
            (P{{"ps", 100, 0}, {"bash", 4.5, 0}, {"kdamond.0", 0.3, 0}}));
  // Stops after three good lines; blanks inside a name collapse to one.
  EXPECT_EQ(parse_top_processes(fixture("macos_ps.txt")),
            (P{{"WindowServer", 12.3, 1.5}, {"Google Chrome Helper (Renderer)", 4.0, 0.8}, {"kernel_task", 2.1, 0.3}}));
  // Decimal commas in the figures are read as points, so 12,5 becomes 12.5.
  EXPECT_EQ(parse_top_processes(fixture("ps_decimal_comma.txt")),
            (P{{"postgres: writer", 12.5, 3.1}, {"nginx: worker process", 0.7, 1.2}}));
  // Lines without a name or with figures that do not parse are skipped.
  EXPECT_EQ(parse_top_processes("1.0 2.0\nx 1.0 sh\n3.0 4.0   a   b\n"), (P{{"a b", 3.0, 4.0}}));
  // With no good line the result is absent, not an empty list.
  EXPECT_EQ(parse_top_processes(""), std::nullopt);
  EXPECT_EQ(parse_top_processes("garbage\n"), std::nullopt);
}

TEST(Parsers, EmptyAndGarbageGiveNothing) {
  // These inputs hold bytes that are not valid UTF-8 and labels with no figures after them. Each
  // parser must return without a value for all of them.
  const std::string inputs[] = {"", "\n\n", "garbage\xff\xfe text\n", "%Cpu(s):\n", "CPU:\n", "Mem:\n"};
  for (const auto& in : inputs) {
    EXPECT_FALSE(parse_cpu_top(in));
    EXPECT_FALSE(parse_cpu_usage_line(in));
    EXPECT_FALSE(parse_proc_stat(in));
    EXPECT_FALSE(parse_mem_free(in));
    // The same text serves as vm_stat output and as memory size, so neither argument is usable.
    EXPECT_FALSE(parse_mem_vm_stat(in, in));
    EXPECT_FALSE(parse_disk(in));
    EXPECT_FALSE(parse_uptime(in));
    EXPECT_FALSE(parse_loadavg(in));
    EXPECT_FALSE(parse_top_processes(in));
  }
}

}  // namespace
}  // namespace corvane
