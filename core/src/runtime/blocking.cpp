/*
 * Ties one thread pool to each execution context through asio's service registry, and turns a
 * job's exception into an Error.
 */
#include "runtime/blocking.hpp"

#include <asio/execution/context.hpp>
#include <asio/query.hpp>

#include <system_error>

namespace corvane::rt {

namespace {

// Holds the blocking pool as a service of the runtime's execution context.
class BlockingService : public asio::execution_context::service {
 public:
  using key_type = BlockingService;
  static inline asio::execution_context::id id;

  explicit BlockingService(asio::execution_context& ctx) : service(ctx) {}
  asio::thread_pool pool{kBlockingThreads};

 private:
  // Joining waits until queued and running jobs are done, so a slow job delays the shutdown.
  void shutdown() override { pool.join(); }
};

}  // namespace

asio::thread_pool& blocking_pool(const Executor& ex) {
  return asio::use_service<BlockingService>(asio::query(ex, asio::execution::context)).pool;
}

Error blocking_job_error(std::exception_ptr e) {
  try {
    // Rethrowing is how the stored exception's type is recovered; the pointer must not be null.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return Error("blocking task failed", Error(ex.what()));
  } catch (...) {
    return Error("blocking task failed", Error("unknown exception"));
  }
}

}  // namespace corvane::rt
