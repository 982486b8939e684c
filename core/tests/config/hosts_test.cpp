// hosts.toml over real files in a temporary settings folder, with passwords in the
// private test keyring. Host names are unique per test: the keyring is shared by
// tests that run in parallel.
#include "config/hosts.hpp"
#include "config/settings_file_fixture.hpp"
#include "platform/credentials.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvane {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// The template arguments bind the shared fixture to load_hosts and save_hosts; the settings
// folder, file(), tmp(), load_ok() and save_ok() used below come from that base.
class HostsFile : public testing::SettingsFileTest<Host, load_hosts, save_hosts> {
 protected:
  // A host table without a user key takes its user from the environment at load time. Fixing USER
  // and unsetting LOGNAME makes that value "tester" on any machine.
  HostsFile() : SettingsFileTest("hosts.toml") { env.env().set("USER", "tester").set("LOGNAME", std::nullopt); }
  // Sets the user explicitly, so the text a save writes for this host doesn't depend on the
  // environment. Port and source keep their defaults, which a save writes out as 22 and "manual".
  static Host host(std::string name, std::string hostname) {
    Host h;
    h.name = std::move(name);
    h.hostname = std::move(hostname);
    h.user = "u";
    return h;
  }
};

TEST_F(HostsFile, NoFileGivesNoHostsAndCreatesNothing) {
  EXPECT_TRUE(load_ok().empty());
  // The first load runs without even the app-data folder and must not create it. The second has
  // the settings folder but no hosts.toml, and that is no error either.
  EXPECT_FALSE(fs::exists(env.appdata()));
  fs::create_directories(env.settings());
  EXPECT_TRUE(load_ok().empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(HostsFile, FilesWithoutHostsGiveNoHosts) {
  // Unrelated top-level keys and tables are skipped, and an explicit empty array counts the same
  // as no hosts key at all.
  for (const char* text : {"", "# only a comment\n", "other = 1\n[misc]\nx = \"y\"\n", "hosts = []\n"}) {
    write_file(file(), text);
    EXPECT_TRUE(load_ok().empty()) << text;
  }
}

TEST_F(HostsFile, MissingKeysTakeTheirDefaults) {
  // The string named hosts sits inside the host table, where it is just one more unknown key. The
  // same string at the top level fails the load, as HostsOfAnotherShapeFailTheLoad shows.
  write_file(file(),
             "[[hosts]]\nname = \"hosts-def-a\"\nhostname = \"a.example\"\nunknown = [1, 2]\n"
             "hosts = \"nested keys of other names are ignored\"\n");
  auto hosts = load_ok();
  ASSERT_EQ(hosts.size(), 1u);
  // Comparing with a whole default-built Host also catches a compared field that the load fills
  // with something other than its default.
  Host want;
  want.name = "hosts-def-a";
  want.hostname = "a.example";
  want.user = "tester";  // default_user()
  EXPECT_EQ(hosts[0], want);

  // The file stays the same while the environment changes, so the default must be looked up again
  // on each load. An empty USER counts as set, which is why LOGNAME is not consulted.
  env.env().set("USER", "").set("LOGNAME", "ignored");
  EXPECT_EQ(load_ok().at(0).user, "");
  env.env().set("USER", std::nullopt).set("LOGNAME", std::nullopt);
  EXPECT_EQ(load_ok().at(0).user, "root");
}

TEST_F(HostsFile, InlineArrayOfTablesLoadsLikeSections) {
  write_file(file(), "hosts = [{name = \"hosts-inl-a\", hostname = \"h\", port = 0}, {name = \"hosts-inl-b\", hostname = \"h\"}]\n");
  auto hosts = load_ok();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].port, 0);  // 0 is a valid port value in the file
  EXPECT_EQ(hosts[1].name, "hosts-inl-b");
}

