// save_host and delete_host over a real hosts.toml, with passwords in the private test
// keyring. Host names carry the process id: the keyring is shared by tests that run
// in parallel.
#include <unistd.h>

#include <fmt/format.h>

#include "command_call.hpp"
#include "config/hosts.hpp"
#include "platform/credentials.hpp"
#include "platform/files.hpp"

#include <set>

namespace corvane::gui {
namespace {

using testing::Answer;
using testing::failed;
using testing::ok_null;

// Appends the process id, so "pw" in process 4242 becomes "pw-4242".
std::string unique(const std::string& name) { return fmt::format("{}-{}", name, ::getpid()); }

// Builds a whole form for each save. Optional fields not named in `extra` are absent, which the
// tests use to see what an edit keeps and what it clears.
Json form(const std::string& name, Json extra = Json::object()) {
  Json input{{"name", name}, {"hostname", "10.0.0.1"}, {"user", "root"}, {"port", 22}, {"tags", Json::array()}};
  for (auto& [key, value] : extra.items()) input[key] = value;
  return Json{{"input", input}};
}

// Asks the keyring directly, so a password can be checked apart from the host list. Nullopt means
// no entry; a failed lookup returns nullopt too, but also fails the test, so the two are not
// confused.
std::optional<std::string> stored_password(const std::string& name) {
  auto found = platform::lookup_password(name);
  EXPECT_TRUE(found.ok()) << fmt::format("{:#}", found.error());
  return found.ok() ? *found : std::nullopt;
}

class HostCommands : public testing::CommandTest {
 protected:
  // Loads the list as the program does, so a host's password is filled in even though the file
  // text does not contain it.
  std::vector<Host> file_hosts() {
    auto hosts = load_hosts();
    EXPECT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
    return hosts.ok() ? *hosts : std::vector<Host>{};
  }
};

TEST_F(HostCommands, PasswordLivesInTheKeyringSurvivesABlankEditAndGoesWithTheHost) {
  const std::string name = unique("pw");
  EXPECT_EQ(call("save_host", form(name, {{"password", "s3cret-pw"}, {"notes", "first"}})), ok_null());
  const std::string text = support::read_text(settings_file("hosts.toml"));
  EXPECT_NE(text.find(name), std::string::npos);
  // The password must not reach the file in plain text, under any key.
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
  EXPECT_EQ(stored_password(name), "s3cret-pw");

  // Editing with the password left out (or empty) keeps the stored one.
  EXPECT_EQ(call("save_host", form(name, {{"hostname", "10.0.0.2"}, {"password", ""}})), ok_null());
  EXPECT_EQ(stored_password(name), "s3cret-pw");
  auto hosts = file_hosts();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].hostname, "10.0.0.2");
  EXPECT_EQ(hosts[0].password, "s3cret-pw");
  // The second form left the notes out, and unlike a blank password this clears them.
  EXPECT_FALSE(hosts[0].notes);

  // A new password replaces it.
  EXPECT_EQ(call("save_host", form(name, {{"password", "other-pw"}})), ok_null());
  EXPECT_EQ(stored_password(name), "other-pw");

  EXPECT_EQ(call("delete_host", {{"name", name}}), ok_null());
  EXPECT_TRUE(file_hosts().empty());
  EXPECT_EQ(stored_password(name), std::nullopt);
}

// Every save rewrites one shared list, so two overlapping saves could each write back a list that
// lacks the other's host. Finding all 20 names shows that no update was lost.
TEST_F(HostCommands, TwentyConcurrentSavesOfDifferentHostsAllLand) {
  std::vector<std::future<Answer>> answers;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string name = unique(fmt::format("many{}", i));
    names.insert(name);
    answers.push_back(start("save_host", form(name)));
  }
  for (auto& answer : answers) {
    // Checked before get(), which would block without limit if the answer never came.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a save did not answer in 60 s";
    EXPECT_EQ(answer.get(), ok_null());
  }
  // Compared as sets, because the order in which concurrent saves reach the file is not fixed.
  std::set<std::string> saved;
  for (const Host& h : file_hosts()) saved.insert(h.name);
  EXPECT_EQ(saved, names);

  // Concurrent deletes of half of them, and saves of the other half, all land too.
  answers.clear();
  int i = 0;
  for (const std::string& name : names) {
    // The index is even for the first name, so positions 0, 2, 4 and so on are saved again and 1,
    // 3, 5 and so on are deleted: 10 of each.
    answers.push_back(i++ % 2 ? start("delete_host", {{"name", name}})
                              : start("save_host", form(name, {{"notes", "again"}})));
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), ok_null());
  }
  auto left = file_hosts();
  EXPECT_EQ(left.size(), 10u);
  // The new notes show that the hosts left are those saved again, not ones that a delete missed.
  for (const Host& h : left) EXPECT_EQ(h.notes, "again") << h.name;
}

