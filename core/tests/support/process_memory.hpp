// Memory of the test process, for checks and benchmarks that buffering stays bounded.
#pragma once

#include <cstddef>

namespace corvane::support {

// Resident set size of this process in bytes (from /proc/self/statm).
std::size_t resident_bytes();

}  // namespace corvane::support
