// start_key_setup end to end on the native side: the command starts the task, the
// bridge turns its engine events into page events, and a success is recorded in
// hosts.toml and the credential store.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <thread>

#include "bridge.hpp"
#include "commands/keysetup.hpp"
#include "config/hosts.hpp"
#include "config/merged_hosts.hpp"
#include "dispatch.hpp"
#include "platform/credentials.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"
#include "support.hpp"
#include "support/ports.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

// A sudo that fails as soon as one of its arguments is -n, the option that forbids asking for a
// password, and otherwise hands everything to the real one. A setup that tries sudo without a
// prompt therefore sees an account whose sudo needs a password.
const char* kSudoNeedsPassword =
    "#!/bin/sh\n"
    "for a in \"$@\"; do [ \"$a\" = -n ] && { echo 'sudo: a password is required' >&2; exit 1; }; done\n"
    "exec /usr/bin/sudo \"$@\"\n";

// Runs the command, the bridge and the recording together, with the settings and the home
// directory in temporary places. Members are destroyed in reverse order, so fx goes before the
// runtime, and both go before the directories they work in.
class KeySetupRunTest : public ::testing::Test {
 protected:
  support::TempDir config;
  support::ScopedHome home;
  rt::Runtime runtime{4};
  testing::Fixture fx;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The bridge takes the receiving end of the engine events by move, so it can be started only
    // once per fixture. Without it the recorder would get no progress events.
    rt::spawn(runtime.executor(), run_engine_bridge(fx.app(), std::move(fx.events)));
  }

  // A manual host of hosts.toml (password in the credential store) and in the cache.
  void add_host(const Host& host) {
    // The host goes into both places: the recording of a key looks for its entry in hosts.toml,
    // while the command finds the host in the cached list. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(save_hosts(std::vector<Host>{host}));
    fx.state->set_hosts({host});
  }

  // Returns whether the command accepted the call, and its answer as JSON text. Acceptance means
  // only that the task has started; how the setup ends is seen through key_setup_events. Both
  // callbacks refer to the local promise, so the function blocks until one of them has answered.
  std::pair<bool, std::string> start(const std::string& name) {
    std::promise<std::pair<bool, std::string>> answer;
    CommandContext context{fx.app(), runtime.executor(), nullptr, nullptr};
    EXPECT_TRUE(dispatch(context, "start_key_setup", Json{{"hostName", name}},
                         Responder([&](Json v) { answer.set_value({true, v.dump()}); },
                                   [&](Json e) { answer.set_value({false, e.dump()}); })));
    return answer.get_future().get();
  }

  // The page events of key setup once the outcome and `progress` steps have arrived
  // and the running-setup slot is free again (waits at most 120 s for all of that).
  std::vector<std::pair<std::string, std::string>> key_setup_events(std::size_t progress) {
    auto limit = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      // Each round counts afresh from everything recorded so far, so nothing is counted twice.
      std::vector<std::pair<std::string, std::string>> seen;
      std::size_t steps = 0, outcomes = 0;
      for (auto& e : fx.recorder->events()) {
        if (!e.first.starts_with("key-setup-")) continue;
        seen.push_back(e);
        (e.first == "key-setup-progress" ? steps : outcomes)++;
      }
      // The slot is read in a single expression, so its lock is not held through the sleep below,
      // where the setup task may need it to clear the slot.
      bool slot_free = !*fx.state->key_setup.lock();
      // All three conditions are needed, since the outcome may arrive before the last steps and
      // before the slot is cleared. Passing the limit also ends the wait, and the check below then
      // reports it as a failure while the events seen so far are still returned.
      if ((outcomes > 0 && steps >= progress && slot_free) || std::chrono::steady_clock::now() > limit) {
        EXPECT_LT(std::chrono::steady_clock::now(), limit) << "waited for the key setup's outcome";
        std::this_thread::sleep_for(200ms);  // a stray late event would show up now
        // The events are gathered again after the pause, so that a second outcome or an extra step
        // reaches the exact comparisons in the tests.
        seen.clear();
        for (auto& e : fx.recorder->events()) {
          if (e.first.starts_with("key-setup-")) seen.push_back(e);
        }
        return seen;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  // An unreadable hosts.toml and a missing name both give nullopt, so a test that asserts on the
  // result covers both.
  static std::optional<Host> stored(const std::string& name) {
    auto hosts = load_hosts();
    if (!hosts) return std::nullopt;
    for (auto& h : *hosts) {
      if (h.name == name) return h;
    }
    return std::nullopt;
  }
};

// The total is 6 even for a setup that stops early; the index alone tells how far it came.
std::string progress_json(const std::string& host, int index, const std::string& label) {
  return Json{{"hostName", host}, {"step", {{"index", index}, {"total", 6}, {"description", label}}}}.dump();
}

// The fraction is absent or has exactly 3, 6 or 9 digits, and the offset is written +00:00, so a
// trailing Z does not match.
const std::regex kRfc3339Utc(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

TEST_F(KeySetupRunTest, SuccessRecordsTheKeyAndForgetsThePassword) {
  support::Sshd server({.system_config = true});
  Host host = server.host("keysetup-run");
  host.password = support::kTestPassword;
  // A field that key setup has no business with, set to show that recording updates the entry and
  // does not rebuild it.
  host.notes = "kept";
  add_host(host);

  EXPECT_EQ(start("keysetup-run"), std::make_pair(true, std::string("null")));
  auto events = key_setup_events(6);
  const std::string key = (home.ssh_dir() / "corvane_keysetup-run_ed25519").string();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"key-setup-progress", progress_json("keysetup-run", 1, "Generating Ed25519 key pair")},
      {"key-setup-progress", progress_json("keysetup-run", 2, "Copying public key to server")},
      {"key-setup-progress", progress_json("keysetup-run", 3, "Verifying key authentication")},
      {"key-setup-progress", progress_json("keysetup-run", 4, "Disabling password authentication")},
      {"key-setup-progress", progress_json("keysetup-run", 5, "Reloading SSH service")},
      {"key-setup-progress", progress_json("keysetup-run", 6, "Final verification")},
      {"key-setup-complete", Json{{"hostName", "keysetup-run"}, {"keyPath", key}}.dump()},
  };
  // Progress comes through the forwarder, so the outcome may overtake the last steps.
  std::vector<std::pair<std::string, std::string>> progress, outcome;
  // Splitting by kind keeps the order within the steps, which must be exact, and drops the order
  // between steps and outcome, which may vary.
  for (auto& e : events) (e.first == "key-setup-progress" ? progress : outcome).push_back(e);
  // The last expected element is the outcome, so the steps are compared with all but that one, and
  // the outcome list with that one alone. A second outcome would fail the next check.
  EXPECT_EQ(progress, std::vector(expected.begin(), expected.end() - 1));
  EXPECT_EQ(outcome, std::vector(expected.end() - 1, expected.end()));

  auto entry = stored("keysetup-run");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->identity_file, key);
  ASSERT_TRUE(entry->key_setup_date);
  EXPECT_TRUE(std::regex_match(*entry->key_setup_date, kRfc3339Utc)) << *entry->key_setup_date;
  EXPECT_EQ(entry->password_auth_disabled, true);
  EXPECT_FALSE(entry->password);
  EXPECT_EQ(entry->notes, "kept");
  // Two levels: the lookup itself must succeed, and the optional inside it must be empty. A
  // credential store that failed to answer is thus not mistaken for a forgotten password.
  auto secret = platform::lookup_password("keysetup-run");
  ASSERT_TRUE(secret);
  EXPECT_FALSE(*secret);
  EXPECT_FALSE(*fx.state->key_setup.lock());
}

