// The SSH mode of a monitor against real OpenSSH servers on 127.0.0.1: statuses,
// a full metrics sample, discovery of what the host runs (fake docker, systemctl, ss
// and ps on the remote PATH), refresh during the interval and during a back-off, and
// a host that goes away.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <set>

#include "event_log.hpp"
#include "runtime/spawn.hpp"
#include "monitor/monitor.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::next_event;

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// Stand-ins for software the test machine does not run, first on the remote PATH.
void write_fake_tools(const std::filesystem::path& bin) {
  std::filesystem::create_directories(bin);
  write_script(bin / "docker",
               "printf 'a1\\tweb\\tUp 3 hours\\tnginx:1.25\\n"
               "b2\\tcache\\tUp 2 days (healthy)\\tredis:7\\n"
               "c3\\tjob\\tExited (0) 5 minutes ago\\tbusybox\\n'\n");
  write_script(bin / "systemctl", "printf 'cron.service loaded active running\\nnginx.service loaded active running\\n'\n");
  write_script(bin / "ss", "printf 'State Recv-Q Send-Q Local Address:Port\\nLISTEN 0 511 127.0.0.1:6379 0.0.0.0:*\\n'\n");
  // `ps aux` answers a fixed list. The metrics' process listing (`ps -eo ...`) answers
  // a listing built around the real processes of the command: its shell (our parent),
  // the shell's parent and grandparent, and children of the first two, all busier than
  // the processes that must be shown, so only the command's own filter keeps them out.
  // Every other form runs the real ps.
  write_script(bin / "ps",
               "if [ \"$1\" = aux ]; then\n"
               "  echo 'USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND'\n"
               "  echo 'app 42 1.0 2.0 1 1 ? S 10:00 0:00 node server.js'\n"
               "  exit 0\n"
               "fi\n"
               "case \"$*\" in *pcpu=*)\n"
               "  s=$PPID\n"
               "  p=$(/usr/bin/ps -o ppid= -p $s | tr -d ' ')\n"
               "  g=$(/usr/bin/ps -o ppid= -p $p | tr -d ' ')\n"
               "  echo \"$s $p 99.0 0.1 own-shell\"\n"
               "  echo \"$p $g 98.0 0.1 own-parent\"\n"
               "  echo \"$g 1 97.0 0.1 own-grandparent\"\n"
               "  echo \"70001 $s 96.0 0.1 shell-child\"\n"
               "  echo \"70002 $p 95.0 0.1 parent-child\"\n"
               "  echo \"70003 1 50.0 2.5 postgres:   writer\"\n"
               "  echo \"70004 $g 40.0 1.5 nginx\"\n"
               "  echo \"70005 1 30.0 3.0 redis-server\"\n"
               "  echo \"70006 1 20.0 1.0 fourth\"\n"
               "  exit 0;;\n"
               "esac\n"
               "exec /usr/bin/ps \"$@\"\n");
}

class SshMonitorTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  support::ScopedHome home;
  support::KeyPair client = support::make_key_pair(dir.path(), "client");
  std::unique_ptr<support::Sshd> server;
  rt::Runtime runtime{4};
  std::pair<EventSender, EventReceiver> events = make_event_channel();
  std::pair<RefreshSender, RefreshReceiver> refresh = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  rt::AbortHandle task;
  MonitorTimings fast{.backoff_second = 10ms, .port_check_timeout = 1s};

  void SetUp() override {
    write_fake_tools(dir / "bin");
    server = std::make_unique<support::Sshd>(support::SshdOptions{
        .authorized_keys = {client.public_line},
        .extra_config = {"SetEnv PATH=" + (dir / "bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin"}});
    support::trust(*server, home.ssh_dir());
  }
  ~SshMonitorTest() override { task.abort(); }

  Host host() const {
    Host h = server->host("web");
    h.identity_file = client.private_key.string();
    return h;
  }
  void start(Host h, rt::Duration interval = 1h) {
    task = rt::spawn_abortable(runtime.executor(),
                               monitor_host(std::move(h), interval, events.first, std::move(refresh.second), fast));
  }
  std::optional<CoreEvent> next(rt::Duration guard = testing_support::kGuard) {
    return next_event(runtime, events.second, guard);
  }
  std::string next_text(rt::Duration guard = testing_support::kGuard) {
    auto ev = next(guard);
    return ev ? describe(*ev) : "<nothing>";
  }
};

bool is_full_sample(const HostMetrics& m) {
  return m.cpu_percent && m.ram_percent && m.disk_percent && m.uptime && m.load_avg && m.top_processes;
}

