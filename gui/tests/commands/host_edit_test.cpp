// The edits of the hosts.toml list behind save_host and delete_host.
#include <gtest/gtest.h>

#include "commands/host_edit.hpp"

namespace corvane::gui {
namespace {

// A form with only the basic fields filled in. Their values differ from those in stored(), so a
// test can tell which side a field of the result came from.
HostInputDto form(std::string name) {
  HostInputDto in;
  in.name = std::move(name);
  in.hostname = "10.0.0.9";
  in.user = "ops";
  in.port = 2222;
  in.tags = {"prod", "web"};
  return in;
}

// A host with its optional fields filled in, so that a value kept, replaced or cleared by an edit
// is visible. The source stays at its default; tests that need an import set it themselves.
Host stored(std::string name) {
  Host h;
  h.name = std::move(name);
  h.hostname = "old";
  h.user = "olduser";
  h.port = 22;
  h.identity_file = "~/.ssh/old";
  h.password = "old-secret";
  h.proxy_jump = "bastion";
  h.tags = {"old"};
  h.notes = "old notes";
  h.original_ssh_host = "adopted";
  h.monitoring = MonitorMode::tcp_port;
  h.monitor_port = 8080;
  h.key_setup_date = "2026-01-02T03:04:05Z";
  h.password_auth_disabled = true;
  return h;
}

// Returns a copy of the last entry, which is the host just put only if it was appended or already
// stood last. Tests that replace an earlier entry look into the list instead.
Host put(std::vector<Host>& list, const HostInputDto& in, std::optional<Host> import = std::nullopt) {
  put_host(list, in, host_from_input(in), import);
  return list.back();
}

TEST(HostFromInput, EmptyOptionalTextsCountAsNone) {
  auto in = form("a");
  in.identity_file = "";
  in.password = "";
  in.proxy_jump = "";
  in.notes = "";
  Host h = host_from_input(in);
  // Joined with ||, so a single optional that still holds a value, even an empty string, fails the
  // check.
  EXPECT_FALSE(h.identity_file || h.password || h.proxy_jump || h.notes);
  // Blanks are not empty: stored as given.
  in.password = "  ";
  EXPECT_EQ(host_from_input(in).password, "  ");
  EXPECT_EQ(host_from_input(in).source, HostSource::manual);
}

TEST(HostFromInput, ProbePortOnlyForAPortCheckAndNotZero) {
  struct Case {
    std::optional<MonitorModeDto> mode;
    std::optional<std::uint16_t> port;
    MonitorMode want_mode;
    std::optional<std::uint16_t> want_port;
  };
  // A port survives only with TcpPort and a value other than 0: 8080 is dropped when the mode is
  // absent or Ssh, while 443 with TcpPort is kept. An absent mode becomes ssh.
  const Case cases[] = {
      {std::nullopt, 8080, MonitorMode::ssh, std::nullopt},
      {MonitorModeDto::Ssh, 8080, MonitorMode::ssh, std::nullopt},
      {MonitorModeDto::TcpPort, 0, MonitorMode::tcp_port, std::nullopt},
      {MonitorModeDto::TcpPort, std::nullopt, MonitorMode::tcp_port, std::nullopt},
      {MonitorModeDto::TcpPort, 443, MonitorMode::tcp_port, 443},
  };
  for (const Case& c : cases) {
    auto in = form("a");
    in.monitoring = c.mode;
    in.monitor_port = c.port;
    Host h = host_from_input(in);
    EXPECT_EQ(h.monitoring, c.want_mode);
    EXPECT_EQ(h.monitor_port, c.want_port);
  }
}

TEST(PutHost, EditKeepsSecretsKeyRecordAndPositionAndTakesTheRest) {
  // The edited host stands in the middle, so a shift in either direction or a change to a
  // neighbour would show.
  std::vector<Host> list{stored("first"), stored("web"), stored("last")};
  auto in = form("web");
  in.monitoring = MonitorModeDto::Ssh;
  put_host(list, in, host_from_input(in), std::nullopt);
  ASSERT_EQ(list.size(), 3u);
  const Host& h = list[1];
  EXPECT_EQ(h.name, "web");
  EXPECT_EQ(h.hostname, "10.0.0.9");
  EXPECT_EQ(h.user, "ops");
  EXPECT_EQ(h.port, 2222);
  EXPECT_EQ(h.tags, (std::vector<std::string>{"prod", "web"}));
  EXPECT_EQ(h.password, "old-secret");
  EXPECT_EQ(h.identity_file, "~/.ssh/old");
  EXPECT_EQ(h.proxy_jump, "bastion");
  EXPECT_FALSE(h.notes);  // empty notes clear the stored ones
  EXPECT_EQ(h.key_setup_date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(h.password_auth_disabled, true);
  EXPECT_EQ(h.original_ssh_host, "adopted");
  // Ssh was chosen in the form, so it replaces the stored tcp_port mode and the stored port 8080
  // goes with it.
  EXPECT_EQ(h.monitoring, MonitorMode::ssh);
  EXPECT_FALSE(h.monitor_port);
  EXPECT_EQ(list[0], stored("first"));
  EXPECT_EQ(list[2], stored("last"));
}

TEST(PutHost, FormValuesWinWhereGivenAndMonitoringIsKeptWhenAbsent) {
  std::vector<Host> list{stored("web")};
  auto in = form("web");
  in.password = "new";
  in.identity_file = "~/.ssh/new";
  in.proxy_jump = "jump2";
  in.notes = "n";
  // host_from_input turns an absent mode into ssh, so the converted host alone cannot show whether
  // the user chose it. put_host also gets the form, where the mode is still empty, and keeps
  // tcp_port with 8080.
  put_host(list, in, host_from_input(in), std::nullopt);
  EXPECT_EQ(list[0].password, "new");
  EXPECT_EQ(list[0].identity_file, "~/.ssh/new");
  EXPECT_EQ(list[0].proxy_jump, "jump2");
  EXPECT_EQ(list[0].notes, "n");
  EXPECT_EQ(list[0].monitoring, MonitorMode::tcp_port);
  EXPECT_EQ(list[0].monitor_port, 8080);
}

TEST(PutHost, APasswordThatCouldNotBeReadStaysUnknownUnlessTheFormGivesOne) {
  Host unread = stored("web");
  unread.password.reset();
  // An empty password can mean that the host has none or that it could not be read; this flag
  // marks the second case, and an edit without a password must carry it over.
  unread.password_unknown = true;
  std::vector<Host> list{unread};
  put_host(list, form("web"), host_from_input(form("web")), std::nullopt);
  EXPECT_EQ(list[0].password, std::nullopt);
  EXPECT_TRUE(list[0].password_unknown);  // the save leaves the stored entry alone

  auto in = form("web");
  in.password = "new";
  put_host(list, in, host_from_input(in), std::nullopt);
  EXPECT_EQ(list[0].password, "new");
  // A password from the form is known, so the flag must be cleared with it.
  EXPECT_FALSE(list[0].password_unknown);
}

TEST(PutHost, OnlyTheFirstOfTwoStoredEntriesIsReplaced) {
  std::vector<Host> list{stored("dup"), stored("dup")};
  put(list, form("dup"));
  EXPECT_EQ(list[0].hostname, "10.0.0.9");
  // The second entry of the same name is untouched, down to its old hostname.
  EXPECT_EQ(list[1], stored("dup"));
}

TEST(PutHost, NewNameAppendsWithoutStoredValues) {
  std::vector<Host> list{stored("a")};
  Host h = put(list, form("b"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(h.name, "b");
  // Nothing may leak from "a", which has all of these fields set, into the appended host.
  EXPECT_FALSE(h.password || h.identity_file || h.proxy_jump || h.original_ssh_host || h.key_setup_date ||
               h.password_auth_disabled || h.monitor_port);
  EXPECT_EQ(h.monitoring, MonitorMode::ssh);
}

TEST(PutHost, AdoptingAnImportTakesOnlyItsKeyJumpAndName) {
  // The import also carries a password, a key-setup date and the hostname "old", so the checks
  // below can tell whether more than the key and the jump host is taken over.
  Host import = stored("imp");
  import.source = HostSource::ssh_config;
  std::vector<Host> list;
  Host h = put(list, form("imp"), import);
  EXPECT_EQ(h.identity_file, "~/.ssh/old");
  EXPECT_EQ(h.proxy_jump, "bastion");
  // stored() sets this field to "adopted", so "imp" shows that it is taken from the import's name
  // and not copied from the same field.
  EXPECT_EQ(h.original_ssh_host, "imp");
  EXPECT_FALSE(h.password);
  EXPECT_FALSE(h.key_setup_date);
  EXPECT_EQ(h.hostname, "10.0.0.9");
  EXPECT_EQ(h.source, HostSource::manual);

  auto in = form("imp2");
  in.identity_file = "~/.ssh/mine";
  import.name = "imp2";
  // The list already holds "imp", so "imp2" is appended and returned. The key and the jump host
  // are decided separately: the form's key wins, and the jump host it leaves out still comes from
  // the import.
  h = put(list, in, import);
  EXPECT_EQ(h.identity_file, "~/.ssh/mine");
  EXPECT_EQ(h.proxy_jump, "bastion");
}

TEST(PutHost, AStoredEntryWinsOverAnImport) {
  Host import = stored("web");
  import.source = HostSource::ssh_config;
  import.proxy_jump = "from-import";
  Host mine = stored("web");
  // The stored host lacks the very fields an import could supply. They must stay empty, because an
  // import is used only for a name that is not yet in the list.
  mine.proxy_jump.reset();
  mine.original_ssh_host.reset();
  std::vector<Host> list{mine};
  put(list, form("web"), import);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].proxy_jump);
  EXPECT_FALSE(list[0].original_ssh_host);
}

TEST(RemoveHostsNamed, RemovesEveryEntryOfTheNameKeepingOrder) {
  std::vector<Host> list{stored("a"), stored("x"), stored("b"), stored("x")};
  // Unlike put_host, which changes only the first match, removal takes every match, and it returns
  // how many went.
  EXPECT_EQ(remove_hosts_named(list, "x"), 2u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].name, "b");
  // Names are compared with case, so "X" would not match "x".
  EXPECT_EQ(remove_hosts_named(list, "X"), 0u);
}

}  // namespace
}  // namespace corvane::gui
