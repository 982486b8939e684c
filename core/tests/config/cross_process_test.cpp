// Two programs on one profile: every load-change-save of hosts.toml, snippets.toml
// and config.toml holds the file's lock across processes, so every acknowledged
// update is kept and none fails for the other's temporary file.
#include "config/app_config.hpp"
#include "config/hosts.hpp"
#include "config/snippets.hpp"
#include "config/temp_env.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <thread>

extern char** environ;

namespace corvane {
namespace {

using testing::SettingsEnv;

// One settings_writer, started with this process's environment (and so its profile).
class Writer {
 public:
  Writer(const char* kind, const std::string& prefix, int count) {
    const std::string n = std::to_string(count);
    const char* argv[] = {CORVANE_SETTINGS_WRITER, kind, prefix.c_str(), n.c_str(), nullptr};
    if (::posix_spawn(&pid_, CORVANE_SETTINGS_WRITER, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The writer's exit status; -1 when it did not start, or did not end within the
  // deadline (a hang, then killed by the destructor).
  int wait() {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "a settings_writer did not end within 3 minutes";
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

constexpr int kEach = 60;

// Runs two writers of `kind` at once; both must acknowledge every update.
void run_two(const char* kind) {
  Writer first(kind, "first", kEach), second(kind, "second", kEach);
  EXPECT_EQ(first.wait(), 0) << kind;
  EXPECT_EQ(second.wait(), 0) << kind;
}

std::set<std::string> expected_names() {
  std::set<std::string> names;
  for (int i = 0; i < kEach; ++i) {
    names.insert(fmt::format("first-{}", i));
    names.insert(fmt::format("second-{}", i));
  }
  return names;
}

TEST(SettingsAcrossProcesses, EveryAcknowledgedHostIsKept) {
  SettingsEnv env;
  run_two("hosts");
  auto hosts = load_hosts();
  ASSERT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
  std::set<std::string> names;
  for (const Host& h : *hosts) names.insert(h.name);
  EXPECT_EQ(names, expected_names());
}

TEST(SettingsAcrossProcesses, EveryAcknowledgedSnippetIsKept) {
  SettingsEnv env;
  run_two("snippets");
  auto snippets = load_snippets();
  ASSERT_TRUE(snippets.ok()) << fmt::format("{:#}", snippets.error());
  std::set<std::string> names;
  for (const Snippet& s : *snippets) names.insert(s.name);
  EXPECT_EQ(names, expected_names());
}

TEST(SettingsAcrossProcesses, ConfigSavesAllSucceedAndLeaveOneWholeFile) {
  SettingsEnv env;
  run_two("config");
  auto config = load_config();
  ASSERT_TRUE(config.ok()) << fmt::format("{:#}", config.error());
  EXPECT_TRUE(expected_names().contains(config->update.skip_version)) << config->update.skip_version;
  EXPECT_FALSE(std::filesystem::exists(env.settings() / "config.toml.tmp"));
}

}  // namespace
}  // namespace corvane
