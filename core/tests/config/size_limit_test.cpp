// A save whose file the reader would refuse (over its 16 MiB limit) is refused with a
// clear error and writes nothing: the file, its temporary file and the credential
// store stay as they were, and the store still loads.
#include "config/hosts.hpp"
#include "config/snippets.hpp"
#include "config/temp_env.hpp"
#include "config/update_settings.hpp"
#include "platform/credentials.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace corvane {
namespace {

using testing::read_file;
using testing::SettingsEnv;
namespace fs = std::filesystem;

// Two entries of 9 MB each: either alone fits, both together do not.
const std::string kBig(9'000'000, 'x');

// rfind with position 0 matches only at the start, so this is a prefix test; the size named after
// "would hold" is left open. The ASSERT returns from this helper only, and the calling test
// continues.
void expect_refused(const Status& saved, const fs::path& file) {
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message().rfind(fmt::format("Not saved: {} would hold ", file.string()), 0), 0u)
      << saved.error().message();
  EXPECT_NE(saved.error().message().find("more than the 16 MiB a settings file may hold"), std::string::npos);
}

TEST(SettingsSizeLimit, HostsOverTheLimitAreRefusedBeforeAnyPasswordIsStored) {
  SettingsEnv env;
  const auto file = env.settings() / "hosts.toml";
  // The process id keeps the credential names of different test processes apart.
  const std::string name = fmt::format("size-limit-{}", ::getpid());
  // One entry of 9,000,000 bytes stays below 16 MiB, which is 16,777,216 bytes.
  auto first = update_hosts([&](std::vector<Host>& hosts) {
    hosts.push_back(Host{.name = name + "-a", .hostname = kBig, .user = "u"});
    return Status();
  });
  ASSERT_TRUE(first.ok()) << fmt::format("{:#}", first.error());
  const std::string before = read_file(file);

  // The second entry brings the file to over 18,000,000 bytes. The callback itself succeeds, so
  // the refusal comes from the save that follows it.
  auto second = update_hosts([&](std::vector<Host>& hosts) {
    hosts.push_back(Host{.name = name + "-b", .hostname = kBig, .user = "u", .password = "never-stored"});
    return Status();
  });
  expect_refused(second, file);
  EXPECT_EQ(read_file(file), before);
  EXPECT_FALSE(fs::exists(env.settings() / "hosts.toml.tmp"));
  // A lookup that succeeds with no value means that no password is stored, which is different from
  // a store that could not be asked.
  auto stored = platform::lookup_password(name + "-b");
  ASSERT_TRUE(stored.ok()) << fmt::format("{:#}", stored.error());
  EXPECT_EQ(*stored, std::nullopt);
  auto loaded = load_hosts();
  ASSERT_TRUE(loaded.ok()) << fmt::format("{:#}", loaded.error());
  EXPECT_EQ(loaded->size(), 1u);
}

TEST(SettingsSizeLimit, SnippetsOverTheLimitAreRefused) {
  SettingsEnv env;
  const auto file = env.settings() / "snippets.toml";
  // The callback moves name out of the enclosing parameter, so it can supply the right name only
  // once per call of add.
  const auto add = [](std::string name) {
    return update_snippets([&](std::vector<Snippet>& snippets) {
      Snippet snippet;
      snippet.name = std::move(name);
      snippet.command = kBig;
      snippets.push_back(std::move(snippet));
      return Status();
    });
  };
  ASSERT_TRUE(add("one").ok());
  const std::string before = read_file(file);
  // The size counts for the whole file: "two" is no larger than "one", but both together pass the
  // limit.
  expect_refused(add("two"), file);
  EXPECT_EQ(read_file(file), before);
  EXPECT_FALSE(fs::exists(env.settings() / "snippets.toml.tmp"));
  auto loaded = load_snippets();
  ASSERT_TRUE(loaded.ok()) << fmt::format("{:#}", loaded.error());
  EXPECT_EQ(loaded->size(), 1u);
}

TEST(SettingsSizeLimit, AConfigOverTheLimitIsRefused) {
  SettingsEnv env;
  const auto file = env.settings() / "config.toml";
  ASSERT_TRUE(write_update_settings(true, "1.2.0").ok());
  const std::string before = read_file(file);
  // The config holds a single skipped version rather than a growing list, so one value of
  // 18,000,000 bytes has to pass the limit by itself.
  expect_refused(write_update_settings(true, kBig + kBig), file);
  EXPECT_EQ(read_file(file), before);
  EXPECT_FALSE(fs::exists(env.settings() / "config.toml.tmp"));
  EXPECT_TRUE(load_config().ok());
}

}  // namespace
}  // namespace corvane
