/*
 * Prints a line to standard error the first time each stage name arrives, provided the environment
 * switch was on when it was first looked up.
 */
#include "shell/startup_trace.hpp"

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace corvane::shell {

namespace {

bool enabled() {
  static const bool on = [] {
    const char* value = std::getenv("CORVANE_STARTUP_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

}  // namespace

void startup_stage(const char* stage) {
  if (!enabled()) return;
  // Both readings are taken before the lock, so waiting for another thread's stage does not shift
  // them.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // For example 30000 us of user and 12500 us of system time give 42.5.
  const double cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::lock_guard lock(mutex);
  if (!seen.insert(stage).second) return;
  std::fprintf(stderr, "corvane-startup %s %.3f %.1f\n", stage,
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, cpu_ms);
}

}  // namespace corvane::shell
