// Snippet commands: the store of snippets.toml (list, save, delete) and a run of one
// snippet on several hosts, one connection per target host, at most kMaxRunsAtOnce at
// once, each reporting its outcome as a "snippet-result" page event.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "commands/job_failure.hpp"
#include "commands/snippets.hpp"
#include "commands/snippet_render.hpp"
#include "config/snippets.hpp"
#include "dispatch.hpp"
#include "events.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "ssh/session.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

namespace {

// At most this many runs of one call connect at once. Each holds a socket (one per hop
// through jump hosts): a call on thousands of targets must neither take every file the
// program may open nor start more handshakes than a server admits at once. The others
// wait their turn, in argument order.
constexpr std::size_t kMaxRunsAtOnce = 64;

// The targets of one call, taken in order by its runners.
struct RunQueue {
  std::vector<Host> targets;
  std::string command;
  std::string snippet_name;
  std::uint64_t run_id = 0;
  std::atomic<std::size_t> next{0};
};

rt::Task<void> run_targets(AppAccess app, std::shared_ptr<RunQueue> queue) {
  for (std::size_t i = queue->next++; i < queue->targets.size(); i = queue->next++) {
    co_await run_snippet_on_host(app, std::move(queue->targets[i]), queue->command, queue->snippet_name,
                                 queue->run_id);
  }
}

// The text of a run that ended with a non-zero exit status or a signal: its output,
// its standard error, then "exit status N" (or "killed by signal NAME").
std::string failed_run_text(CommandOutput run) {
  std::string text = std::move(run.output);
  text += run.error_output;
  text += run.exit_signal ? fmt::format("killed by signal {}", *run.exit_signal)
                          : fmt::format("exit status {}", run.exit_status.value_or(0));
  return text;
}

}  // namespace

rt::Task<Result<std::vector<Snippet>>> load_snippets_blocking() {
  auto job = co_await rt::run_blocking([] { return load_snippets(); });
  if (!job) co_return Error(fmt::format("snippet load task failed: {}", job_failure(job.error())));
  Result<std::vector<Snippet>> loaded = std::move(*job);
  if (!loaded) co_return Error(loaded.error().message());
  co_return std::move(*loaded);
}

rt::Task<Status> update_snippets_blocking(std::function<void(std::vector<Snippet>&)> change) {
  // update_snippets holds the file's lock across the load-change-save, so two updates
  // that overlap never undo each other's change.
  auto job = co_await rt::run_blocking([change = std::move(change)] {
    return update_snippets([&](std::vector<Snippet>& list) {
      change(list);
      return Status();
    });
  });
  if (!job) co_return Error(fmt::format("snippet save task failed: {}", job_failure(job.error())));
  Status done = std::move(*job);
  if (!done) co_return Error(done.error().message());
  co_return Status();
}

rt::Task<void> list_snippets(CommandContext, Responder reply) {
  auto loaded = co_await load_snippets_blocking();
  if (!loaded) co_return reply.fail(CommandError{loaded.error().message()});
  Json out = Json::array();
  for (const Snippet& snippet : *loaded) out.push_back(to_json(SnippetDto::from(snippet)));
  reply.ok(std::move(out));
}

rt::Task<void> save_snippet(CommandContext, SnippetDto dto, Responder reply) {
  Snippet snippet = dto.to_snippet();
  Status saved = co_await update_snippets_blocking([snippet = std::move(snippet)](std::vector<Snippet>& list) {
    auto same = std::find_if(list.begin(), list.end(), [&](const Snippet& s) { return s.name == snippet.name; });
    if (same != list.end()) {
      *same = snippet;
    } else {
      list.push_back(snippet);
    }
  });
  if (!saved) co_return reply.fail(CommandError{saved.error().message()});
  reply.ok(nullptr);
}

rt::Task<void> delete_snippet(CommandContext, std::string name, Responder reply) {
  Status saved = co_await update_snippets_blocking([name = std::move(name)](std::vector<Snippet>& list) {
    std::erase_if(list, [&](const Snippet& s) { return s.name == name; });
  });
  if (!saved) co_return reply.fail(CommandError{saved.error().message()});
  reply.ok(nullptr);
}

rt::Task<void> execute_snippet(std::shared_ptr<GuiState> state, CommandContext context, std::string snippet_name,
                               std::vector<std::string> host_names, std::map<std::string, std::string> params,
                               std::uint64_t run_id, Responder reply) {
  auto store = co_await load_snippets_blocking();
  if (!store) co_return reply.fail(CommandError{store.error().message()});
  auto snippet = std::find_if(store->begin(), store->end(), [&](const Snippet& s) { return s.name == snippet_name; });
  if (snippet == store->end()) co_return reply.fail(CommandError{fmt::format("snippet '{}' not found", snippet_name)});
  const std::string command = render_snippet_command(snippet->command, snippet->params, params);

  std::vector<Host> targets;
  {
    auto cache = state->hosts.read();
    for (const std::string& name : host_names) {
      auto host = std::find_if(cache->begin(), cache->end(), [&](const Host& h) { return h.name == name; });
      if (host != cache->end()) targets.push_back(*host);
    }
  }
  if (targets.empty()) co_return reply.fail(CommandError{"no matching hosts to execute on"});

  // The answer goes out first, so the page has it before any run can report.
  reply.ok(nullptr);
  auto queue = std::make_shared<RunQueue>();
  queue->targets = std::move(targets);
  queue->command = command;
  queue->snippet_name = snippet_name;
  queue->run_id = run_id;
  const std::size_t runners = std::min(kMaxRunsAtOnce, queue->targets.size());
  for (std::size_t i = 0; i < runners; ++i) rt::spawn(context.executor, run_targets(context.app, queue));
}

rt::Task<void> run_snippet_on_host(AppAccess app, Host host, std::string command, std::string snippet_name,
                                   std::uint64_t run_id) {
  events::SnippetResult result{host.name, std::move(snippet_name), false, {}, run_id};
  auto session = co_await SshSession::connect(host);
  if (!session) {
    result.output = fmt::format("Connect failed: {}", session.error().message());
  } else {
    auto run = co_await session->run_command_with_status(command);
    if (!run) {
      result.output = fmt::format("Command failed: {}", run.error().message());
    } else if (run->exit_signal || (run->exit_status && *run->exit_status != 0)) {
      result.output = failed_run_text(std::move(*run));
    } else {
      result.ok = true;
      result.output = std::move(run->output);
    }
    co_await SshSession::disconnect(std::move(*session));
  }
  (void)emit(app, result);
}

}  // namespace corvane::gui::commands