// When password login could not be turned off, the host may still need its password, so this setup
// must keep it in the entry and in the credential store, while still counting as complete.
TEST_F(KeySetupRunTest, SudoWithPasswordRecordsOnlyKeyAndDate) {
  support::Sshd server({.system_config = true, .stand_ins = {{"sudo", kSudoNeedsPassword}}});
  Host host = server.host("kept");
  host.password = support::kTestPassword;
  add_host(host);

  EXPECT_TRUE(start("kept").first);
  auto events = key_setup_events(3);
  ASSERT_FALSE(events.empty());
  // Three steps and one outcome: the setup ends after verifying the key and never announces step
  // 4, which would disable password login.
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.first == "key-setup-complete"; }), 1);

  auto entry = stored("kept");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->identity_file, (home.ssh_dir() / "corvane_kept_ed25519").string());
  EXPECT_TRUE(entry->key_setup_date);
  EXPECT_FALSE(entry->password_auth_disabled);
  EXPECT_EQ(entry->password, support::kTestPassword);
  auto secret = platform::lookup_password("kept");
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, std::optional<std::string>(support::kTestPassword));
}

TEST_F(KeySetupRunTest, RollbackReachesThePage) {
  // Breaks key login only once the setup has turned passwords off. The inserted line comes first
  // in sshd_config, and sshd uses the first value it finds for a keyword, so keys are looked up in
  // a file that does not exist and the final verification fails. The grep leaves a configuration
  // without the "no" line alone, so the restored one is not changed again.
  support::Sshd server({.system_config = true,
                        .before_reload = "grep -q '^PasswordAuthentication no' /etc/ssh/sshd_config && "
                                         "sed -i '1i AuthorizedKeysFile /nonexistent/keys' /etc/ssh/sshd_config"});
  // Read before the setup starts, so that the comparison after the rollback is with the untouched
  // text.
  const std::string original = support::read_text(server.etc_ssh_dir() / "sshd_config");
  Host host = server.host("rb");
  host.password = support::kTestPassword;
  add_host(host);

  EXPECT_TRUE(start("rb").first);
  // All six steps are expected, since the failure comes in the last of them, the final
  // verification.
  auto events = key_setup_events(6);
  ASSERT_FALSE(events.empty());
  std::vector<std::pair<std::string, std::string>> outcomes;
  for (auto& e : events) {
    if (e.first != "key-setup-progress") outcomes.push_back(e);
  }
  // The rollback event takes the place of the other outcomes: neither a failure nor a completion
  // may accompany it.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].first, "key-setup-rollback");
  EXPECT_EQ(outcomes[0].second,
            Json({{"hostName", "rb"},
                  {"result", "Final verification failed after disabling password. Attempting rollback."}})
                .dump());
  // The whole file must match, so the rollback has to remove the line inserted by the hook as well
  // as the setup's own change.
  EXPECT_EQ(support::read_text(server.etc_ssh_dir() / "sshd_config"), original);
  // The key was noted before password login was touched; the setup itself is not.
  auto entry = stored("rb");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->identity_file, (home.ssh_dir() / "corvane_rb_ed25519").string());
  EXPECT_FALSE(entry->key_setup_date);
  EXPECT_FALSE(entry->password_auth_disabled);
  // Password login is on again after the rollback, so the stored password must remain usable.
  EXPECT_EQ(entry->password, support::kTestPassword);
}

