/*
 * Reads the process's resident page count from /proc and turns it into bytes with the system's
 * page size.
 */
#include "support/process_memory.hpp"

#include <unistd.h>

#include <fstream>

namespace corvane::support {

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0, resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace corvane::support
