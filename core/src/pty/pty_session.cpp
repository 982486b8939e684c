#include "pty/pty_session.hpp"

#include "ssh/connection.hpp"
#include "pty/pty_channel.hpp"
#include "pty/pty_locale.hpp"
#include "pty/pty_loop.hpp"
#include "ssh/session.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

// A failed set-up: the error (its outermost message only), then the exit.
rt::Task<void> report_failure(PtySessionParams& p, const Error& error) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the task that owns both
  co_await p.events.send(CoreEvent::Error{fmt::format("Terminal: {}", error)});
  co_await p.events.send(CoreEvent::PtyExited{p.id});
}

}  // namespace

rt::Task<void> send_locale_env(Channel& channel) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the task that owns it
  for (const auto& [name, value] : locale_env_list(read_process_environment())) {
    (void)co_await channel.request_env(name, value);
  }
}

rt::Task<Result<Channel>> open_shell_channel(SshSession& session, std::uint16_t cols, std::uint16_t rows) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the task that owns it
  auto channel = co_await session.handle->open_session();
  if (!channel) co_return std::move(channel).error().context("open terminal channel");
  co_await send_locale_env(*channel);
  if (auto pty = co_await channel->request_pty(kPtyTerminalType, cols, rows); !pty) {
    co_return std::move(pty).error().context("request remote pty");
  }
  if (auto shell = co_await channel->request_shell(); !shell) {
    co_return std::move(shell).error().context("request remote shell");
  }
  co_return std::move(*channel);
}

rt::Task<void> run_pty_session(PtySessionParams params) {
  auto session = co_await SshSession::connect(params.host, params.client_config);
  if (!session) {
    co_await report_failure(params, session.error());
    co_return;
  }
  auto channel = co_await open_shell_channel(*session, params.cols, params.rows);
  if (!channel) {
    auto error = std::move(channel).error();
    { auto released = std::move(*session); }
    co_await report_failure(params, error);
    co_return;
  }
  ChannelRemote remote(*channel, *session);
  co_await run_shell_loop(remote, params);
  // The channel goes first, then the session (its connection and every hop).
}

}  // namespace corvane
