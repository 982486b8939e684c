// A credential store that cannot be reached: saving a password fails before any file
// is touched, hosts without passwords are saved without it, loading simply finds no
// passwords, and a later save with the store back keeps the entries it never read.
#include "config/hosts.hpp"
#include "config/temp_env.hpp"
#include "platform/credentials.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane {
namespace {

using testing::read_file;
using testing::SettingsEnv;
using testing::write_file;

TEST(HostsWithoutCredentialStore, SaveFailsNamingTheHostAndTouchesNoFile) {
  SettingsEnv env;
  env.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env.dir() / "no-bus").string());
  const auto file = env.settings() / "hosts.toml";
  write_file(file, "[[hosts]]\nname = \"store-down\"\nhostname = \"h\"\nuser = \"u\"\n");

  auto hosts = load_hosts();  // the failed lookup leaves the password absent
  ASSERT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ(hosts->at(0).password, std::nullopt);

  (*hosts)[0].password = "pw";
  (*hosts)[0].hostname = "changed";
  auto saved = save_hosts(*hosts);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(),
            "Cannot save the password of host store-down: no credential store (Secret Service) can be reached");
  EXPECT_FALSE(saved.error().causes().empty());
  EXPECT_EQ(read_file(file), "[[hosts]]\nname = \"store-down\"\nhostname = \"h\"\nuser = \"u\"\n");
  EXPECT_FALSE(std::filesystem::exists(env.settings() / "hosts.toml.tmp"));
}

TEST(HostsWithoutCredentialStore, HostsWithoutPasswordsNeverNeedTheStore) {
  SettingsEnv env;
  env.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env.dir() / "no-bus").string());
  const auto file = env.settings() / "hosts.toml";
  write_file(file, "[[hosts]]\nname = \"untouched\"\nhostname = \"h\"\nuser = \"u\"\n");

  auto hosts = load_hosts();
  ASSERT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
  Host added = hosts->at(0);
  added.name = "added";
  hosts->push_back(added);
  auto saved = save_hosts(*hosts);
  ASSERT_TRUE(saved.ok()) << fmt::format("{:#}", saved.error());
  EXPECT_EQ(read_file(file),
            "[[hosts]]\nname = \"untouched\"\nhostname = \"h\"\nuser = \"u\"\nport = 22\nsource = \"manual\"\n\n"
            "[[hosts]]\nname = \"added\"\nhostname = \"h\"\nuser = \"u\"\nport = 22\nsource = \"manual\"\n");
}

// The store is out of reach while the hosts load and back when they are saved (the
// program's host cache, or a keyring that comes up late). The entries stood all along;
// they are written after the load here only because the load must not reach them.
TEST(HostsWithoutCredentialStore, ASaveKeepsThePasswordsTheLoadCouldNotRead) {
  SettingsEnv env;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  const std::string live_bus = bus;
  write_file(env.settings() / "hosts.toml",
             "[[hosts]]\nname = \"unread-kept\"\nhostname = \"h\"\nuser = \"u\"\n\n"
             "[[hosts]]\nname = \"unread-forgotten\"\nhostname = \"h\"\nuser = \"u\"\n\n"
             "[[hosts]]\nname = \"unread-edited\"\nhostname = \"h\"\nuser = \"u\"\n");

  env.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env.dir() / "no-bus").string());
  auto hosts = load_hosts();
  ASSERT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
  ASSERT_EQ(hosts->size(), 3u);
  for (const Host& h : *hosts) {
    EXPECT_EQ(h.password, std::nullopt) << h.name;
    EXPECT_TRUE(h.password_unknown) << h.name;
  }

  env.env().set("DBUS_SESSION_BUS_ADDRESS", live_bus);
  // The failed connection to the dead bus can stay the process's bus connection for a
  // moment after the load (a worker thread still holds it), and answers with its old
  // error until it is dropped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!platform::lookup_password("unread-kept").ok()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for the live bus to be reached again";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const char* name : {"unread-kept", "unread-forgotten", "unread-edited"}) {
    auto stored = platform::store_password(name, std::string(name) + "-pw");
    ASSERT_TRUE(stored.ok()) << name << ": " << fmt::format("{:#}", stored.error());
  }
  (*hosts)[0].notes = "edited";
  // Forgetting a password on purpose (as the key setup does) still removes it.
  (*hosts)[1].password.reset();
  (*hosts)[1].password_unknown = false;
  // A password typed anew replaces the one that could not be read.
  (*hosts)[2].password = "typed";
  auto saved = save_hosts(*hosts);
  ASSERT_TRUE(saved.ok()) << fmt::format("{:#}", saved.error());

  const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
      {"unread-kept", "unread-kept-pw"}, {"unread-forgotten", std::nullopt}, {"unread-edited", "typed"}};
  for (const auto& [name, password] : expected) {
    auto found = platform::lookup_password(name);
    ASSERT_TRUE(found.ok()) << name << ": " << fmt::format("{:#}", found.error());
    EXPECT_EQ(*found, password) << name;
    EXPECT_TRUE(platform::remove_password(name).ok()) << name;
  }
  auto reloaded = load_hosts();
  ASSERT_TRUE(reloaded.ok()) << fmt::format("{:#}", reloaded.error());
  EXPECT_EQ(reloaded->at(0).notes, "edited");
}

}  // namespace
}  // namespace corvane
