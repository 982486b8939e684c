/*
 * Starts a program with posix_spawnp, collects its output through two pipes and reaps it,
 * suspending the coroutine while it waits for output and exit. Two read_all coroutines drain the
 * pipes side by side until both end; only then is the pidfd awaited and the status fetched with
 * waitpid. Descriptors and the child sit in guards, so an early return or a destroyed coroutine
 * frame closes the pipes and kills and reaps the child.
 */
#include "runtime/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace corvane::rt {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // Leaves -1 in the source, so one descriptor is not closed by two owners.
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// Kills and reaps the child unless it was reaped already (the awaiting task went away
// before the child ended).
struct ChildReaper {
  pid_t pid = -1;
  ~ChildReaper() {
    // kill takes 0 and negative values as process groups or every process, so -1 must stop here.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
};

Task<std::string> read_all(asio::posix::stream_descriptor pipe) {
  std::string text;
  char buf[4096];
  for (;;) {
    std::error_code ec;
    std::size_t n = co_await pipe.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable_t<Executor>{}, ec));
    // Appended before the error check, so bytes that arrive with an error are kept; at end of file
    // n is 0.
    text.append(buf, n);
    if (ec) break;  // end of file (or a broken pipe): what came is what there is
  }
  co_return text;
}

Error errno_error(std::string what, int err) { return Error(std::move(what), Error(std::strerror(err))); }

}  // namespace

Task<Result<ChildOutput>> run_child(std::vector<std::string> argv) {
  if (argv.empty()) co_return Error("start child process", Error("no program given"));
  const std::string& program = argv.front();
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these ends out of programs spawned meanwhile by other threads, where a
  // stray write end would hold back end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) co_return errno_error("start " + program, errno);
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) co_return errno_error("start " + program, errno);
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so descriptors 1 and 2 survive the exec while the
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal dispositions and an empty mask.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The pointers refer into argv, which must stay unchanged until the spawn returns; the list ends
  // with a null.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) co_return errno_error("start " + program, rc);
  ChildReaper reaper{pid};
  // While the parent holds a write end, its pipe never reports end of file and read_all would not
  // finish.
  out_write.reset();
  err_write.reset();

  // The child is not reaped yet, so its pid cannot have been reused, even if it has already ended.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) co_return errno_error("wait for " + program, errno);
  auto ex = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor exit_watch(ex, pidfd);

  asio::posix::stream_descriptor out_stream(ex, out_read.release());
  asio::posix::stream_descriptor err_stream(ex, err_read.release());
  // Both pipes are drained at once: a child blocked on a full error pipe would never end if only
  // its output were read.
  auto [order, out_error, out_text, err_error, err_text] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, read_all(std::move(out_stream)), asio::experimental::deferred),
          asio::co_spawn(ex, read_all(std::move(err_stream)), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable_t<Executor>{});
  (void)order;
  if (out_error) std::rethrow_exception(out_error);
  if (err_error) std::rethrow_exception(err_error);

  // The pidfd turns readable once the child has ended.
  co_await exit_watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable_t<Executor>{});
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid) co_return errno_error("wait for " + program, errno);
  // Disarms the reaper, since the pid may now be given to another process.
  reaper.pid = -1;
  ChildOutput result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = std::move(out_text);
  result.err = std::move(err_text);
  co_return result;
}

}  // namespace corvane::rt
