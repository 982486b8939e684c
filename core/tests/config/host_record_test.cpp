/*
 * Checks which environment variable supplies the default user name, and which spellings convert to
 * and from the monitoring and source enums.
 */
#include "config/temp_env.hpp"
#include "config/host.hpp"

namespace corvane {
namespace {

using testing::ScopedEnv;

TEST(DefaultUser, UserThenLognameThenRoot) {
  struct Case {
    std::optional<std::string> user, logname;
    std::string want;
  };
  const Case cases[] = {
      {"alice", "bob", "alice"},
      {"", "bob", ""},  // set but empty still counts
      {std::nullopt, "bob", "bob"},
      {"caf\xE9", "bob", "bob"},  // not UTF-8: skipped
      {std::nullopt, std::nullopt, "root"},
      {"caf\xE9", "\xFF", "root"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // Both variables are given in each row, with nullopt standing for unset, so the account
    // running the tests can't decide a result.
    env.set("USER", c.user).set("LOGNAME", c.logname);
    EXPECT_EQ(default_user(), c.want) << c.user.value_or("<unset>") << " / " << c.logname.value_or("<unset>");
  }
}

TEST(HostEnums, SpellingsAreExact) {
  EXPECT_EQ(parse_monitor_mode("ssh"), MonitorMode::ssh);
  // Three spellings are read as tcp_port but to_string gives back just one, so a file holding
  // tcpPort changes its spelling on the next save.
  for (auto text : {"tcp_port", "tcp", "tcpPort"}) EXPECT_EQ(parse_monitor_mode(text), MonitorMode::tcp_port) << text;
  for (auto text : {"TCP", "Ssh", "tcp-port", "", "tcpport"}) EXPECT_EQ(parse_monitor_mode(text), std::nullopt) << text;
  EXPECT_EQ(parse_host_source("manual"), HostSource::manual);
  EXPECT_EQ(parse_host_source("ssh_config"), HostSource::ssh_config);
  for (auto text : {"Manual", "sshconfig", ""}) EXPECT_EQ(parse_host_source(text), std::nullopt) << text;
  EXPECT_EQ(to_string(MonitorMode::tcp_port), "tcp_port");
  EXPECT_EQ(to_string(HostSource::ssh_config), "ssh_config");
}

}  // namespace
}  // namespace corvane
