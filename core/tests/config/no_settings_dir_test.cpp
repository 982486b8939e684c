// A user without any home or application-data folder: no $HOME, no
// $XDG_CONFIG_HOME and no passwd entry. The checks run in a child process that
// switches to a user id without a passwd entry (the tests run as root).
#include "config/app_config.hpp"
#include "config/hosts.hpp"
#include "config/snippets.hpp"
#include "config/update_settings.hpp"
#include "platform/folders.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {
namespace {

// No passwd entry may have this id on the test machine: a home folder found through one would
// break the first check.
constexpr uid_t kUnknownUid = 54321;

// Returns the first failed check, or an empty text.
std::string check_without_folders() {
  // Accepts only the exact message without causes; otherwise the full error text becomes the
  // failure report.
  const auto expect_error = [](const Error& e, std::string_view message) -> std::string {
    return e.message() == message && e.causes().empty() ? "" : "unexpected error: " + e.full();
  };
  if (platform::home_dir() || platform::app_data_dir() || platform::settings_dir()) return "a folder was found";
  if (auto hosts = load_hosts(); hosts.ok()) {
    return "load_hosts succeeded";
  } else if (auto bad = expect_error(hosts.error(), "Cannot determine hosts config path"); !bad.empty()) {
    return bad;
  }
  // Saving reports the missing directory, while loading above reports the missing file path, so
  // the two messages differ.
  if (auto saved = save_hosts({}); saved.ok()) {
    return "save_hosts succeeded";
  } else if (auto bad = expect_error(saved.error(), "Cannot determine app config directory"); !bad.empty()) {
    return bad;
  }
  if (auto snippets = load_snippets(); snippets.ok()) {
    return "load_snippets succeeded";
  } else if (auto bad = expect_error(snippets.error(), "Cannot determine snippets config path"); !bad.empty()) {
    return bad;
  }
  if (auto saved = save_snippets({}); saved.ok()) {
    return "save_snippets succeeded";
  } else if (auto bad = expect_error(saved.error(), "Cannot determine app config directory"); !bad.empty()) {
    return bad;
  }
  if (config_path()) return "config_path gave a path";
  // Unlike hosts and snippets, the config loads without a folder and equals a default AppConfig.
  if (auto config = load_config(); !config.ok() || !(*config == AppConfig{})) return "load_config gave no defaults";
  if (auto written = write_update_settings(false, "1.0.0"); written.ok()) {
    return "write_update_settings succeeded";
  } else if (auto bad = expect_error(written.error(), "Cannot determine config path for this platform");
             !bad.empty()) {
    return bad;
  }
  return "";
}

// The user id and the environment belong to the whole process, so they are changed in a forked
// child and the test process stays root for the tests after this one.
TEST(NoSettingsFolder, LoadsFallBackAndSavesFail) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user id without a passwd entry";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    std::string failure = ::setuid(kUnknownUid) == 0 ? check_without_folders() : "setuid failed";
    if (::write(pipe_fds[1], failure.data(), failure.size()) < 0) std::_Exit(2);
    // _Exit ends the child here without running exit handlers or flushing output buffers copied
    // from the parent, and keeps it from returning into the test runner.
    std::_Exit(failure.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string failure;
  char buffer[256];
  // read gives 0 only when every write end is closed, which is why the parent closed its own copy
  // first. Reading before waitpid also keeps a child with a long message from blocking on a full
  // pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that crashed would send no text, so the exit status is checked as well as the message.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace corvane