TEST_F(HostsFile, BadContentFailsTheWholeLoad) {
  // A valid host comes first in each file, so a load that skipped the bad table and returned the
  // rest would be caught.
  const std::string good = "[[hosts]]\nname = \"hosts-bad-ok\"\nhostname = \"h\"\n\n";
  struct Case {
    std::string table;  // the second host table
    std::string reason;
  };
  const Case cases[] = {
      {"name = \"x\"\nhostname = \"h\"\nport = 65536\n", "invalid value: integer `65536`, expected u16"},
      {"name = \"x\"\nhostname = \"h\"\nport = -1\n", "invalid value: integer `-1`"},
      {"name = \"x\"\nhostname = \"h\"\nport = 22.0\n", "invalid type: floating point"},
      {"name = \"x\"\nhostname = \"h\"\nport = \"22\"\n", "invalid type: string \"22\", expected u16"},
      {"name = \"x\"\nhostname = \"h\"\nmonitor_port = 70000\n", "expected u16"},
      {"name = \"x\"\nhostname = \"h\"\nmonitoring = \"TCP\"\n", "unknown variant `TCP`"},
      {"name = \"x\"\nhostname = \"h\"\nsource = \"Manual\"\n", "unknown variant `Manual`"},
      {"hostname = \"h\"\n", "missing field `name`"},
      {"name = \"x\"\n", "missing field `hostname`"},
      {"user = \"u\"\n", "missing field `name`"},  // both missing: name is reported
      {"name = \"x\"\nhostname = \"h\"\nkey_setup_date = 2026-01-02T03:04:05Z\n", "invalid type: date-time"},
      {"name = \"x\"\nhostname = \"h\"\ntags = \"web\"\n", "expected a sequence of strings"},
      {"name = \"x\"\nhostname = \"h\"\ntags = [\"a\", 1]\n", "invalid type: integer `1`, expected a string"},
      {"name = \"x\"\nhostname = \"h\"\npassword_auth_disabled = \"yes\"\n", "expected a boolean"},
      {"name = 5\nhostname = \"h\"\n", "invalid type: integer `5`, expected a string"},
      {"name = \"x\"\nname = \"y\"\nhostname = \"h\"\n", "redefine"},  // TOML syntax error
  };
  for (const auto& c : cases) {
    write_file(file(), good + "[[hosts]]\n" + c.table);
    auto hosts = load_hosts();
    ASSERT_FALSE(hosts.ok()) << c.table;
    // The message names the file, and a single cause carries both the reason and the position.
    // This holds for wrong values and for TOML syntax errors alike.
    EXPECT_EQ(hosts.error().message(), "Failed to parse " + file().string());
    ASSERT_EQ(hosts.error().causes().size(), 1u);
    const std::string cause = hosts.error().causes()[0];
    EXPECT_NE(cause.find(c.reason), std::string::npos) << cause;
    EXPECT_NE(cause.find("line "), std::string::npos) << cause;
  }
}

TEST_F(HostsFile, HostsOfAnotherShapeFailTheLoad) {
  // The shapes are a single table instead of an array of tables, a plain string, and an array
  // whose elements are not tables.
  for (const char* text : {"[hosts]\nname = \"x\"\n", "hosts = \"x\"\n", "hosts = [\"a\", \"b\"]\n"}) {
    write_file(file(), text);
    auto hosts = load_hosts();
    ASSERT_FALSE(hosts.ok()) << text;
    EXPECT_EQ(hosts.error().message(), "Failed to parse " + file().string());
  }
}

TEST_F(HostsFile, ParseErrorLocatesTheValue) {
  write_file(file(), "[[hosts]]\nname = \"x\"\nhostname = \"h\"\nport = \"22\"\n");
  auto hosts = load_hosts();
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(hosts.error().causes()[0],
            "TOML parse error at line 4, column 8\n"
            "  |\n"
            "4 | port = \"22\"\n"
            "  |        ^\n"
            "invalid type: string \"22\", expected u16 for key `port`");
}

