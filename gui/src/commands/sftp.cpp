// SFTP front ends: each builds one request for the session's worker and offers it
// without waiting; an unknown session or a full or closed queue drops it silently.
#include "dispatch.hpp"
#include "state.hpp"

namespace corvane::gui::commands {
namespace {

// The commands of the form (sessionId, path).
template <class Request>
void path_request(GuiState& state, std::uint64_t session_id, std::string path, const Responder& reply) {
  // The path is the request's first and only initialiser, so a type used with this template must
  // accept that form. The answer below says nothing about whether the request was queued or
  // carried out.
  state.send_sftp_request(session_id, SftpRequest{Request{std::move(path)}});
  reply.ok(nullptr);
}

// Upload and download: (sessionId, local, remote) under a new transfer id.
template <class Request>
void transfer_request(GuiState& state, std::uint64_t session_id, std::string local, std::string remote,
                      const Responder& reply) {
  Request request;
  // The id is taken before the request is offered, so the worker never receives a transfer without
  // one. The page is not given it in the answer, which is null.
  request.transfer_id = state.register_transfer(session_id);
  request.local = std::move(local);
  request.remote = std::move(remote);
  state.send_sftp_request(session_id, SftpRequest{std::move(request)});
  reply.ok(nullptr);
}

}  // namespace

void sftp_list(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string path,
               const Responder& reply) {
  path_request<SftpRequest::List>(state, session_id, std::move(path), reply);
}
void sftp_mkdir(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string path,
                const Responder& reply) {
  path_request<SftpRequest::Mkdir>(state, session_id, std::move(path), reply);
}
void sftp_delete(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string path,
                 const Responder& reply) {
  path_request<SftpRequest::Delete>(state, session_id, std::move(path), reply);
}
void sftp_preview(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string path,
                  const Responder& reply) {
  path_request<SftpRequest::Preview>(state, session_id, std::move(path), reply);
}
void sftp_upload(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string local,
                 std::string remote, const Responder& reply) {
  transfer_request<SftpRequest::Upload>(state, session_id, std::move(local), std::move(remote), reply);
}
void sftp_download(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string local,
                   std::string remote, const Responder& reply) {
  transfer_request<SftpRequest::Download>(state, session_id, std::move(local), std::move(remote), reply);
}

void sftp_rename(GuiState& state, const CommandContext&, std::uint64_t session_id, std::string from, std::string to,
                 const Responder& reply) {
  // Both members are strings set by position: the old path first, then the new one.
  state.send_sftp_request(session_id, SftpRequest{SftpRequest::Rename{std::move(from), std::move(to)}});
  reply.ok(nullptr);
}

void sftp_close(GuiState& state, const CommandContext&, std::uint64_t session_id, const Responder& reply) {
  std::optional<rt::Sender<SftpRequest>> removed;
  {
    // Finding, removing and closing happen under one lock, so of two closes for the same session
    // only the first finds the sender.
    auto sftp = state.sftp.lock();
    auto it = sftp->find(session_id);
    if (it != sftp->end()) {
      // Moved out first, because erasing the entry would destroy the sender before Close could be
      // offered.
      removed = std::move(it->second);
      // The offer of Close does not wait, so a full queue loses it. Giving up the sender
      // afterwards still closes the queue in that case.
      sftp->erase(it);
      (void)removed->try_send(SftpRequest{SftpRequest::Close{}});
      removed.reset();  // the queue's only sender: the worker ends once it has drained it
    }
  }
  {
    // Taken after the session lock is released, so this function never holds both. It also runs
    // for an unknown session id.
    auto owners = state.transfer_owner.lock();
    // Forgets the transfers of this session only: with owners 5 to 2, 6 to 3 and 7 to 2, closing
    // session 2 leaves just 6 to 3.
    std::erase_if(*owners, [&](const auto& entry) { return entry.second == session_id; });
  }
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
