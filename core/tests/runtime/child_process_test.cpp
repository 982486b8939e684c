// Child processes awaited by tasks: output and error collected apart, empty input, exit
// code, start failures, and a child killed and reaped when its task gives up on it.
#include "runtime/child_process.hpp"

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace corvane::rt {
namespace {

TEST(ChildProcess, CollectsOutputErrorAndExitCode) {
  Runtime runtime{2};
  auto r = runtime.block_on(run_child({"sh", "-c", "echo out; echo err >&2; cat; exit 3"}));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n");  // cat read an empty input and ended
  EXPECT_EQ(r->err, "err\n");
}

TEST(ChildProcess, LargeErrorOutputDoesNotStall) {
  Runtime runtime{2};
  auto r = runtime.block_on(run_child({"sh", "-c", "head -c 300000 /dev/zero >&2; echo done"}));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->err.size(), 300000u);
  EXPECT_EQ(r->out, "done\n");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchanged) {
  Runtime runtime{2};
  auto r = runtime.block_on(run_child({"printf", "[%s]", "", "a b", "$HOME", "'q'"}));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->out, "[][a b][$HOME]['q']");
}

TEST(ChildProcess, MissingProgramIsAnError) {
  Runtime runtime{2};
  auto r = runtime.block_on(run_child({"corvane-no-such-program"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "start corvane-no-such-program");
}

TEST(ChildProcess, AbandonedChildIsKilledAndReaped) {
  Runtime runtime{2};
  std::filesystem::path pid_file = std::filesystem::temp_directory_path() / ("corvane-child-" + std::to_string(::getpid()));
  std::string script = "echo $$ > " + pid_file.string() + "; exec sleep 60";
  auto r = runtime.block_on(with_timeout(std::chrono::milliseconds(500), run_child({"sh", "-c", script})));
  EXPECT_FALSE(r.has_value());
  std::ifstream in(pid_file);
  int pid = 0;
  in >> pid;
  std::filesystem::remove(pid_file);
  ASSERT_GT(pid, 0);
  // Reaped: no process of that id is left, not even a zombie (waited for at most 10 s).
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "child " << pid << " still exists";
}

}  // namespace
}  // namespace corvane::rt