TEST_F(HostsFile, UnreadableFilesFailWithReadError) {
  // The byte E9 followed by a quote is not valid UTF-8. That is reported as a failure to read,
  // before any TOML parsing, so the message differs from the one for bad content.
  write_file(file(), "[[hosts]]\nname = \"caf\xE9\"\nhostname = \"h\"\n");  // Latin-1
  auto hosts = load_hosts();
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(fmt::format("{:#}", hosts.error()),
            "Failed to read " + file().string() + ": stream did not contain valid UTF-8");

  // A folder in place of the file exists but can't be read, and must not be taken for a missing
  // file, which would give an empty list. The file has to go first, since a folder can't be
  // created over it.
  fs::remove(file());
  fs::create_directories(file());
  hosts = load_hosts();
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(hosts.error().message(), "Failed to read " + file().string());
}

TEST_F(HostsFile, LoadAndSaveRoundTripInTheFixedLayout) {
  write_file(file(), R"(# my hosts
[[hosts]]
name = "hosts-rt-full"
hostname = "10.0.0.5"
user = "deploy"
port = 2222
identity_file = 'C:\keys\id'
password = "from-file"
proxy_jump = "bastion,hop:2200"
tags = ["prod", "web", "eu"]
notes = "line1\nline2"
source = "manual"
original_ssh_host = "web-imported"
monitoring = "tcpPort"
monitor_port = 443
key_setup_date = "2026-01-02T03:04:05Z"
password_auth_disabled = true
extra_key = 1

[[hosts]]
name = "hosts-rt-min"
hostname = "h2"
identity_file = ""
tags = []
monitoring = "ssh"

[[hosts]]
name = "hosts-rt-imported"
hostname = "h3"
source = "ssh_config"
)");
  auto hosts = load_ok();
  ASSERT_EQ(hosts.size(), 3u);
  const Host& full = hosts[0];
  EXPECT_EQ(full.password, "from-file");
  EXPECT_EQ(full.identity_file, "C:\\keys\\id");
  EXPECT_EQ(full.monitoring, MonitorMode::tcp_port);
  EXPECT_EQ(full.notes, "line1\nline2");
  EXPECT_EQ(full.tags, (std::vector<std::string>{"prod", "web", "eu"}));
  EXPECT_EQ(full.password_auth_disabled, true);
  EXPECT_EQ(hosts[1].identity_file, "");  // present but empty
  EXPECT_EQ(hosts[1].password, std::nullopt);
  EXPECT_EQ(hosts[2].source, HostSource::ssh_config);

  // The save drops the comment, extra_key, the password and the whole ssh_config host. It writes
  // defaults out where user, port and source were absent, turns tcpPort into tcp_port, and leaves
  // out empty tags and the monitoring value "ssh". The empty identity_file stays, because present
  // but empty differs from absent.
  save_ok(hosts);
  EXPECT_EQ(read_file(file()), R"([[hosts]]
name = "hosts-rt-full"
hostname = "10.0.0.5"
user = "deploy"
port = 2222
identity_file = 'C:\keys\id'
proxy_jump = "bastion,hop:2200"
tags = [
    "prod",
    "web",
    "eu",
]
notes = """
line1
line2"""
source = "manual"
original_ssh_host = "web-imported"
monitoring = "tcp_port"
monitor_port = 443
key_setup_date = "2026-01-02T03:04:05Z"
password_auth_disabled = true

[[hosts]]
name = "hosts-rt-min"
hostname = "h2"
user = "tester"
port = 22
identity_file = ""
source = "manual"
)");
  EXPECT_FALSE(fs::exists(tmp()));

  // The password moved from the file to the credential store.
  EXPECT_EQ(*platform::lookup_password("hosts-rt-full"), "from-file");
  auto again = load_ok();
  ASSERT_EQ(again.size(), 2u);
  // Equality includes the password, which is no longer in the file, so this load must have fetched
  // it from the credential store.
  EXPECT_EQ(again[0], full);
  EXPECT_EQ(again[1], hosts[1]);
  EXPECT_TRUE(platform::remove_password("hosts-rt-full").ok());
}

