// One reachability check of a TCP port: resolve, connect, close at once.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/task.hpp"
#include "monitor/pool.hpp"

namespace corvane {

// Resolves `address` ("host:port") and opens a TCP connection to each resolved
// address in turn until one succeeds; the whole attempt is limited by `timeout`.
// Connected when a connection opened (it is closed again without sending a byte),
// Failed with "no answer from {address}" when the time ran out, else Failed with
// the last error's text.
rt::Task<ConnectionStatus> check_port(std::string host, std::uint16_t port, rt::Duration timeout);

}  // namespace corvane
