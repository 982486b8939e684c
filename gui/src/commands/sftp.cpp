// SFTP front ends: each builds one request for the session's worker and offers it
// without waiting; an unknown session or a full or closed queue drops it silently.
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "state.hpp"

namespace corvane::gui::commands {
namespace {

// The commands of the form (sessionId, path).
template <class Request>
void path_request(const char* command, GuiState& state, const Json& args, const Responder& reply) {
  Args a(command, args);
  auto session_id = a.get("sessionId", read_u64);
  if (!session_id) return reply.fail(a.error());
  auto path = a.get("path", read_string);
  if (!path) return reply.fail(a.error());
  state.send_sftp_request(*session_id, SftpRequest{Request{std::move(*path)}});
  reply.ok(nullptr);
}

// Upload and download: (sessionId, local, remote) under a new transfer id.
template <class Request>
void transfer_request(const char* command, GuiState& state, const Json& args, const Responder& reply) {
  Args a(command, args);
  auto session_id = a.get("sessionId", read_u64);
  if (!session_id) return reply.fail(a.error());
  auto local = a.get("local", read_string);
  if (!local) return reply.fail(a.error());
  auto remote = a.get("remote", read_string);
  if (!remote) return reply.fail(a.error());
  std::uint64_t transfer_id = state.register_transfer(*session_id);
  Request request;
  request.transfer_id = transfer_id;
  request.local = std::move(*local);
  request.remote = std::move(*remote);
  state.send_sftp_request(*session_id, SftpRequest{std::move(request)});
  reply.ok(nullptr);
}

}  // namespace

void sftp_list(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  path_request<SftpRequest::List>("sftp_list", state, args, reply);
}
void sftp_mkdir(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  path_request<SftpRequest::Mkdir>("sftp_mkdir", state, args, reply);
}
void sftp_delete(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  path_request<SftpRequest::Delete>("sftp_delete", state, args, reply);
}
void sftp_preview(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  path_request<SftpRequest::Preview>("sftp_preview", state, args, reply);
}
void sftp_upload(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  transfer_request<SftpRequest::Upload>("sftp_upload", state, args, reply);
}
void sftp_download(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  transfer_request<SftpRequest::Download>("sftp_download", state, args, reply);
}

void sftp_rename(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  Args a("sftp_rename", args);
  auto session_id = a.get("sessionId", read_u64);
  if (!session_id) return reply.fail(a.error());
  auto from = a.get("from", read_string);
  if (!from) return reply.fail(a.error());
  auto to = a.get("to", read_string);
  if (!to) return reply.fail(a.error());
  state.send_sftp_request(*session_id, SftpRequest{SftpRequest::Rename{std::move(*from), std::move(*to)}});
  reply.ok(nullptr);
}

void sftp_close(GuiState& state, const CommandContext&, const Json& args, const Responder& reply) {
  Args a("sftp_close", args);
  auto session_id = a.get("sessionId", read_u64);
  if (!session_id) return reply.fail(a.error());
  std::optional<rt::Sender<SftpRequest>> removed;
  {
    auto sftp = state.sftp.lock();
    auto it = sftp->find(*session_id);
    if (it != sftp->end()) {
      removed = std::move(it->second);
      sftp->erase(it);
      (void)removed->try_send(SftpRequest{SftpRequest::Close{}});
      removed.reset();  // the queue's only sender: the worker ends once it has drained it
    }
  }
  {
    auto owners = state.transfer_owner.lock();
    std::erase_if(*owners, [&](const auto& entry) { return entry.second == *session_id; });
  }
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