TEST_F(SshMonitorTest, ConnectsSamplesAndDiscovers) {
  start(host());
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_EQ(next_text(), "connected");

  // The first cycle's sample and the discovery's two events, in any order.
  std::optional<HostMetrics> sample, os_only;
  std::optional<std::vector<DetectedService>> services;
  for (int i = 0; i < 3; ++i) {
    auto ev = next();
    ASSERT_TRUE(ev);
    if (auto* m = std::get_if<CoreEvent::MetricsUpdated>(&ev->value)) {
      EXPECT_EQ(m->host, "web");
      (m->metrics.os_info ? os_only : sample) = m->metrics;
    } else if (auto* s = std::get_if<CoreEvent::ServicesDetected>(&ev->value)) {
      EXPECT_EQ(s->host, "web");
      services = s->services;
    } else {
      FAIL() << "unexpected " << describe(*ev);
    }
  }
  ASSERT_TRUE(sample && os_only && services);

  EXPECT_TRUE(is_full_sample(*sample));
  EXPECT_EQ(sample->os_info, std::nullopt);
  EXPECT_GE(*sample->cpu_percent, 0.0);
  EXPECT_LE(*sample->ram_percent, 100.0);
  EXPECT_EQ(std::count(sample->load_avg->begin(), sample->load_avg->end(), ' '), 2);
  // The listing's own shell, its parent and grandparent and their children are left
  // out; three lines at most, runs of blanks in a name reduced to one.
  EXPECT_EQ(*sample->top_processes, (std::vector<ProcessInfo>{
                                        {"postgres: writer", 50.0, 2.5},
                                        {"nginx", 40.0, 1.5},
                                        {"redis-server", 30.0, 3.0},
                                    }));

  EXPECT_FALSE(os_only->os_info->empty());
  EXPECT_FALSE(os_only->cpu_percent || os_only->uptime || os_only->top_processes);

  using K = ServiceKind;
  ASSERT_EQ(services->size(), 4u);
  EXPECT_EQ((*services)[0], (DetectedService{K::Docker, {{"containers_total", {3}}, {"containers_running", {2}}}}));
  EXPECT_EQ((*services)[1].kind, K::Nginx);
  EXPECT_EQ((*services)[2].kind, K::Redis);
  EXPECT_EQ((*services)[3].kind, K::Nodejs);

  // Waiting out the hour-long interval: a refresh starts the next cycle at once, without a status.
  refresh.first.try_send({});
  auto again = next();
  ASSERT_TRUE(again);
  auto* m = std::get_if<CoreEvent::MetricsUpdated>(&again->value);
  ASSERT_TRUE(m) << describe(*again);
  EXPECT_TRUE(is_full_sample(m->metrics));
}

TEST_F(SshMonitorTest, HostGoingAwayFailsAndBacksOff) {
  // Back-off units long enough that a refresh cutting a wait short would show even on a
  // slow machine: 30 units = 1.2 s, then 60 units = 2.4 s.
  fast.backoff_second = 40ms;
  start(host());
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_EQ(next_text(), "connected");
  int metrics = 0;
  while (metrics == 0) {
    auto ev = next();
    ASSERT_TRUE(ev);
    metrics += std::holds_alternative<CoreEvent::MetricsUpdated>(ev->value) && !std::get<CoreEvent::MetricsUpdated>(ev->value).metrics.os_info;
  }
  // Every wait below starts after this point, so the time since it bounds each wait
  // from above: the bounds cannot be missed however late the events are read.
  const auto stopped_at = rt::Clock::now();
  server->stop();
  refresh.first.try_send({});  // sample now: every command fails on the dead connection

  std::string failed;
  do {
    auto ev = next();
    ASSERT_TRUE(ev);
    failed = describe(*ev);
  } while (!failed.starts_with("failed"));  // late discovery events may come first
  EXPECT_TRUE(failed.starts_with("failed: all metric commands failed (session may be dead): ")) << failed;

  // A refresh during the back-off is taken and ignored: the whole 1.2 s pass first.
  refresh.first.try_send({});
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_GE(rt::Clock::now() - stopped_at, 1200ms);
  const std::string reconnect = next_text();
  EXPECT_TRUE(reconnect.starts_with("failed: ")) << reconnect;
  // The next attempt waits 60 units (2.4 s), again untouched by a refresh, and fails again
  // with the same text.
  refresh.first.try_send({});
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_GE(rt::Clock::now() - stopped_at, 1200ms + 2400ms);
  EXPECT_EQ(next_text(), reconnect);
}

TEST_F(SshMonitorTest, RefusedLoginReportsTheAuthenticationFailure) {
  Host h = host();
  h.identity_file = (dir / "missing_key").string();
  start(h);
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_EQ(next_text(), "failed: SSH authentication failed for web");
  EXPECT_EQ(next_text(), "connecting");  // after a 300 ms back-off, another attempt
}

TEST_F(SshMonitorTest, ChangedHostKeyIsReportedAsSuchNotAsAnOutage) {
  // known_hosts holds another Ed25519 key for the server's address.
  auto other = support::make_key_pair(dir.path(), "other_host_key");
  support::write_text(home.ssh_dir() / "known_hosts",
                      fmt::format("[127.0.0.1]:{} {}\n", server->port(), other.public_line));
  start(host());
  EXPECT_EQ(next_text(), "connecting");
  EXPECT_EQ(next_text(), "failed: SSH connection failed: Unknown server key");
}

}  // namespace
}  // namespace corvane
