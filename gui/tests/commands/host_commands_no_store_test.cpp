// save_host and delete_host with no credential store in reach: the Secret Service
// client is pointed at a bus that does not exist (which sticks for the rest of the
// process, hence a test program of its own).
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "command_call.hpp"
#include "config/hosts.hpp"
#include "platform/files.hpp"

namespace corvane::gui {
namespace {

using testing::failed;
using testing::ok_null;

// Arguments for save_host: a complete form without a password, in which each entry of `extra`
// replaces or adds one input field.
Json form(const std::string& name, Json extra = Json::object()) {
  Json input{{"name", name}, {"hostname", "10.0.0.1"}, {"user", "root"}, {"port", 22}, {"tags", Json::array()}};
  for (auto& [key, value] : extra.items()) input[key] = value;
  return Json{{"input", input}};
}

class HostCommandsWithoutStore : public testing::CommandTest {
 protected:
  // The bus address names a socket inside the temporary folder that nothing creates, so connecting
  // to it fails. Two hosts without passwords are written directly to the file, which gives the
  // tests something to edit and delete.
  void SetUp() override {
    CommandTest::SetUp();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (config / "no-bus").string()).c_str(), 1);
    support::write_text(settings_file("hosts.toml"),
                        "[[hosts]]\nname = \"a\"\nhostname = \"h\"\nuser = \"u\"\n\n"
                        "[[hosts]]\nname = \"b\"\nhostname = \"h\"\nuser = \"u\"\n");
  }

  // Reads the names back from the file in file order, so the tests see what was stored and not
  // what a command answered. A failed load fails the test and gives an empty list.
  std::vector<std::string> names() {
    auto hosts = load_hosts();
    EXPECT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
    std::vector<std::string> out;
    if (hosts.ok()) {
      for (const Host& h : *hosts) out.push_back(h.name);
    }
    return out;
  }
};

TEST_F(HostCommandsWithoutStore, HostsWithoutPasswordsAreSavedAndEdited) {
  EXPECT_EQ(call("save_host", form("c")), ok_null());
  EXPECT_EQ(call("save_host", form("a", {{"notes", "edited"}})), ok_null());
  // The edited "a" keeps its first place and the new "c" goes to the end.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(load_hosts()->at(0).notes, "edited");
}

TEST_F(HostCommandsWithoutStore, APasswordIsRefusedBeforeAnythingIsWritten) {
  const std::string before = support::read_text(settings_file("hosts.toml"));
  // "a" edits a stored host and "new" would add one, so both ways through a save are refused. The
  // notes would change the file if the rest of the form were saved without the password.
  for (const char* name : {"a", "new"}) {
    EXPECT_EQ(call("save_host", form(name, {{"password", "pw"}, {"notes", "x"}})),
              failed(fmt::format(
                  "Cannot save the password of host {}: no credential store (Secret Service) can be reached", name)));
  }
  EXPECT_EQ(support::read_text(settings_file("hosts.toml")), before);
  EXPECT_FALSE(std::filesystem::exists(settings_file("hosts.toml.tmp")));
}

TEST_F(HostCommandsWithoutStore, ADeletionThatSavedTheFileSucceedsAndReportsThePassword) {
  // The answer is a success because the host is gone from the file; the password that could not be
  // removed is reported separately, as an error event.
  EXPECT_EQ(call("delete_host", {{"name", "a"}}), ok_null());
  EXPECT_EQ(names(), std::vector<std::string>{"b"});
  // The report follows the answer.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 10 ms for at most 30 s, so an event that does not come fails the size check below
  // instead of hanging the test.
  while (events_named("error").empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto errors = events_named("error");
  ASSERT_EQ(errors.size(), 1u) << "waited for the error event of the leftover password";
  const std::string message = Json::parse(errors[0]).at("message");
  // rfind from position 0 is a prefix test. The text after the colon is left open.
  EXPECT_EQ(message.rfind("Host a was deleted, but its password could not be removed from the credential store: ", 0), 0u)
      << message;

  // No host of that name: nothing was removed, nothing to report.
  EXPECT_EQ(call("delete_host", {{"name", "nobody"}}), ok_null());
  EXPECT_EQ(events_named("error").size(), 1u);
}

}  // namespace
}  // namespace corvane::gui
