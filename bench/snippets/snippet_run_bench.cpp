// execute_snippet of `uptime` on many targets (several host names on each of a few
// loopback sshd servers): wall time from the command's start to the last
// "snippet-result", against the same runs made by the OpenSSH client, one process per
// target, all started at once by `xargs -P`. The two take turns so that both see the
// same machine load. A run with any failed target gives no figure (failures end early
// and would pass for speed). Also reports the peak resident memory of this process (the
// servers and the OpenSSH clients are other processes).
//
//   scripts/test-env.sh build/release/bench/snippets/snippet_run_bench [targets] [servers] [rounds]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_access.hpp"
#include "dispatch.hpp"
#include "config/snippets.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// A /proc/self/status figure in MiB ("VmHWM", "VmRSS").
double status_mib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Counts "snippet-result" events and wakes the waiter at the last one.
struct Results {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t count = 0;
  std::size_t ok = 0;
  std::string first_failure;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t targets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t server_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  support::TempDir dir;
  support::ScopedHome home;
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  auto client = support::make_key_pair(dir.path(), "client");
  std::vector<std::unique_ptr<support::Sshd>> servers;
  for (std::size_t i = 0; i < server_count; ++i) {
    servers.push_back(std::make_unique<support::Sshd>(support::SshdOptions{
        .authorized_keys = {client.public_line}, .extra_config = {"MaxStartups 1000", "MaxSessions 64"}}));
    support::trust(*servers.back(), home.ssh_dir());
  }

  Snippet uptime;
  uptime.name = "uptime";
  uptime.command = "uptime";
  if (!save_snippets(std::vector<Snippet>{uptime})) {
    std::fprintf(stderr, "cannot write snippets.toml\n");
    return 1;
  }

  auto made = gui::make_gui_state();
  std::vector<Host> hosts;
  std::vector<std::string> names;
  std::string ports_text;  // one port per target, for xargs
  for (std::size_t i = 0; i < targets; ++i) {
    const auto& server = *servers[i % servers.size()];
    Host h = server.host(fmt::format("target-{}", i));
    h.identity_file = client.private_key.string();
    hosts.push_back(h);
    names.push_back(h.name);
    ports_text += fmt::format("{}\n", server.port());
  }
  made.state->set_hosts(hosts);
  const auto ports_file = dir / "ports";
  std::ofstream(ports_file) << ports_text;

  auto results = std::make_shared<Results>();
  auto state = made.state;
  gui::AppAccess app([state] { return state; },
                     [results](std::string_view name, const gui::Json& payload) {
                       if (name != "snippet-result") return true;
                       std::lock_guard lock(results->mutex);
                       ++results->count;
                       if (payload.at("ok").get<bool>()) {
                         ++results->ok;
                       } else if (results->first_failure.empty()) {
                         results->first_failure = payload.at("output").get<std::string>();
                       }
                       results->done.notify_all();
                       return true;
                     });

  rt::Runtime runtime;
  const gui::Json args{{"snippetName", "uptime"}, {"hostNames", names}, {"params", gui::Json::object()}, {"runId", 1}};

  // One run through the command; seconds from its start to the last result.
  const auto run_ours = [&]() -> double {
    {
      std::lock_guard lock(results->mutex);
      results->count = results->ok = 0;
    }
    std::promise<bool> answered;
    gui::Responder reply([&](gui::Json) { answered.set_value(true); },
                         [&](gui::Json e) {
                           std::fprintf(stderr, "execute_snippet failed: %s\n", e.dump().c_str());
                           answered.set_value(false);
                         });
    gui::CommandContext context{app, runtime.executor(), nullptr, nullptr};
    const auto start = std::chrono::steady_clock::now();
    gui::dispatch(context, "execute_snippet", args, reply);
    if (!answered.get_future().get()) std::exit(1);
    std::unique_lock lock(results->mutex);
    if (!results->done.wait_for(lock, 120s, [&] { return results->count == targets; })) {
      std::fprintf(stderr, "only %zu of %zu results within 120 s\n", results->count, targets);
      std::exit(1);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed run ends early: a figure with failures in it would measure failing.
    if (results->ok != targets) {
      std::fprintf(stderr, "%zu runs failed, no figure: %s\n", targets - results->ok, results->first_failure.c_str());
      std::exit(1);
    }
    return s;
  };

  // The same runs with the OpenSSH client, all started at once: with its own choice of
  // key exchange (a post-quantum hybrid on current versions, much dearer in processor
  // time), and with the engine's first choice, curve25519-sha256.
  const auto openssh = [&](const std::string& extra) {
    return fmt::format(
        "xargs -P {} -I PORT ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile={} "
        "{} -i {} -p PORT root@127.0.0.1 uptime < {} > /dev/null",
        targets, (home.ssh_dir() / "known_hosts").string(), extra, client.private_key.string(), ports_file.string());
  };
  const std::string openssh_default = openssh("");
  const std::string openssh_curve = openssh("-o KexAlgorithms=curve25519-sha256");
  const auto run_openssh = [&](const std::string& command) -> double {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      std::fprintf(stderr, "the OpenSSH runs failed (status %d), no figure\n", status);
      std::exit(1);
    }
    return s;
  };

  const auto load = [] {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
  };
  const std::string load_before = load();
  const double rss_before = status_mib("VmRSS");
  // A warm-up of each, not counted.
  run_ours();
  run_openssh(openssh_default);
  std::vector<double> ours, theirs, curve;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(run_ours());
    theirs.push_back(run_openssh(openssh_default));
    curve.push_back(run_openssh(openssh_curve));
  }
  const double ours_med = median(ours), theirs_med = median(theirs), curve_med = median(curve);
  std::printf("targets                       %zu (on %zu sshd servers), %d rounds, medians\n", targets, server_count, rounds);
  std::printf("execute_snippet to last result  %8.1f ms (min %.1f, max %.1f)\n", ours_med * 1000,
              *std::min_element(ours.begin(), ours.end()) * 1000, *std::max_element(ours.begin(), ours.end()) * 1000);
  std::printf("xargs -P %zu ssh ... uptime     %8.1f ms (min %.1f, max %.1f)\n", targets, theirs_med * 1000,
              *std::min_element(theirs.begin(), theirs.end()) * 1000,
              *std::max_element(theirs.begin(), theirs.end()) * 1000);
  std::printf("  the same, curve25519-sha256   %8.1f ms (min %.1f, max %.1f)\n", curve_med * 1000,
              *std::min_element(curve.begin(), curve.end()) * 1000, *std::max_element(curve.begin(), curve.end()) * 1000);
  std::printf("ratio ours / OpenSSH          %8.2f (%.2f against the same key exchange)\n", ours_med / theirs_med,
              ours_med / curve_med);
  std::printf("peak resident memory          %8.1f MiB (%.1f MiB before the first run, %.1f MiB now)\n",
              status_mib("VmHWM"), rss_before, status_mib("VmRSS"));
  std::printf("load average                  %s before, %s after\n", load_before.c_str(), load().c_str());
  return 0;
}
