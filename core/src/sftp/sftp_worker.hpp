// The worker of one SFTP session: it owns the session's connection and SFTP client,
// serves the session's request queue one request at a time and reports every outcome
// as a CoreEvent on the session's own event channel.
#pragma once

#include "event/core_event.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "sftp/sftp.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/session.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

// The size of one transfer chunk and of a preview read.
inline constexpr std::size_t kSftpChunkSize = 65536;
inline constexpr std::uint32_t kSftpPreviewSize = 4096;

// Sends SftpConnected with the host's name, then serves the queue (sftp_request_loop).
rt::Task<void> run_sftp_worker(std::string host_name, rt::Sender<CoreEvent> events, SshSession session,
                               std::shared_ptr<SftpClient> client, rt::Receiver<SftpRequest> requests);

// Serves requests in queue order until a Close or until the queue is closed and
// drained, then releases the client and the session. A failed request never ends it.
rt::Task<void> sftp_request_loop(std::shared_ptr<SftpClient> client, SshSession session,
                                 rt::Receiver<SftpRequest> requests, rt::Sender<CoreEvent> events);

// Carries out one request (anything but Close) and sends its events. A listing asks
// `stop_listing` before each read of the directory and gives up when it says so.
rt::Task<void> serve_sftp_request(std::shared_ptr<SftpClient> client, SftpRequest request,
                                  rt::Sender<CoreEvent> events, std::function<bool()> stop_listing = {});

}  // namespace corvane
