// The running loop of a terminal's task, on a shell that has already started.
#pragma once

#include "runtime/task.hpp"
#include "pty/pty_remote.hpp"
#include "pty/pty_session.hpp"

namespace corvane {

// Serves the remote side and the page's commands, one message at a time, choosing
// fairly between them, until the shell ends (EOF, close, end of the channel) or the
// page does (Close, or every command sender gone). Then it sends EOF on the channel
// and `PtyExited`; when the channel ended because its connection was lost, an `Error`
// "Terminal: connection to {host} lost: {reason}" goes just before `PtyExited`. Every
// other failure on the way is ignored.
//
// Remote data (and extended data) is fed to the screen in 256-byte pieces, then the
// bytes go on as one `PtyOutput` chunk on the terminal's output channel, waiting for
// room there (and nowhere else). `Data` is written to the channel, `Resize` becomes a
// window change.
rt::Task<void> run_shell_loop(PtyRemote& remote, PtySessionParams& params);

}  // namespace corvane