TEST_F(HostsFile, SavedStringsUseTheSimplestFormThatKeepsThem) {
  auto h = host("hosts-str", "h");
  h.tags = {"solo"};
  // Each pair is a value and its exact TOML text. A double quote or backslash moves the value into
  // single quotes, where nothing is escaped. If it also holds a single quote, triple quotes are
  // used: double ones for it's "quoted", where the four closing quotes are one of the value and
  // three of the delimiter, and single ones when there is a backslash. Control characters are
  // escaped, while other UTF-8 text stays as it is.
  const std::pair<std::string, std::string> notes[] = {
      {"plain text", R"("plain text")"},
      {"tab\there", R"("tab\there")"},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(C:\Users\me)", R"('C:\Users\me')"},
      {R"(it's "quoted")", R"("""it's "quoted"""")"},
      {R"(it's C:\dir)", R"('''it's C:\dir''')"},
      {"bell\x07", R"("bell\u0007")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
  };
  for (const auto& [value, written] : notes) {
    h.notes = value;
    save_ok({h});
    // A single tag stays on one line, while the three tags in the round-trip test are written one
    // per line.
    EXPECT_EQ(read_file(file()), "[[hosts]]\nname = \"hosts-str\"\nhostname = \"h\"\nuser = \"u\"\nport = 22\n"
                                 "tags = [\"solo\"]\nnotes = " + written + "\nsource = \"manual\"\n");
    EXPECT_EQ(load_ok().at(0).notes, value);
  }
}

TEST_F(HostsFile, SavingNoManualHostWritesAnEmptyArray) {
  save_ok({});
  // An empty list is written as an explicit empty array, not as an empty file.
  EXPECT_EQ(read_file(file()), "hosts = []\n");
  auto imported = host("hosts-empty-imp", "h");
  // Imported hosts are left out of the file, so a list holding nothing else gives the same text as
  // an empty one.
  imported.source = HostSource::ssh_config;
  save_ok({imported});
  EXPECT_EQ(read_file(file()), "hosts = []\n");
  EXPECT_TRUE(load_ok().empty());
}

TEST_F(HostsFile, DuplicateNamesLoadAndSaveInOrder) {
  // Names are not required to be unique. The hostnames tell the two entries apart and show that
  // neither is merged, dropped or moved.
  write_file(file(), "[[hosts]]\nname = \"hosts-dup\"\nhostname = \"one\"\n\n[[hosts]]\nname = \"hosts-dup\"\nhostname = \"two\"\n");
  auto hosts = load_ok();
  ASSERT_EQ(hosts.size(), 2u);
  save_ok(hosts);
  auto again = load_ok();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].hostname, "one");
  EXPECT_EQ(again[1].hostname, "two");
}

TEST_F(HostsFile, RemovedPasswordLeavesTheStore) {
  auto h = host("hosts-pw-removed", "h");
  h.password = "secret";
  save_ok({h});
  EXPECT_EQ(read_file(file()).find("secret"), std::string::npos);  // never in the file
  EXPECT_EQ(load_ok().at(0).password, "secret");

  h.password.reset();  // as key setup does after switching password login off
  // An absent password deletes the stored entry. This differs from a host whose password_unknown
  // is set, whose entry a save leaves alone.
  save_ok({h});
  EXPECT_EQ(*platform::lookup_password("hosts-pw-removed"), std::nullopt);
  EXPECT_EQ(load_ok().at(0).password, std::nullopt);
}

