// Name lookups that never block a thread and never wait for each other.
//
//   Result<std::vector<asio::ip::tcp::endpoint>> r = co_await rt::lookup_host("build-01", 22);
//
// A literal IPv4 or IPv6 address needs no lookup. A name is asked of the hosts file and
// the name servers of resolv.conf by c-ares, driven by the runtime's reactor: every
// lookup has its own resolver channel and sockets, so one that hangs holds up nothing
// else, and cancelling the caller (a deadline, an abort) stops the lookup at once and
// closes its sockets. Only when those sources know no such name is the system resolver
// asked as well (a blocking job), for names only it can answer (multicast DNS and other
// name-service modules).
//
// Errors read "failed to lookup address information: {}" with the resolver's reason.
// A name with no address gives an empty list.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::rt {

Task<Result<std::vector<asio::ip::tcp::endpoint>>> lookup_host(std::string name, std::uint16_t port);

}  // namespace corvane::rt
