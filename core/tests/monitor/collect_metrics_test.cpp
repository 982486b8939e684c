// A sampling cycle over scripted command outputs taken from real hosts: which
// commands run, in which order, and what the sample holds.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "fixture_file.hpp"
#include "runtime/runtime.hpp"
#include "monitor/metrics_collect.hpp"
#include "monitor/metrics_commands.hpp"

namespace corvane {
namespace {

// Answers each command from a table; a command missing from the table prints
// nothing, like a tool the host lacks. Records every command it was given.
struct ScriptedHost {
  // The key is the exact command text. A stored Error is returned as a failed command, while a
  // missing key gives a successful, empty output; the tests rely on that difference.
  std::map<std::string, Result<std::string>, std::less<>> answers;
  // The runtime has two threads, so commands may overlap. The lock is held only across code that
  // does not suspend.
  std::mutex mutex;
  // further() skips the first five entries, so it may be called only once at least five commands
  // have run.
  std::vector<std::string> ran;

  // The callable keeps a pointer to this host, so the host must outlive each use of it.
  CommandRunner runner() {
    return [this](std::string command) -> rt::Task<Result<std::string>> {
      std::lock_guard lock(mutex);
      ran.push_back(command);
      auto it = answers.find(command);
      co_return it == answers.end() ? Result<std::string>(std::string()) : it->second;
    };
  }
  // The commands run after the five of METRIC_COMMANDS, in order.
  std::vector<std::string> further() const { return {ran.begin() + 5, ran.end()}; }
};

const std::string kPsFirst = ps_command(PS_ARGS_PROCPS);
const std::string kPsSecond = ps_command(PS_ARGS_BSD);

class CollectTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{2};
  ScriptedHost host;
  // Blocks until the cycle is done, which is why the tests can then read the recorded commands
  // without the lock.
  Result<HostMetrics> collect() { return runtime.block_on(collect_metrics_with(host.runner())); }
  // emplace keeps an answer that is already there; replacing one takes insert_or_assign.
  void answer(std::string_view command, std::string output) { host.answers.emplace(std::string(command), std::move(output)); }
};

TEST_F(CollectTest, ProcpsHostFillsEveryFieldWithoutFallbacks) {
  answer(METRIC_COMMANDS[0], fixture("procps_top.txt"));
  answer(METRIC_COMMANDS[1], fixture("procps_free.txt"));
  answer(METRIC_COMMANDS[2], fixture("procps_df.txt"));
  answer(METRIC_COMMANDS[3], fixture("procps_uptime.txt"));
  answer(METRIC_COMMANDS[4], fixture("proc_loadavg.txt"));
  answer(kPsFirst, fixture("procps_ps.txt"));
  const auto before = std::chrono::steady_clock::now();
  auto m = collect();
  ASSERT_TRUE(m.ok()) << m.error().full();
  EXPECT_DOUBLE_EQ(*m->cpu_percent, 12.5);
  // The fixture works out at about 1.92 %: (25274441728 - 24788975616) / 25274441728.
  EXPECT_TRUE(m->ram_percent && *m->ram_percent > 1 && *m->ram_percent < 3);
  EXPECT_EQ(m->disk_percent, 18.0);
  EXPECT_EQ(m->uptime, "14 min");
  EXPECT_EQ(m->load_avg, "1.62 0.93 0.46");
  EXPECT_EQ(m->os_info, std::nullopt);
  ASSERT_TRUE(m->top_processes);
  EXPECT_EQ(m->top_processes->size(), 3u);
  EXPECT_GE(m->taken_at, before);
  // The first listing gave processes, so the second is not asked for.
  EXPECT_EQ(host.further(), std::vector<std::string>{kPsFirst});
}

TEST_F(CollectTest, HostWithoutTopTriesTheUsageLineThenProcStat) {
  answer(CMD_PROC_STAT, "cpu  100 0 100 700 100 0 0 0 0 0\n");
  auto m = collect();
  ASSERT_TRUE(m.ok());
  // The counters add up to 1000, of which 700 idle and 100 I/O wait count as not busy: 200 / 1000
  // = 20 %.
  EXPECT_EQ(m->cpu_percent, 20.0);
  // Empty output from top leads to the usage line, and only when that gives nothing to /proc/stat.
  // The memory size is not asked for here, as there is no vm_stat output to combine it with.
  EXPECT_EQ(host.further(),
            (std::vector<std::string>{std::string(CMD_CPU_USAGE_LINE), std::string(CMD_PROC_STAT), kPsFirst, kPsSecond}));
  // Nothing answered anywhere: every field stays absent, zeros are never invented.
  EXPECT_EQ(m->ram_percent, std::nullopt);
  EXPECT_EQ(m->disk_percent, std::nullopt);
  EXPECT_EQ(m->top_processes, std::nullopt);
}

TEST_F(CollectTest, MacHostUsesVmStatMemsizeAndTheSecondProcessListing) {
  answer(METRIC_COMMANDS[1], fixture("macos_vm_stat.txt"));  // free missing: vm_stat answers
  answer(METRIC_COMMANDS[2], fixture("macos_df.txt"));
  answer(METRIC_COMMANDS[3], fixture("macos_uptime.txt"));
  answer(CMD_CPU_USAGE_LINE, fixture("macos_top_cpu_usage.txt"));
  answer(CMD_MEMSIZE, fixture("macos_memsize.txt"));
  answer(kPsSecond, fixture("macos_ps.txt"));
  auto m = collect();
  ASSERT_TRUE(m.ok());
  EXPECT_NEAR(*m->cpu_percent, 15.79, 1e-9);
  // 6049 free and speculative pages of 16384 bytes are about 0.58 % of 16 GiB, which leaves 99.42
  // % in use.
  EXPECT_NEAR(*m->ram_percent, 99.42, 0.01);
  EXPECT_EQ(m->disk_percent, 5.0);
  EXPECT_EQ(m->uptime, "2:17");
  EXPECT_EQ(m->load_avg, std::nullopt);  // no /proc/loadavg
  ASSERT_TRUE(m->top_processes);
  EXPECT_EQ(m->top_processes->front().name, "WindowServer");
  // The usage line answered, so /proc/stat is left out. The memory size is fetched because vm_stat
  // counts pages and gives no total.
  EXPECT_EQ(host.further(), (std::vector<std::string>{std::string(CMD_CPU_USAGE_LINE), std::string(CMD_MEMSIZE),
                                                      kPsFirst, kPsSecond}));
}

TEST_F(CollectTest, AllFiveFailingFailsTheCycleWithTheFirstError) {
  for (auto c : METRIC_COMMANDS) host.answers.emplace(std::string(c), Error("open SSH channel").context("x"));
  // Command 0 gets a text of its own, so the expected message can come only from the first command
  // in table order.
  host.answers.insert_or_assign(std::string(METRIC_COMMANDS[0]), Error("command timed out (30 s): top"));
  auto m = collect();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "all metric commands failed (session may be dead): command timed out (30 s): top");
  EXPECT_EQ(host.ran.size(), 5u);  // nothing further is tried
}

