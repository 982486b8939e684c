// The byte stream of a "direct-tcpip" channel, as a socket the next connection of a
// jump chain can run over: one end of a socket pair is handed back, the other end is
// pumped to and from the channel (in order, both directions, with backpressure on the
// socket side) until either side ends.
#pragma once

#include "error.hpp"
#include "ssh/channel.hpp"

namespace corvane {

// Starts the pump and returns the socket for the next connection (owned by the caller).
Result<int> start_tunnel(Channel channel);

}  // namespace corvane
