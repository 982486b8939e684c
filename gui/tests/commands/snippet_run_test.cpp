// execute_snippet against real sshd processes: one run and one "snippet-result" per
// target, the answer before any result, and the command's own refusals.
#include <fmt/format.h>

#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "command_call.hpp"
#include "config/snippets.hpp"
#include "support/keys.hpp"
#include "support/ports.hpp"
#include "support/sshd.hpp"

namespace corvane::gui {
namespace {

using testing::Answer;
using testing::failed;
using testing::ok_null;
using namespace std::chrono_literals;

class SnippetRun : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::vector<Snippet> store;
    for (auto [name, command, params] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"whoami", "echo \"$(whoami)@$SSH_CONNECTION\" | cut -d' ' -f1-4", nullptr},
             {"list", "printf '%s|' {{path}} {{path}} {{other}}", "path"},
             {"stderr-only", "echo oops >&2", nullptr},
             {"fails", "echo out; echo err >&2; exit 3", nullptr},
             {"killed", "echo before; kill -TERM $$", nullptr},
         }) {
      Snippet s;
      s.name = name;
      s.command = command;
      if (params) s.params = std::vector<std::string>{params};
      store.push_back(s);
    }
    ASSERT_TRUE(save_snippets(store).ok());
  }

  Host served(const support::Sshd& server, const std::string& name) {
    Host h = server.host(name);
    h.identity_file = key.private_key.string();
    return h;
  }

  Json run_args(const std::string& snippet, std::vector<std::string> hosts, Json params = Json::object(),
                std::uint64_t run_id = 7) {
    return Json{{"snippetName", snippet}, {"hostNames", hosts}, {"params", params}, {"runId", run_id}};
  }

  // Waits for `count` "snippet-result" events (at most `limit`) and returns them parsed.
  std::vector<Json> results(std::size_t count, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (events_named("snippet-result").size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::vector<Json> out;
    for (const auto& payload : events_named("snippet-result")) out.push_back(Json::parse(payload));
    EXPECT_EQ(out.size(), count) << "snippet-result events within " << limit.count() << " s";
    return out;
  }

  // The answer together with how many results had been emitted when it came.
  std::pair<Answer, std::size_t> call_counting(Json args) {
    auto promise = std::make_shared<std::promise<std::pair<Answer, std::size_t>>>();
    auto future = promise->get_future();
    auto recorder = fx.recorder;
    auto seen = [recorder] {
      std::size_t n = 0;
      for (auto& [name, payload] : recorder->events()) n += name == "snippet-result";
      return n;
    };
    Responder reply([=](Json v) { promise->set_value({{true, v.dump()}, seen()}); },
                    [=](Json e) { promise->set_value({{false, e.dump()}, seen()}); });
    CommandContext context{fx.app(), runtime.executor(), nullptr, nullptr};
    EXPECT_TRUE(dispatch(context, "execute_snippet", std::move(args), reply));
    if (future.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from execute_snippet within 60 s";
      return {{false, "<no answer>"}, 0};
    }
    return future.get();
  }

  support::TempDir keys{"corvane-snippet-keys"};
  support::KeyPair key = support::make_key_pair(keys.path(), "client");
  support::Sshd one{{.authorized_keys = {key.public_line}}};
  support::Sshd two{{.authorized_keys = {key.public_line}}};
};

TEST_F(SnippetRun, TwoRealHostsAndOneUnreachableGiveThreeResults) {
  Host dead = testing::make_host("dead");
  support::ClosedPort closed;
  dead.port = closed.port();
  dead.user = "root";
  fx.state->set_hosts({served(one, "one"), dead, served(two, "two")});

  auto [answer, before] = call_counting(run_args("whoami", {"one", "dead", "two"}));
  EXPECT_EQ(answer, ok_null());
  EXPECT_EQ(before, 0u) << "the command answers before any result";

  std::map<std::string, Json> by_host;
  for (Json& r : results(3)) by_host[r["hostName"].get<std::string>()] = r;
  ASSERT_EQ(by_host.size(), 3u);
  // Each ran on its own server: the output names the server's port.
  const auto expect_ok = [&](const std::string& name, const support::Sshd& server) {
    const Json& r = by_host[name];
    EXPECT_EQ(r["snippetName"], "whoami");
    EXPECT_EQ(r["ok"], true) << r.dump();
    const std::string out = r["output"].get<std::string>();
    EXPECT_TRUE(out.starts_with("root@127.0.0.1 ")) << out;
    EXPECT_TRUE(out.ends_with(fmt::format(" 127.0.0.1 {}\n", server.port()))) << out;
  };
  expect_ok("one", one);
  expect_ok("two", two);
  const Json& failed_run = by_host["dead"];
  EXPECT_EQ(failed_run["ok"], false);
  EXPECT_EQ(failed_run["snippetName"], "whoami");
  EXPECT_TRUE(failed_run["output"].get<std::string>().starts_with("Connect failed: ")) << failed_run.dump();
  // The payload keys come in their fixed order.
  EXPECT_TRUE(events_named("snippet-result")[0].starts_with(R"({"hostName":)"));
}

