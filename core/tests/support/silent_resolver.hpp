// A name server that never answers, for lookups that hang.
//
// Run the test through with_silent_resolver.sh (inside `unshare --mount`): it gives the
// test a private resolv.conf whose only name server is an address on the loopback
// network, and names that address in CORVANE_SILENT_RESOLVER. SilentResolver binds UDP
// port 53 there and swallows every query.
//
//   support::SilentResolver resolver;           // throws when not run through the script
//   ASSERT_TRUE(resolver.wait_for_query(30s));  // a lookup has reached it
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::support {

class SilentResolver {
 public:
  SilentResolver();
  SilentResolver(const SilentResolver&) = delete;
  SilentResolver& operator=(const SilentResolver&) = delete;
  ~SilentResolver();

  // Queries received so far.
  int queries() const;
  // Waits until a query has arrived, or `guard` has passed (false).
  bool wait_for_query(std::chrono::milliseconds guard) const;

 private:
  int fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  int queries_ = 0;
  std::thread thread_;
};

}  // namespace corvane::support
