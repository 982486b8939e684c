// The open file descriptors of the test process, for checks that connections leave
// nothing behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace corvane::support {

// Number of open descriptors of this process that are sockets.
std::size_t open_socket_count();

// True when descriptor `fd` is open.
bool fd_is_open(int fd);

// Polls `condition` until it holds (true) or `limit` has passed (false). For conditions
// that only the system can tell (a descriptor closed by another thread): the limit is a
// generous bound, never a measured duration.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace corvane::support
