/*
 * Appends trace lines to one file, opened on first use and kept open from then on. Both functions
 * reach it through the same static, and a null file, from an unset variable or a failed open,
 * means tracing is off.
 */
#include "platform/stage_trace.hpp"

#include "platform/env.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace corvane::platform {
namespace {

struct Trace {
  Trace() {
    if (auto path = env_var("CORVANE_STAGE_TRACE"); path && !path->empty()) file = std::fopen(path->c_str(), "a");
  }
  std::mutex mutex;
  std::FILE* file = nullptr;
};

Trace& trace() {
  // Initialisation of a local static is thread-safe, so concurrent first calls open the file once.
  static Trace instance;
  return instance;
}

}  // namespace

bool stage_trace_on() { return trace().file != nullptr; }

void stage_trace(std::string_view stage, std::uint64_t key, std::size_t bytes) {
  auto& t = trace();
  if (!t.file) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // The time is taken before this wait, so lines can land slightly out of time order.
  std::lock_guard lock(t.mutex);
  std::fprintf(t.file, "%.*s %llu %zu %lld\n", static_cast<int>(stage.size()), stage.data(),
               static_cast<unsigned long long>(key), bytes, static_cast<long long>(us));
  std::fflush(t.file);
}

}  // namespace corvane::platform
