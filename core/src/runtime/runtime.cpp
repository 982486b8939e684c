/*
 * Wraps an Asio thread pool whose workers run the tasks, and hands out its executors.
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <thread>

namespace corvane::rt {

namespace {
// An explicit 1 stays 1; an unknown hardware count, reported as 0, becomes 2.
unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  return std::max(2u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(unsigned workers) : pool_(worker_count(workers)) {}

Runtime::~Runtime() { shutdown(); }

Executor Runtime::executor() { return asio::prefer(pool_.get_executor(), asio::execution::relationship.continuation); }

Executor Runtime::make_strand() { return asio::make_strand(asio::prefer(pool_.get_executor(), asio::execution::relationship.continuation)); }

// Stopping first keeps join from waiting for outstanding work.
void Runtime::shutdown() {
  pool_.stop();
  pool_.join();
}

}  // namespace corvane::rt
