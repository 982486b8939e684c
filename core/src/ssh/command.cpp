// One-shot remote commands and the re-joining of their output.
#include "platform/utf8.hpp"
#include "runtime/time.hpp"
#include "ssh/session.hpp"

#include <fmt/format.h>

namespace corvane {

namespace {

// Runs under the command deadline, which may abandon it: it owns the channel, which
// goes when it ends.
rt::Task<CommandOutput> gather(Channel channel) {
  CommandOutput out;
  // EOF does not stop the loop, since the exit status may still follow it. If the channel ends
  // without a close, whatever was collected is returned, perhaps with no exit status.
  while (auto m = co_await channel.next()) {
    switch (m->kind) {
      case ChannelMessage::Kind::data:
        out.output += m->bytes;
        break;
      case ChannelMessage::Kind::extended_data:
        // Extended data of any type other than stderr is dropped.
        if (m->type_code == 1) out.error_output += m->bytes;
        break;
      case ChannelMessage::Kind::exit_status:
        out.exit_status = m->exit_status;
        break;
      case ChannelMessage::Kind::exit_signal:
        out.exit_signal = m->signal;
        break;
      case ChannelMessage::Kind::close:
        co_return out;
      default:
        break;  // EOF
    }
  }
  co_return out;  // the connection has gone away
}

}  // namespace

// Ends each line with a bare newline, the last one included: "a\r\nb" becomes "a\nb\n". Empty text
// stays empty.
std::string rejoin_lines(std::string_view text) {
  std::string out;
  // Dropping a '\r' only shrinks the text, so the one spare byte covers the newline that an
  // unterminated last line gains.
  out.reserve(text.size() + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.append(text.substr(start));
      out += '\n';
      break;
    }
    auto line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(line);
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// The command tasks own the target connection and the command text: a deadline around
// them may leave them running after the session object and the caller's text are gone.
namespace {

rt::Task<Result<CommandOutput>> run_with_status(SshHandle handle, std::string cmd) {
  auto channel = co_await handle->open_session();
  if (!channel) co_return Error("open SSH channel", channel.error());
  auto sent = co_await channel->request_exec(cmd);
  if (!sent) co_return Error("exec SSH command", sent.error());
  const auto timeout = handle->config().command_timeout;
  // The deadline covers only the gathering; opening the channel and sending the request come
  // before it. On a timeout the output collected so far is not returned.
  auto gathered = co_await rt::with_timeout(timeout, gather(std::move(*channel)));
  if (!gathered) co_return Error(fmt::format("command timed out ({}): {}", format_duration(timeout), cmd));
  // Decoding waits for the complete output, so a multi-byte character split between two messages
  // is whole again by then.
  gathered->output = rejoin_lines(platform::utf8_lossy(gathered->output));
  gathered->error_output = rejoin_lines(platform::utf8_lossy(gathered->error_output));
  co_return std::move(*gathered);
}

rt::Task<Result<std::string>> run_for_output(SshHandle handle, std::string cmd, bool checked) {
  auto r = co_await run_with_status(std::move(handle), std::move(cmd));
  if (!r) co_return std::move(r).error();
  // The error carries only the status; the command's output is dropped with it. Unchecked callers
  // get the output whatever the status.
  if (checked && r->exit_status && *r->exit_status != 0)
    co_return Error(fmt::format("remote command exited with status {}", *r->exit_status));
  co_return std::move(r->output);
}

// Success means the request was sent. The server's reply is not awaited, so a refusal does not
// show up here.
rt::Task<Result<Channel>> open_sftp(SshHandle handle) {
  auto channel = co_await handle->open_session();
  if (!channel) co_return Error("open SFTP session channel", channel.error());
  auto sent = co_await channel->request_subsystem("sftp");
  if (!sent) co_return Error("request SFTP subsystem", sent.error());
  co_return std::move(*channel);
}

}  // namespace

rt::Task<Result<CommandOutput>> SshSession::run_command_with_status(std::string_view command) const {
  // A plain function, not a coroutine: the handle and the text are copied during the call itself,
  // so the view need not outlive it even if the task is awaited later.
  return run_with_status(handle, std::string(command));
}

rt::Task<Result<std::string>> SshSession::run_command(std::string_view command) const {
  return run_for_output(handle, std::string(command), false);
}

rt::Task<Result<std::string>> SshSession::run_command_checked(std::string_view command) const {
  return run_for_output(handle, std::string(command), true);
}

rt::Task<Result<Channel>> SshSession::open_sftp_channel() const { return open_sftp(handle); }

}  // namespace corvane
