// How often a transfer reports its progress: a report per 64 KiB chunk kept the page's
// main thread busy with thousands of events per transfer, so a transfer reports its
// first chunk at once, then at most once per interval, and always its last count.
//
//   ProgressPacer pacer;
//   for (each chunk) { done += n; if (pacer.due(done, rt::Clock::now())) report(done); }
//   if (pacer.unreported(done)) report(done);
#pragma once

#include <chrono>
#include <cstdint>

namespace corvane {

inline constexpr std::chrono::milliseconds kSftpProgressInterval{250};

class ProgressPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ProgressPacer(std::chrono::steady_clock::duration interval = kSftpProgressInterval)
      : interval_(interval) {}

  // True when the count `done`, reached at `now`, is to be reported now: the first count,
  // or one at least an interval after the last report. Notes it as reported.
  bool due(std::uint64_t done, TimePoint now) {
    if (reported_any_ && now - last_ < interval_) return false;
    reported_any_ = true;
    last_ = now;
    reported_ = done;
    return true;
  }

  // True when `done` was never reported: the last count of a transfer, which is reported
  // whatever the time.
  bool unreported(std::uint64_t done) const { return done != reported_; }

 private:
  std::chrono::steady_clock::duration interval_;
  TimePoint last_{};
  bool reported_any_ = false;
  std::uint64_t reported_ = 0;
};

}  // namespace corvane
