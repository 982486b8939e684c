// Opening an SFTP session on a host: its own SSH connection, the "sftp" subsystem
// channel, the SFTP client and the worker that serves the session's request queue.
#pragma once

#include "config/host.hpp"
#include "error.hpp"
#include "event/core_event.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "sftp/sftp.hpp"

namespace corvane {

// Connects (through the host's jump chain), opens the SFTP channel and session,
// creates the request queue (64) and starts the worker, detached, with `events`.
// Errors (outermost message): "SFTP SSH connect", "open SFTP channel",
// "create SFTP session". On failure nothing of the session remains.
rt::Task<Result<rt::Sender<SftpRequest>>> connect_sftp(Host host, rt::Sender<CoreEvent> events);

}  // namespace corvane
