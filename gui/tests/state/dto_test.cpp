/*
 * Checks the JSON exchanged with the page in both directions, down to the exact text. Outgoing
 * records go from the engine's type through a DTO's from() and to_json() to text, so key order and
 * left-out keys are part of the comparison. Incoming text goes through the page's parser into a
 * reader, which gives back either a filled DTO or a complaint. Those complaints are what the
 * dispatcher puts after the colon in its invalid args texts.
 */
#include <gtest/gtest.h>

#include "command_error.hpp"
#include "dto.hpp"
#include "json_read.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

// Uses the page's parser so that a repeated key is still there for the readers to refuse. A text
// that does not parse is recorded as a failure and gives a null value, so the test goes on without
// reading an empty result.
Json parse(std::string_view text) {
  auto parsed = parse_page_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

// Engine values change their spelling on the way out: ssh_config becomes sshConfig and tcp_port
// becomes tcpPort. The identity file shows up just as hasKey, and the password, proxy jump,
// original SSH host and key setup date are set here to show that they are left out.
TEST(HostDtoTest, WritesEveryKeyInOrderWhenAllArePresent) {
  Host h = testing::make_host("web");
  h.port = 2222;
  h.tags = {"prod", "eu"};
  h.notes = "rack 4";
  h.source = HostSource::ssh_config;
  h.identity_file = "~/.ssh/id_ed25519";
  h.password = "secret";
  h.proxy_jump = "bastion";
  h.original_ssh_host = "web-old";
  h.key_setup_date = "2026-01-01T00:00:00Z";
  h.password_auth_disabled = true;
  h.monitoring = MonitorMode::tcp_port;
  h.monitor_port = 8080;
  EXPECT_EQ(to_json(HostDto::from(h)).dump(),
            R"({"name":"web","hostname":"127.0.0.1","user":"me","port":2222,"tags":["prod","eu"],"notes":"rack 4",)"
            R"("source":"sshConfig","hasKey":true,"passwordAuthDisabled":true,"monitoring":"tcpPort","monitorPort":8080})");
}

TEST(HostDtoTest, LeavesAbsentOptionalsOutAndNeverCarriesSecrets) {
  struct Case {
    const char* what;
    Host host;
    const char* json;
  };
  Host plain = testing::make_host("a");
  // hasKey asks whether an identity file is recorded, not whether its text is empty, so an empty
  // string gives true.
  Host empty_key = plain;
  empty_key.identity_file = "";
  empty_key.password = "pw";
  // The flag has three states: not recorded leaves the key out, while a recorded false is written
  // as false. Treating false as absent would lose that difference.
  Host flag_false = plain;
  flag_false.password_auth_disabled = false;
  const Case cases[] = {
      {"no optionals", plain,
       R"({"name":"a","hostname":"127.0.0.1","user":"me","port":22,"tags":[],"source":"manual","hasKey":false,"monitoring":"ssh"})"},
      {"empty identity file still counts", empty_key,
       R"({"name":"a","hostname":"127.0.0.1","user":"me","port":22,"tags":[],"source":"manual","hasKey":true,"monitoring":"ssh"})"},
      {"recorded false flag is written", flag_false,
       R"({"name":"a","hostname":"127.0.0.1","user":"me","port":22,"tags":[],"source":"manual","hasKey":false,"passwordAuthDisabled":false,"monitoring":"ssh"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(HostDto::from(c.host)).dump(), c.json) << c.what;
}

TEST(RecordWritersTest, WriteExactForms) {
  // Host, tags and params are unset, and their keys are missing from the text; they are not
  // written as null.
  Snippet bare{.name = "up", .command = "uptime", .scope = SnippetScope::global};
  Snippet full{.name = "r", .command = "systemctl restart {{svc}}", .scope = SnippetScope::host, .host = "web",
               .tags = std::vector<std::string>{"ops"}, .params = std::vector<std::string>{"svc"}};
  EXPECT_EQ(to_json(SnippetDto::from(bare)).dump(), R"({"name":"up","command":"uptime","scope":"global"})");
  EXPECT_EQ(to_json(SnippetDto::from(full)).dump(),
            R"({"name":"r","command":"systemctl restart {{svc}}","scope":"host","host":"web","tags":["ops"],"params":["svc"]})");
  EXPECT_EQ(to_json(FileEntryDto::from(FileEntry{"..", "/home", 0, true})).dump(),
            R"({"name":"..","path":"/home","size":0,"isDir":true})");
  // The record holds a version, a tag and a flag but no address. The url is made from the tag, so
  // it ends in v1.2.0 and not in 1.2.0.
  EXPECT_EQ(to_json(UpdateInfoDto::from(UpdateInfo{"1.2.0", "v1.2.0", false})).dump(),
            R"({"version":"1.2.0","url":"https://github.com/vasquill7/corvane/releases/tag/v1.2.0","tag":"v1.2.0","canSelfUpdate":false})");
  EXPECT_EQ(to_json(UpdateConfigDto::from(UpdateConfig{true, ""})).dump(), R"({"checkOnStartup":true,"skipVersion":""})");
  EXPECT_EQ(to_json(CommandError{"boom"}).dump(), R"({"message":"boom"})");
  EXPECT_EQ(to_json(std::vector<HostDto>{}).dump(), "[]");
}

// A listing is written as text without a JSON tree: the same text as the tree's, for
// every name a folder may hold.
TEST(FileEntriesJsonTest, IsTheTextOfTheRecordsList) {
  // Each entry aims at one risk of writing JSON by hand: the largest 64-bit size, which a signed
  // number or a double would distort, quotes and backslashes, control characters with short and
  // long escapes, text of several bytes per character, and an empty name.
  std::vector<FileEntry> entries{
      {"..", "/", 0, true},
      {"plain.txt", "/srv/plain.txt", 18446744073709551615ULL, false},
      {"quote\"back\\slash", "/srv/quote\"back\\slash", 1, false},
      {"ctl\x01\x1f\b\f\n\r\t\x7f", "/srv/ctl\x01\x1f\b\f\n\r\t\x7f", 2, true},
      {"bad\xEF\xBF\xBDname \xE2\x82\xAC \xF0\x9F\x98\x80", "/srv/bad\xEF\xBF\xBDname \xE2\x82\xAC \xF0\x9F\x98\x80", 3, false},
      {"", "/srv/", 0, false},
  };
  LocalListing listing;
  std::vector<FileEntryDto> dtos;
  for (const auto& e : entries) {
    listing.add(e.name, e.path, e.size, e.is_dir);
    dtos.push_back(FileEntryDto::from(e));
  }
  // The tree's output is the reference, so the direct writer must match it in key order and in
  // which characters it escapes.
  EXPECT_EQ(file_entries_json(listing), to_json(dtos).dump());
  EXPECT_EQ(file_entries_json(LocalListing{}), "[]");
}

TEST(HostInputReaderTest, ReadsFullAndMinimalForms) {
  // Port 0 and monitor port 65535 are the two ends of u16, and both are accepted. A key the reader
  // does not know is skipped along with its nested value.
  auto full = read_host_input(parse(
      R"({"name":"n","hostname":"h","user":"u","port":0,"identityFile":"k","password":"p","proxyJump":"j",)"
      R"("tags":["t"],"notes":"x","monitoring":"tcpPort","monitorPort":65535,"unknown":{"ignored":true}})"));
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(*full, (HostInputDto{"n", "h", "u", 0, "k", "p", "j", {"t"}, "x", MonitorModeDto::TcpPort, 65535}));

  // For an optional field, null means the same as leaving it out: monitoring and notes both come
  // back empty.
  auto minimal = read_host_input(parse(R"({"name":"n","hostname":"h","user":"u","port":22,"tags":[],"monitoring":null,"notes":null})"));
  ASSERT_TRUE(minimal.ok()) << minimal.error().message();
  EXPECT_EQ(*minimal, (HostInputDto{"n", "h", "u", 22, {}, {}, {}, {}, {}, {}, {}}));

  // A record may also be an array with the values in field order. This one has eight values and
  // stops after tags, so the three optional fields behind it stay empty.
  auto by_position = read_host_input(parse(R"(["n","h","u",22,null,null,null,["a"]])"));
  ASSERT_TRUE(by_position.ok()) << by_position.error().message();
  EXPECT_EQ(by_position->tags, std::vector<std::string>{"a"});
}

TEST(HostInputReaderTest, RefusesBadInputWithItsComplaint) {
  // Written without braces so that each case can add its own ending, including a second name key.
  const std::string base = R"("name":"n","hostname":"h","user":"u")";
  struct Case {
    std::string json;
    const char* complaint;
  };
  // Ports are checked for type and range, as with 65536, one above the maximum. The monitoring
  // names must match exactly: tcp_port, the engine's own spelling, is refused, and so is TcpPort.
  const Case cases[] = {
      {"{" + base + R"(,"port":22})", "missing field `tags`"},
      {R"({"hostname":"h","user":"u","port":22,"tags":[]})", "missing field `name`"},
      {"{" + base + R"(,"port":65536,"tags":[]})", "invalid value: integer `65536`, expected u16"},
      {"{" + base + R"(,"port":-1,"tags":[]})", "invalid value: integer `-1`, expected u16"},
      {"{" + base + R"(,"port":"22","tags":[]})", "invalid type: string \"22\", expected u16"},
      {"{" + base + R"(,"port":22,"tags":"a"})", "invalid type: string \"a\", expected a sequence"},
      {"{" + base + R"(,"port":22,"tags":[1]})", "invalid type: integer `1`, expected a string"},
      {"{" + base + R"(,"port":22,"tags":[],"monitoring":"tcp_port"})",
       "unknown variant `tcp_port`, expected `ssh` or `tcpPort`"},
      {"{" + base + R"(,"port":22,"tags":[],"monitoring":"tcp"})", "unknown variant `tcp`, expected `ssh` or `tcpPort`"},
      {"{" + base + R"(,"port":22,"tags":[],"monitoring":"TcpPort"})",
       "unknown variant `TcpPort`, expected `ssh` or `tcpPort`"},
      {"{" + base + R"(,"port":22,"tags":[],"monitorPort":70000})", "invalid value: integer `70000`, expected u16"},
      {"{" + base + R"(,"port":22,"tags":[],"name":"again"})", "duplicate field `name`"},
      {R"("just text")", "invalid type: string \"just text\", expected struct HostInputDto"},
      {R"(12)", "invalid type: integer `12`, expected struct HostInputDto"},
  };
  for (const auto& c : cases) {
    auto r = read_host_input(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message(), c.complaint) << c.json;
  }
}

TEST(SnippetReaderTest, ReadsAndRefuses) {
  auto ok = read_snippet(parse(R"({"name":"a","command":"ls","scope":"host","host":"web","tags":null,"extra":1})"));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  // The null tags and the absent params both end up as nullopt, and the extra key is ignored.
  EXPECT_EQ(*ok, (SnippetDto{"a", "ls", SnippetScopeDto::Host, "web", std::nullopt, std::nullopt}));

  struct Case {
    const char* json;
    const char* complaint;
  };
  // Scope is required, so null is refused here instead of being read as absent. The empty array is
  // taken as a record by position with no values, so the complaint is about its first field, name.
  const Case cases[] = {
      {R"({"name":"a","command":"ls","scope":"Global"})", "unknown variant `Global`, expected `global` or `host`"},
      {R"({"name":"a","command":"ls","scope":"HOST"})", "unknown variant `HOST`, expected `global` or `host`"},
      {R"({"name":"a","command":"ls"})", "missing field `scope`"},
      {R"({"name":"a","command":"ls","scope":null})", "invalid type: null, expected one of `global` or `host`"},
      {R"({"name":"a","command":"ls","scope":"global","params":["x",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"name":"a","command":"ls","scope":"global","command":"rm"})", "duplicate field `command`"},
      {R"([])", "missing field `name`"},
      {R"(true)", "invalid type: boolean `true`, expected struct SnippetDto"},
  };
  for (const auto& c : cases) {
    auto r = read_snippet(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message(), c.complaint) << c.json;
  }
}

// Neither field has a default, and nothing is converted: 1 is not taken for true. An empty
// skipVersion is a valid value, but null or a missing key is not.
TEST(UpdateConfigReaderTest, ReadsAndRefuses) {
  auto ok = read_update_config(parse(R"({"checkOnStartup":false,"skipVersion":""})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (UpdateConfigDto{false, ""}));
  EXPECT_EQ(read_update_config(parse(R"({"checkOnStartup":false})")).error().message(), "missing field `skipVersion`");
  EXPECT_EQ(read_update_config(parse(R"({"checkOnStartup":1,"skipVersion":""})")).error().message(),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_update_config(parse(R"({"checkOnStartup":true,"skipVersion":null})")).error().message(),
            "invalid type: null, expected a string");
  EXPECT_EQ(read_update_config(parse(R"("x")")).error().message(),
            "invalid type: string \"x\", expected struct UpdateConfigDto");
}

}  // namespace
}  // namespace corvane::gui