TEST_F(HostCommands, NewNamesAppendAndEditsKeepTheirPlace) {
  // Each call waits for its answer before the next starts, so the file order is the call order.
  for (auto n : {"a", "b", "c"}) EXPECT_EQ(call("save_host", form(unique(n))), ok_null());
  EXPECT_EQ(call("save_host", form(unique("b"), {{"user", "changed"}})), ok_null());
  auto hosts = file_hosts();
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].name, unique("a"));
  EXPECT_EQ(hosts[1].name, unique("b"));
  EXPECT_EQ(hosts[1].user, "changed");
  EXPECT_EQ(hosts[2].name, unique("c"));
}

TEST_F(HostCommands, SavingAnImportedNameAdoptsItAndDeleteLeavesTheImportAlone) {
  const std::string name = unique("imp");
  Host import = testing::make_host(name);
  import.source = HostSource::ssh_config;
  import.identity_file = "~/.ssh/imported_key";
  import.proxy_jump = "bastion";
  // The import is placed only in the cache, not in hosts.toml, so the key and the jump host found
  // in the file after the save must come from the cached entry.
  fx.state->set_hosts({import});

  EXPECT_EQ(call("save_host", form(name)), ok_null());
  auto hosts = file_hosts();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].original_ssh_host, name);
  EXPECT_EQ(hosts[0].identity_file, "~/.ssh/imported_key");
  EXPECT_EQ(hosts[0].proxy_jump, "bastion");
  // The adopted host belongs to hosts.toml from now on and counts as manual; original_ssh_host
  // keeps the link to the import's name.
  EXPECT_EQ(hosts[0].source, HostSource::manual);

  // A cached manual host of the name is no import.
  const std::string other = unique("cached-manual");
  Host manual = testing::make_host(other);
  // A marker value: it would turn up in the saved host if the save copied from the cache without
  // looking at the source.
  manual.proxy_jump = "from-cache";
  fx.state->set_hosts({manual});
  EXPECT_EQ(call("save_host", form(other)), ok_null());
  // back() is the host just saved, since a new name is appended after the adopted one.
  EXPECT_FALSE(file_hosts().back().proxy_jump);
  EXPECT_FALSE(file_hosts().back().original_ssh_host);
}

TEST_F(HostCommands, DeletingAnUnknownNameWritesTheListBack) {
  EXPECT_EQ(call("delete_host", {{"name", unique("nobody")}}), ok_null());
  // No file existed before the call, so its presence shows that a delete without a match still
  // saves the list, here an empty one.
  EXPECT_TRUE(std::filesystem::exists(settings_file("hosts.toml")));
  EXPECT_TRUE(file_hosts().empty());
}

TEST_F(HostCommands, AnUnreadableFileFailsBothWithItsOutermostMessageAndIsLeftAlone) {
  std::filesystem::create_directories(config / "corvane");
  // A key without a value is not valid TOML, so loading the list fails.
  const std::string broken = "[[hosts]]\nname = \n";
  support::write_text(settings_file("hosts.toml"), broken);
  const std::string message = fmt::format("Failed to parse {}", platform::display_path(settings_file("hosts.toml")));
  EXPECT_EQ(call("save_host", form(unique("x"), {{"password", "never-stored"}})), failed(message));
  EXPECT_EQ(call("delete_host", {{"name", "x"}}), failed(message));
  EXPECT_EQ(support::read_text(settings_file("hosts.toml")), broken);
  // The refused save carried a password. Its absence from the keyring shows that the command gave
  // up on the unreadable file without leaving a password behind.
  EXPECT_EQ(stored_password(unique("x")), std::nullopt);
}

TEST_F(HostCommands, ArgumentsThatDoNotParseAreRefusedBeforeAnyFileWork) {
  Json missing = form(unique("m"));
  // An empty tags list is accepted, as in the other tests, but the field itself must be present.
  missing["input"].erase("tags");
  const Answer refused = call("save_host", missing);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("missing field `tags`"), std::string::npos) << refused.json;
  Json bad_mode = form(unique("m"), {{"monitoring", "tcp"}});
  EXPECT_FALSE(call("save_host", bad_mode).ok);
  EXPECT_FALSE(call("delete_host", {{"name", 5}}).ok);
  // Even a delete that matches nothing creates this file, so its absence shows that no call got as
  // far as saving.
  EXPECT_FALSE(std::filesystem::exists(settings_file("hosts.toml")));
}

}  // namespace
}  // namespace corvane::gui
