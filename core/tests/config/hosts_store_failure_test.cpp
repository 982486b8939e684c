// A credential store that cannot be reached: saving a password fails before any file
// is touched, hosts without passwords are saved without it, and loading simply finds
// no passwords.
#include "config/hosts.hpp"
#include "config/temp_env.hpp"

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

}  // namespace
}  // namespace corvane
