#include "monitor/metrics_collect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <fmt/format.h>

#include <optional>

#include "monitor/metrics_commands.hpp"
#include "monitor/metrics_parsers.hpp"
#include "runtime/run_on.hpp"
#include "ssh/session.hpp"

namespace corvane {

namespace {

using Output = std::optional<Result<std::string>>;

// `run` lives in collect_metrics_with, whose parallel group waits for every command.
rt::Task<Output> run_one(const CommandRunner& run, std::string_view command) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  co_return co_await run(std::string(command));
}

// A further command: its output, or the empty text when it failed.
rt::Task<std::string> run_or_empty(const CommandRunner& run, std::string_view command) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the owner of `run`
  auto out = co_await run(std::string(command));
  co_return out ? std::move(*out) : std::string();
}

// Runs one command over `handle`; the task owns the connection and the command text.
rt::Task<Result<std::string>> run_on(SshHandle handle, std::string command) {
  SshSession session;
  session.handle = std::move(handle);
  co_return co_await session.run_command(command);
}

}  // namespace

rt::Task<Result<HostMetrics>> collect_metrics(SshSession& session) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): only read before the first wait
  // The round runs on the connection's own strand: each of its many channel steps is
  // then a direct call instead of a hop to another worker thread and back.
  co_return co_await rt::run_on(session.handle->strand(),
                                collect_metrics_with([handle = session.handle](std::string command) { return run_on(handle, std::move(command)); }));
}

rt::Task<Result<HostMetrics>> collect_metrics_with(CommandRunner run) {
  auto ex = co_await asio::this_coro::executor;
  auto spawn = [&](std::size_t i) { return asio::co_spawn(ex, run_one(run, METRIC_COMMANDS[i]), asio::experimental::deferred); };
  auto [order, e0, r0, e1, r1, e2, r2, e3, r3, e4, r4] =
      co_await asio::experimental::make_parallel_group(spawn(0), spawn(1), spawn(2), spawn(3), spawn(4))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable_t<rt::Executor>{});
  (void)order;
  for (const auto& e : {e0, e1, e2, e3, e4}) {
    if (e) std::rethrow_exception(e);
  }
  std::array<Output*, 5> results = {&r0, &r1, &r2, &r3, &r4};

  bool any_ok = false;
  for (Output* r : results) any_ok = any_ok || (*r && (*r)->ok());
  if (!any_ok) {
    const Output& first = *results[0];
    std::string cause = first ? first->error().message() : std::string("command did not run");
    co_return Error(fmt::format("all metric commands failed (session may be dead): {}", cause));
  }
  std::array<std::string, 5> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (*results[i] && (*results[i])->ok()) out[i] = std::move(**results[i]).value();
  }

  HostMetrics m;
  m.cpu_percent = parse_cpu_top(out[0]);
  if (!m.cpu_percent) m.cpu_percent = parse_cpu_usage_line(co_await run_or_empty(run, CMD_CPU_USAGE_LINE));
  if (!m.cpu_percent) m.cpu_percent = parse_proc_stat(co_await run_or_empty(run, CMD_PROC_STAT));

  m.ram_percent = parse_mem_free(out[1]);
  if (!m.ram_percent && out[1].find("Mach Virtual Memory") != std::string::npos) {
    m.ram_percent = parse_mem_vm_stat(out[1], co_await run_or_empty(run, CMD_MEMSIZE));
  }

  m.disk_percent = parse_disk(out[2]);
  m.uptime = parse_uptime(out[3]);
  m.load_avg = parse_loadavg(out[4]);

  m.top_processes = parse_top_processes(co_await run_or_empty(run, ps_command(PS_ARGS_PROCPS)));
  if (!m.top_processes) m.top_processes = parse_top_processes(co_await run_or_empty(run, ps_command(PS_ARGS_BSD)));

  m.taken_at = std::chrono::steady_clock::now();
  co_return m;
}

}  // namespace corvane