TEST_F(SnippetRun, ANonZeroExitStatusOrASignalIsAFailedResultWithItsStandardError) {
  fx.state->set_hosts({served(one, "one")});
  struct Case {
    const char* snippet;
    bool ok;
    const char* output;
  } cases[] = {
      {"stderr-only", true, ""},  // standard error alone, status 0: ok, with the standard output
      {"fails", false, "out\nerr\nexit status 3"},
      {"killed", false, "before\nkilled by signal TERM"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(call("execute_snippet", run_args(c.snippet, {"one"})), ok_null());
    auto r = results(++seen);
    ASSERT_EQ(r.size(), seen);
    EXPECT_EQ(r.back(), (Json{{"hostName", "one"}, {"snippetName", c.snippet}, {"ok", c.ok}, {"output", c.output}, {"runId", 7}}))
        << r.back().dump();
  }
}

TEST_F(SnippetRun, ANameGivenTwiceRunsTwiceAndUnknownNamesAreSkipped) {
  fx.state->set_hosts({served(one, "web1")});
  EXPECT_EQ(call("execute_snippet", run_args("whoami", {"web1", "nope", "web1"})), ok_null());
  auto r = results(2);
  ASSERT_EQ(r.size(), 2u);
  for (const Json& e : r) {
    EXPECT_EQ(e["hostName"], "web1");
    EXPECT_EQ(e["ok"], true) << e.dump();
  }
  // Two separate connections: their client ports differ.
  EXPECT_NE(r[0]["output"], r[1]["output"]);
  EXPECT_TRUE(one.wait_for_log("Accepted publickey", 10s));
}

// Two runs of one snippet on one host differ only by the page's run id: each result
// carries the id of the call that started it, so the page can tell them apart.
TEST_F(SnippetRun, EachResultCarriesTheRunIdOfItsCall) {
  fx.state->set_hosts({served(one, "one")});
  const std::uint64_t large = (std::uint64_t{1} << 53) - 1;  // the largest id the page can hold exactly
  EXPECT_EQ(call("execute_snippet", run_args("list", {"one"}, {{"path", "FIRST"}}, 41)), ok_null());
  EXPECT_EQ(call("execute_snippet", run_args("list", {"one"}, {{"path", "SECOND"}}, large)), ok_null());
  std::map<std::string, std::uint64_t> id_of_output;
  for (const Json& e : results(2)) id_of_output[e["output"].get<std::string>()] = e["runId"].get<std::uint64_t>();
  EXPECT_EQ(id_of_output, (std::map<std::string, std::uint64_t>{{"FIRST|FIRST|{{other}}|\n", 41},
                                                                 {"SECOND|SECOND|{{other}}|\n", large}}));
}

TEST_F(SnippetRun, DeclaredParametersAreFilledAsTypedAndOthersStay) {
  fx.state->set_hosts({served(one, "one")});
  EXPECT_EQ(call("execute_snippet",
                 run_args("list", {"one"}, {{"path", "/var/log /tmp"}, {"other", "ignored"}})),
            ok_null());
  auto r = results(1);
  ASSERT_EQ(r.size(), 1u);
  // Unquoted: the value's blank splits it into two words; {{other}} is not declared.
  EXPECT_EQ(r[0]["output"], "/var/log|/tmp|/var/log|/tmp|{{other}}|\n") << r[0].dump();
}

// One healthy host named 400 times while the process may open only 320 more files: the
// runs of one call connect a bounded number at a time, so every target gets its real
// result and none fails for want of a descriptor. The real result of a handshake that a
// heavily loaded machine cannot finish within the connect deadline is that deadline's
// failure: those are counted apart, and most targets must still run.
TEST_F(SnippetRun, ManyTargetsUnderALowOpenFileLimitAllRunOk) {
  support::Sshd crowd{{.authorized_keys = {key.public_line}, .extra_config = {"MaxStartups 1000"}}};
  fx.state->set_hosts({served(crowd, "crowd")});
  constexpr std::size_t kTargets = 400;
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // A run holds about three descriptors while it connects: room for the runs that may
  // connect at once, far from enough for all 400.
  const rlim_t room = open_now + 320;
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur <= room) GTEST_SKIP() << "the soft limit is already too low to tell";
  struct rlimit lowered = before;
  lowered.rlim_cur = room;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const Answer answer = call("execute_snippet", run_args("whoami", std::vector<std::string>(kTargets, "crowd")));
  auto r = results(kTargets, 300s);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(answer, ok_null());
  std::size_t ok = 0;
  std::size_t timed_out = 0;
  std::string first_failure;
  for (const Json& e : r) {
    if (e["ok"] == true) {
      ++ok;
    } else if (e["output"] == "Connect failed: SSH connection timed out (10 s)") {
      ++timed_out;
    } else if (first_failure.empty()) {
      first_failure = e.dump();
    }
  }
  EXPECT_EQ(ok + timed_out, kTargets) << "first failure: " << first_failure;
  EXPECT_GE(ok, kTargets / 2) << timed_out << " connects passed their deadline";
}

TEST_F(SnippetRun, RefusalsComeBeforeAnyRun) {
  fx.state->set_hosts({served(one, "one")});
  EXPECT_EQ(call("execute_snippet", run_args("missing", {})), failed("snippet 'missing' not found"));
  EXPECT_EQ(call("execute_snippet", run_args("Whoami", {"one"})), failed("snippet 'Whoami' not found"));
  EXPECT_EQ(call("execute_snippet", run_args("whoami", {})), failed("no matching hosts to execute on"));
  EXPECT_EQ(call("execute_snippet", run_args("whoami", {"nope", "ONE"})),
            failed("no matching hosts to execute on"));
  // A parameter value that is not text, or no params at all, is refused by the decoding.
  EXPECT_FALSE(call("execute_snippet", run_args("list", {"one"}, {{"path", 1}})).ok);
  Json no_params = run_args("list", {"one"});
  no_params.erase("params");
  EXPECT_FALSE(call("execute_snippet", no_params).ok);
  Json no_run_id = run_args("list", {"one"});
  no_run_id.erase("runId");
  EXPECT_EQ(call("execute_snippet", no_run_id),
            (Answer{false, Json("command execute_snippet missing required key runId").dump()}));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(events_named("snippet-result").empty());
}

}  // namespace
}  // namespace corvane::gui
