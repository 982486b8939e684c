// Timestamps of the stages that terminal output and input pass on their way, for the
// benchmarks that look for where bytes wait. With CORVANE_STAGE_TRACE naming a file at
// the first call, every call appends one line
//   <stage> <key> <bytes> <microseconds since the Unix epoch>
// (the page's `performance.timeOrigin + performance.now()` counts on the same clock);
// without it a call costs one atomic load. `key` names the stream: a PTY id, a byte
// channel id, as the stage says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::platform {

// True when the trace is being written.
bool stage_trace_on();

// Appends one line when the trace is on.
void stage_trace(std::string_view stage, std::uint64_t key, std::size_t bytes);

}  // namespace corvane::platform