TEST_F(CollectTest, OneFailedCommandOnlyLeavesItsFieldOut) {
  answer(METRIC_COMMANDS[0], fixture("procps_top.txt"));
  answer(METRIC_COMMANDS[3], fixture("procps_uptime.txt"));
  host.answers.emplace(std::string(METRIC_COMMANDS[4]), Error("read command output"));
  host.answers.emplace(kPsFirst, Error("open SSH channel"));  // further failures count as empty output
  auto m = collect();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->load_avg, std::nullopt);
  EXPECT_EQ(m->uptime, "14 min");
  // A failed first listing leads to the second just as an empty one does. No CPU fallback appears,
  // because top had answered.
  EXPECT_EQ(host.further(), (std::vector<std::string>{kPsFirst, kPsSecond}));
}

TEST(MetricCommands, ExactTexts) {
  // The awk filter drops the shell, its parent and grandparent, and the children of the first two,
  // so that the measurement does not list itself. It runs before head, so dropped lines do not use
  // up the three places. LC_ALL is emptied because it would override LC_NUMERIC=C, which gives
  // decimal points.
  EXPECT_EQ(ps_command(PS_ARGS_PROCPS),
            "g=$(env LC_ALL= LC_NUMERIC=C LC_MESSAGES=C ps -o ppid= -p $PPID 2>/dev/null | tr -d ' '); "
            "env LC_ALL= LC_NUMERIC=C LC_MESSAGES=C ps -eo pid=,ppid=,pcpu=,pmem=,comm= --sort=-pcpu 2>/dev/null | "
            "awk -v s=$$ -v p=$PPID -v g=\"$g\" '$1!=s && $1!=p && $1!=g && $2!=s && $2!=p "
            "{$1=\"\";$2=\"\";sub(/^[ \\t]+/,\"\");print}' | head -n 3");
  // BSD ps has no --sort; -r orders by CPU use there, and -c prints the bare program name.
  EXPECT_NE(ps_command(PS_ARGS_BSD).find(" ps -Aceo pid=,ppid=,pcpu=,pmem=,comm= -r 2>/dev/null | awk"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