// A save writes only the entries that differ from the store: an entry that already
// holds the host's password keeps the label it was made with.
TEST_F(HostsFile, SaveWritesOnlyPasswordsThatChanged) {
  // Returns the label of a host's keyring entry, or an empty string when the output has none. The
  // 8 is the length of "label = ": for "label = set by hand" the newline is 19 characters after
  // the match, which leaves 11 for the label.
  const auto label_of = [](const std::string& name) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("secret-tool search host " + name + " 2>&1").c_str(), "r"),
                                               ::pclose);
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    const auto at = out.find("label = ");
    return at == std::string::npos ? std::string() : out.substr(at + 8, out.find('\n', at) - at - 8);
  };
  // The entry is made outside the program with a label that save_hosts would not write, so the
  // label reveals whether a save rewrote it. printf adds no newline, so the secret is exactly
  // "same" and equals the host's password below.
  ASSERT_EQ(std::system("printf same | secret-tool store --label='set by hand' "
                        "xdg:schema org.corvane.Desktop.HostPassword host hosts-pw-keep"),
            0);
  auto h = host("hosts-pw-keep", "h");
  h.password = "same";
  save_ok({h});
  EXPECT_EQ(label_of("hosts-pw-keep"), "set by hand");  // already up to date: not rewritten

  h.password = "changed";
  save_ok({h});
  EXPECT_EQ(label_of("hosts-pw-keep"), "Corvane password for hosts-pw-keep");
  EXPECT_EQ(*platform::lookup_password("hosts-pw-keep"), "changed");

  // Hosts sharing a name share one entry: the last of them decides.
  struct Case {
    std::optional<std::string> first, second, stored;
  };
  // The rows share one entry and run in order, each starting from what the last one left. The
  // first ends with no entry although host a has p1, the second creates p2, the third finds p2
  // already there, and the fourth changes it to p1.
  const Case cases[] = {
      {"p1", std::nullopt, std::nullopt},
      {std::nullopt, "p2", "p2"},
      {"p1", "p2", "p2"},
      {"p1", "p1", "p1"},
  };
  for (const auto& c : cases) {
    auto a = host("hosts-pw-shared", "a");
    auto b = host("hosts-pw-shared", "b");
    a.password = c.first;
    b.password = c.second;
    save_ok({a, b});
    EXPECT_EQ(*platform::lookup_password("hosts-pw-shared"), c.stored)
        << c.first.value_or("-") << " " << c.second.value_or("-");
  }
  // The keyring is not part of the temporary settings folder, so entries made here have to be
  // removed by hand.
  EXPECT_TRUE(platform::remove_password("hosts-pw-keep").ok());
  EXPECT_TRUE(platform::remove_password("hosts-pw-shared").ok());
}

TEST_F(HostsFile, SaveCreatesTheSettingsFolderAndReplacesTheFile) {
  write_file(env.appdata() / "placeholder", "");  // app-data folder exists, corvane/ not
  save_ok({host("hosts-create-a", "a")});
  ASSERT_TRUE(fs::is_directory(env.settings()));
  // The second list doesn't contain the first host, so finding just hosts-create-b shows that a
  // save replaces the file's contents and doesn't merge with them.
  save_ok({host("hosts-create-b", "b")});
  auto hosts = load_ok();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].name, "hosts-create-b");
}

TEST_F(HostsFile, SaveFailuresLeaveThePreviousFile) {
  check_save_failures({host("hosts-fail-a", "a")}, {host("hosts-fail-b", "b")});
}

TEST_F(HostsFile, UpdatesUnderTheLockNeverLoseAChange) {
  // The name is built from both numbers, such as hosts-lock-1-3 for 1 and 3, so each pair gives a
  // distinct host and a lost one would be missing by name.
  check_updates_keep_every_change(update_hosts, 4, 5,
                                  [](int t, int i) { return host(fmt::format("hosts-lock-{}-{}", t, i), "h"); });
}

TEST_F(HostsFile, FailedChangeSavesNothing) {
  save_ok({host("hosts-nochange", "h")});
  const std::string before = read_file(file());
  Status s = update_hosts([](std::vector<Host>& hosts) {
    // The list is emptied before the error is returned. If the update saved anyway, the file would
    // read "hosts = []" and the comparison with the earlier text would fail. The callback's own
    // error is what the caller gets back.
    hosts.clear();
    return Status(Error("Host not found: x"));
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Host not found: x");
  EXPECT_EQ(read_file(file()), before);
}

}  // namespace
}  // namespace corvane