TEST_F(KeySetupRunTest, UnreachableHostGetsOnlyAConnectionFailure) {
  Host host;
  host.name = "gone";
  host.hostname = "127.0.0.1";
  support::ClosedPort closed;
  host.port = closed.port();
  host.user = "root";
  add_host(host);

  EXPECT_TRUE(start("gone").first);
  // No steps are awaited, because the connection fails before the first one. The single event
  // checked next confirms that none was sent.
  auto events = key_setup_events(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "key-setup-failed");
  auto payload = Json::parse(events[0].second);
  EXPECT_EQ(payload["hostName"], "gone");
  EXPECT_TRUE(payload["error"].get<std::string>().starts_with("Connection failed: ")) << events[0].second;
  // Comparing the whole host shows that a failed connection records nothing at all, not even the
  // path of a key.
  EXPECT_EQ(stored("gone"), host);

  // The slot is free again: a new start is accepted.
  EXPECT_TRUE(start("gone").first);
  (void)key_setup_events(0);
}

TEST(KeySetupRecordTest, TimeStampsAreRfc3339InUtc) {
  using namespace std::chrono;
  // A whole second, so that any fraction in the text comes from the extra duration of the case
  // alone.
  const auto base = sys_days{year{2026} / 2 / 14} + 9h + 30min + 5s;
  struct Case {
    system_clock::duration extra;
    std::string text;
  };
  // The fraction uses the fewest of 0, 3, 6 or 9 digits that lose nothing: 250 ms fits in three,
  // 1500 us is 1.5 ms and needs six, giving .001500, and 7 ns needs all nine.
  const Case cases[] = {
      {0ns, "2026-02-14T09:30:05+00:00"},
      {duration_cast<system_clock::duration>(250ms), "2026-02-14T09:30:05.250+00:00"},
      {duration_cast<system_clock::duration>(1500us), "2026-02-14T09:30:05.001500+00:00"},
      {duration_cast<system_clock::duration>(7ns), "2026-02-14T09:30:05.000000007+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::rfc3339_utc(base + c.extra), c.text);
}

// The entry may have been deleted while its setup was running. Recording must then neither fail
// nor bring the host back.
TEST(KeySetupRecordTest, AManualHostWithoutEntryChangesNothing) {
  support::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  Host other = testing::make_host("other");
  ASSERT_TRUE(save_hosts(std::vector<Host>{other}));
  // The text is compared rather than the parsed hosts, so even a change of layout would show.
  const std::string before = support::read_text(config / "corvane" / "hosts.toml");
  Host gone = testing::make_host("gone");
  // A missing entry is reported as success, not as an error.
  EXPECT_TRUE(commands::record_key_file(gone, "/k").ok());
  commands::record_key_setup(gone, "/k", true);
  EXPECT_EQ(support::read_text(config / "corvane" / "hosts.toml"), before);
}

// A host of ~/.ssh/config alone has no entry of its own: the key goes into a manual
// entry that adopts it, so after a restart the program still reaches the host with
// password login off.
TEST(KeySetupRecordTest, AHostOnlyInTheSshConfigIsAdoptedWithItsKey) {
  support::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  support::ScopedHome home;
  support::write_text(home.ssh_dir() / "config", "Host cfg\n  HostName 192.0.2.7\n  User admin\n  Port 2222\n");
  ASSERT_TRUE(save_hosts(std::vector<Host>{testing::make_host("other")}));
  auto all = load_all_hosts();
  ASSERT_TRUE(all.ok()) << all.error().full();
  auto imported = std::find_if(all->begin(), all->end(), [](const Host& h) { return h.name == "cfg"; });
  ASSERT_NE(imported, all->end());
  // Guards the premise: were the host already a manual one, the adoption would not be exercised.
  ASSERT_EQ(imported->source, HostSource::ssh_config);

  ASSERT_TRUE(commands::record_key_file(*imported, "/keys/cfg_ed25519").ok());
  // The imported copy still says ssh_config, although the call before has already created the
  // manual entry. This call must find and complete that entry; adopting the host again would give
  // three entries below instead of two.
  commands::record_key_setup(*imported, "/keys/cfg_ed25519", true);

  auto manual = load_hosts();
  ASSERT_TRUE(manual.ok()) << manual.error().full();
  ASSERT_EQ(manual->size(), 2u);
  // The adopted host is appended, so "other" keeps its place at index 0.
  const Host& entry = (*manual)[1];
  EXPECT_EQ(entry.name, "cfg");
  EXPECT_EQ(entry.hostname, "192.0.2.7");
  EXPECT_EQ(entry.user, "admin");
  EXPECT_EQ(entry.port, 2222);
  EXPECT_EQ(entry.source, HostSource::manual);
  // The entry keeps the name the host has in the SSH config, where it is still listed too.
  EXPECT_EQ(entry.original_ssh_host, "cfg");
  EXPECT_EQ(entry.identity_file, "/keys/cfg_ed25519");
  EXPECT_EQ(entry.password_auth_disabled, true);
  EXPECT_TRUE(entry.key_setup_date.has_value());
  EXPECT_FALSE(entry.password.has_value());

  // The merged list has the host once, with the key.
  auto merged = load_all_hosts();
  ASSERT_TRUE(merged.ok());
  // Both sources now hold "cfg", the SSH config and hosts.toml, so a plain concatenation would
  // count 2.
  auto named = std::count_if(merged->begin(), merged->end(), [](const Host& h) { return h.name == "cfg"; });
  EXPECT_EQ(named, 1);
}

}  // namespace
}  // namespace corvane::gui
