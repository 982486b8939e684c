/*
 * Feeds the command dispatcher call texts like those the page sends and compares the exact JSON it
 * answers. Most tests go through call(), which has the shell's reader parse the text, dispatches
 * the result with a reply that fills a promise, and blocks until the answer is there. To see what
 * a command queued, a test puts a channel's sender into the fixture's shared state and keeps the
 * receiver. Tests that need a missing state build their own context instead. The catalogue tests
 * near the end loop over the command table, so a new command is checked there without a test of
 * its own, as long as its argument types have a sample.
 */
#include <gtest/gtest.h>

#include <future>

#include "answer.hpp"
#include "catalogue.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell/call_message.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

using testing::Fixture;
using testing::make_host;

using testing::Answer;

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : runtime_(1) {}

  // Built afresh for each call, so a test that assigns channel_for_ changes what its later calls
  // see.
  CommandContext context() {
    return CommandContext{f_.app(), runtime_.executor(), channel_for_, nullptr};
  }

  // Calls a command the way the shell hands it over: the page's call text is read by the
  // shell's reader, then dispatched; waits for the answer (inline ones answer before
  // dispatch returns). A call text the reader refuses is answered with its complaint.
  std::optional<Answer> call(std::string_view name, std::string_view args_json = "{}") {
    // The callbacks hold the promise and the counter by shared_ptr, so a second answer that comes
    // after call() has returned still finds both alive.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = std::make_shared<std::atomic<int>>(0);
    // fetch_add returns the count before the addition, so just the first answer sees 0 and sets
    // the promise. A second set_value on the same promise would throw std::future_error; later
    // answers are dropped instead.
    Responder reply(
        [promise, answered](Json v) {
          if (answered->fetch_add(1) == 0) promise->set_value({true, v.dump()});
        },
        [promise, answered](Json v) {
          if (answered->fetch_add(1) == 0) promise->set_value({false, v.dump()});
        });
    // The name is quoted and escaped by Json, but args_json is pasted in as raw text. That lets a
    // test send what a Json object could not hold, such as {"x":1,"x":2} or a lone surrogate
    // escape. Doubled braces are fmt's way of writing single ones.
    auto message = shell::read_call_message(fmt::format(R"({{"cmd":{},"args":{}}})", Json(name).dump(), args_json));
    // The complaint is wrapped as a JSON string, the same form the dispatcher's own argument
    // errors have, so tests compare both kinds alike.
    if (!message) return Answer{false, Json(message.error().message()).dump()};
    auto future = promise->get_future();
    // False means that no command has this name. Returning nullopt here, before the future is
    // read, keeps the test from waiting for an answer that is not coming.
    if (!dispatch(context(), message->name, std::move(message->args), reply)) return std::nullopt;
    return future.get();
  }

  // Registers a terminal: public id -> PTY id, with the far end of its command channel.
  rt::Receiver<PtyCommand> open_terminal(std::uint64_t& public_id) {
    auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
    // The state takes over the sender, so the receiver returned to the test sees whatever commands
    // queue for this terminal and can tell when nothing was queued.
    std::uint64_t pty_id = f_.state->pty.lock()->add_session(std::move(tx));
    auto sessions = f_.state->sessions.lock();
    public_id = sessions->take_id();
    // Both directions are recorded because closing has to clear both: a later test expects
    // by_public and by_pty to be empty after terminal_close.
    sessions->by_public[public_id] = pty_id;
    sessions->by_pty[pty_id] = public_id;
    return std::move(rx);
  }

  // Declared before the fixture, so it is built first and destroyed last: members go away in
  // reverse order.
  rt::Runtime runtime_;
  Fixture f_;
  // The page channel named by a channel reference (none by default).
  std::function<std::shared_ptr<PageChannel>(const Json&)> channel_for_ = [](const Json&) -> std::shared_ptr<PageChannel> {
    return nullptr;
  };
};

// The answer of a command that has nothing to return. Commands aimed at an unknown session give it
// too, so by itself it does not show that anything was done; tests look at the queues for that.
Answer ok_null() { return {true, "null"}; }

// A name that is not in the table makes call() return nullopt. Case, a trailing space and an empty
// name are not smoothed over.
TEST_F(DispatchTest, NamesMatchExactly) {
  for (auto name : {"list_host", "List_hosts", "list_hosts ", "", "LIST_HOSTS"}) EXPECT_FALSE(call(name)) << name;
  EXPECT_TRUE(call("list_hosts"));
}

// Two kinds of text are pinned: a key that is absent, and a value of the wrong type or range. For
// a structured argument such as input, the text names the argument, and the part after the colon
// says what is wrong inside it.
TEST_F(DispatchTest, ArgumentFailuresAnswerTheShellTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // Range and type are told apart: 70000 is an integer but above the u16 maximum of 65535, so it
  // is an invalid value, while 80.5 is an invalid type. A key spelled session_id does not count as
  // sessionId and is reported as missing.
  const Case cases[] = {
      {"terminal_write", R"({"data":[1]})", "command terminal_write missing required key sessionId"},
      {"terminal_write", R"({"session_id":1,"data":[1]})", "command terminal_write missing required key sessionId"},
      {"terminal_write", R"({"sessionId":1})", "command terminal_write missing required key data"},
      {"terminal_write", R"({"sessionId":1,"data":"ls"})",
       "invalid args `data` for command `terminal_write`: invalid type: string \"ls\", expected a sequence"},
      {"terminal_resize", R"({"sessionId":1,"cols":70000,"rows":24})",
       "invalid args `cols` for command `terminal_resize`: invalid value: integer `70000`, expected u16"},
      {"terminal_resize", R"({"sessionId":1,"cols":-1,"rows":24})",
       "invalid args `cols` for command `terminal_resize`: invalid value: integer `-1`, expected u16"},
      {"terminal_resize", R"({"sessionId":1,"cols":80.5,"rows":24})",
       "invalid args `cols` for command `terminal_resize`: invalid type: floating point `80.5`, expected u16"},
      {"terminal_close", R"({"sessionId":null})",
       "invalid args `sessionId` for command `terminal_close`: invalid type: null, expected u64"},
      {"sftp_rename", R"({"sessionId":1,"from":"a"})", "command sftp_rename missing required key to"},
      {"start_key_setup", R"({"hostName":5})",
       "invalid args `hostName` for command `start_key_setup`: invalid type: integer `5`, expected a string"},
      // Task commands read their arguments by the same rules.
      {"save_host", R"({})", "command save_host missing required key input"},
      {"save_host", R"({"input":{"name":"n","hostname":"h","user":"u","port":22}})",
       "invalid args `input` for command `save_host`: missing field `tags`"},
      {"save_host", R"({"input":"web"})",
       "invalid args `input` for command `save_host`: invalid type: string \"web\", expected struct HostInputDto"},
      {"save_snippet", R"({"snippet":{"name":"a","command":"b","scope":"global","name":"c"}})",
       "invalid args `snippet` for command `save_snippet`: duplicate field `name`"},
      {"execute_snippet", R"({"snippetName":"a","hostNames":["x"],"params":{"k":1}})",
       "invalid args `params` for command `execute_snippet`: invalid type: integer `1`, expected a string"},
      // A member named like the parser's mark for repeated members is an ordinary one.
      {"execute_snippet", R"({"snippetName":"a","hostNames":["x"],"params":{"\u0000duplicate":5}})",
       "invalid args `params` for command `execute_snippet`: invalid type: integer `5`, expected a string"},
      {"execute_snippet", R"({"snippetName":"a","hostNames":["x"],"params":{"k":"1","k":"2"}})",
       "invalid args `params` for command `execute_snippet`: duplicate field `k`"},
      {"save_host", R"({"input":{"\u0000duplicate":"name"}})",
       "invalid args `input` for command `save_host`: missing field `name`"},
      {"terminal_open", R"({"hostName":"a","cols":80,"rows":24,"onOutput":{"__channel":1}})",
       "invalid args `onOutput` for command `terminal_open`: invalid type: map, expected a channel reference"},
      {"save_update_config", R"({"config":{"checkOnStartup":"yes","skipVersion":""}})",
       "invalid args `config` for command `save_update_config`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    // These texts are bare JSON strings. Errors raised by a command's own body are objects with a
    // message key instead, as the key setup tests show.
    EXPECT_EQ(*answer, (Answer{false, Json(c.text).dump()})) << c.command << " " << c.args;
  }
}

// Arguments have to be converted in full before anything is queued. In the write below, 1 is a
// valid byte and 256 is not; a converter that sent bytes as it went would already have queued the
// 1.
TEST_F(DispatchTest, RefusedArgumentsReachNoTerminal) {
  std::uint64_t id = 0;
  auto commands = open_terminal(id);
  (void)call("terminal_resize", R"({"sessionId":1,"cols":70000,"rows":24})");
  (void)call("terminal_write", R"({"sessionId":1,"data":[1,256]})");
  EXPECT_EQ(commands.buffered(), 0u);
}

// Neither the first nor the last value may win. Equal values are refused as well, as in
// {"x":1,"x":1}, and so is a repeated key that the command does not read.
TEST_F(DispatchTest, AKeyGivenTwiceIsRefusedAndNoValueOfItIsUsed) {
  std::uint64_t id = 0;
  auto commands = open_terminal(id);
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  const Case cases[] = {
      {"terminal_resize", fmt::format(R"({{"sessionId":{},"cols":80,"rows":24,"cols":100}})", id), "cols"},
      {"terminal_write", fmt::format(R"({{"sessionId":{},"sessionId":{},"data":[1]}})", id, id), "sessionId"},
      {"terminal_write", fmt::format(R"({{"sessionId":{},"data":[1],"data":[2]}})", id), "data"},
      {"start_key_setup", R"({"hostName":"a","hostName":"b"})", "hostName"},
      // also a key no argument of the command uses
      {"list_hosts", R"({"x":1,"x":2})", "x"},
      // task commands
      {"reload_hosts", R"({"x":1,"x":1})", "x"},
      {"delete_host", R"({"name":"web","name":"db"})", "name"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    // The key appears twice in the text, once as the argument and once as the field. For cols this
    // gives: invalid args `cols` for command `terminal_resize`: duplicate field `cols`.
    auto text = fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", c.key, c.command, c.key);
    EXPECT_EQ(*answer, (Answer{false, Json(text).dump()})) << c.args;
  }
  // Two of the cases aim at this open terminal with otherwise valid input, so an empty queue shows
  // that neither of the given values was used.
  EXPECT_EQ(commands.buffered(), 0u);
}

// JSON text can escape half of a surrogate pair, but UTF-8 has no form for it, so each lone half
// becomes one U+FFFD and the rest of the string is kept.
TEST_F(DispatchTest, LoneSurrogatesInStringsArriveAsReplacementCharacters) {
  struct Case {
    const char* escaped;   // the host name as the page's JSON text writes it
    const char* received;  // what the command sees
  };
  const Case cases[] = {
      {R"(a\ud800b)", "a\uFFFDb"},
      {R"(\udc00)", "\uFFFD"},
      {R"(\uD800\uD800x)", "\uFFFD\uFFFDx"},
      {R"(\ud800\u0041)", "\uFFFDA"},
      {R"(x\ud800)", "x\uFFFD"},
      {R"(\ud83d\ude00)", "\U0001F600"},         // a proper pair is kept
      {R"(\\ud800)", "\\ud800"},                  // an escaped backslash, then plain text
  };
  for (const auto& c : cases) {
    auto answer = call("start_key_setup", fmt::format(R"({{"hostName":"{}"}})", c.escaped));
    ASSERT_TRUE(answer) << c.escaped;
    // The unknown host error quotes the name it was given, which makes start_key_setup a handy
    // probe for the string a command really receives.
    Json expected = {{"message", fmt::format("unknown host '{}'", c.received)}};
    EXPECT_EQ(*answer, (Answer{false, expected.dump()})) << c.escaped;
  }
}

TEST_F(DispatchTest, DeeplyNestedArgumentsAreRefusedAndTheNextCallIsServed) {
  // The depths run from a little over the limit to 100000, where a reader that recursed once per
  // bracket with no limit could use up its stack. Each round is also the next call after a refused
  // one.
  for (std::size_t depth : {200u, 30000u, 100000u}) {
    std::string nested = std::string(depth, '[') + std::string(depth, ']');
    auto answer = call("list_hosts", fmt::format(R"({{"a":{}}})", nested));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Answer{false, Json("malformed call: nested deeper than 128 levels").dump()})) << depth;
  }
  // The call object and its arguments are two levels; 126 more fit.
  std::string fits = std::string(126, '[') + std::string(126, ']');
  EXPECT_EQ(*call("list_hosts", fmt::format(R"({{"a":{}}})", fits)), (Answer{true, "[]"}));
  // The extra pair of brackets makes 127 arrays, and with the call object and its arguments 129
  // levels, one more than the limit of 128.
  EXPECT_EQ(*call("list_hosts", fmt::format(R"({{"a":[{}]}})", fits)),
            (Answer{false, Json("malformed call: nested deeper than 128 levels").dump()}));
}

TEST_F(DispatchTest, InlineCommandsBeforeStateIsRegisteredAnswerThePlainText) {
  // An accessor that returns a null pointer plays the part of a state that has not been registered
  // yet.
  CommandContext ctx{AppAccess([] { return std::shared_ptr<GuiState>(); }, [](std::string_view, const Json&) { return true; }),
                     runtime_.executor(), nullptr, nullptr};
  // A plain local is enough here, without a promise, because an inline command answers on this
  // thread before dispatch returns.
  std::optional<Answer> answer;
  Responder reply([&](Json v) { answer = Answer{true, v.dump()}; }, [&](Json v) { answer = Answer{false, v.dump()}; });
  // The name is known, so dispatch still returns true; the missing state is reported through the
  // reply.
  EXPECT_TRUE(dispatch(ctx, "list_hosts", Json::object(), reply));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (Answer{false, Json(missing_state_text("list_hosts")).dump()}));
}

// Task commands that take the state answer the same text when it is missing.
TEST_F(DispatchTest, TaskCommandsBeforeStateIsRegisteredAnswerThePlainText) {
  CommandContext ctx{AppAccess([] { return std::shared_ptr<GuiState>(); }, [](std::string_view, const Json&) { return true; }),
                     runtime_.executor(), [](const Json&) -> std::shared_ptr<PageChannel> { return nullptr; }, nullptr};
  // The onOutput value resolves to no channel here, yet the expected text is the one about the
  // state. So the missing state is reported ahead of the bad channel reference.
  for (auto [name, args] : {std::pair{"terminal_open", R"({"hostName":"a","cols":80,"rows":24,"onOutput":1})"},
                            std::pair{"reload_hosts", "{}"}}) {
    // A task's answer can come from another thread after dispatch has returned, so it goes through
    // a promise. The get() below keeps this round's locals alive until the answer has arrived.
    std::promise<Answer> promise;
    Responder reply([&](Json v) { promise.set_value({true, v.dump()}); }, [&](Json v) { promise.set_value({false, v.dump()}); });
    ASSERT_TRUE(dispatch(ctx, name, Json::parse(args), reply));
    EXPECT_EQ(promise.get_future().get(), (Answer{false, Json(missing_state_text(name)).dump()}));
  }
}

TEST_F(DispatchTest, ListHostsAnswersTheCacheAndIgnoresExtraKeys) {
  EXPECT_EQ(*call("list_hosts", R"({"unexpected":true})"), (Answer{true, "[]"}));
  Host h = make_host("web");
  // The expected text further down has no password key, and hasKey stays false: a password does
  // not count as a key.
  h.password = "never shown";
  f_.state->set_hosts({h});
  EXPECT_EQ(*call("list_hosts"),
            (Answer{true,
                    R"([{"name":"web","hostname":"127.0.0.1","user":"me","port":22,"tags":[],"source":"manual","hasKey":false,"monitoring":"ssh"}])"}));
}

// The calls are a write, a resize, a write to an unknown id, two closes and a write after the
// close. Just three of them may reach the queue: the first write, the resize and one close.
TEST_F(DispatchTest, TerminalInputReachesTheTaskInOrderAndUnknownIdsDoNothing) {
  std::uint64_t id = 0;
  auto commands = open_terminal(id);
  auto args = [&](const char* rest) { return fmt::format(R"({{"sessionId":{},{}}})", id, rest); };

  EXPECT_EQ(*call("terminal_write", args(R"("data":[108,115,13],"extra":"ignored")")), ok_null());
  // Zero is within u16, so it is passed on as it is; the dispatcher does not set a smallest
  // terminal size.
  EXPECT_EQ(*call("terminal_resize", args(R"("cols":0,"rows":0)")), ok_null());
  EXPECT_EQ(*call("terminal_write", R"({"sessionId":99,"data":[1]})"), ok_null());
  EXPECT_EQ(*call("terminal_close", fmt::format(R"({{"sessionId":{}}})", id)), ok_null());
  // The first close removed the id, so this one finds no session. It still succeeds, which lets
  // the page close a terminal twice without an error.
  EXPECT_EQ(*call("terminal_close", fmt::format(R"({{"sessionId":{}}})", id)), ok_null());
  EXPECT_EQ(*call("terminal_write", args(R"("data":[1])")), ok_null());

  auto first = commands.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<PtyCommand::Data>(first->kind).bytes, (std::vector<std::uint8_t>{108, 115, 13}));
  auto second = commands.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<PtyCommand::Resize>(second->kind).cols, 0);
  auto third = commands.try_recv();
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<PtyCommand::Close>(third->kind));
  EXPECT_FALSE(commands.try_recv());  // Close once; nothing after the close

  // Both maps must be empty, or a closed terminal would leave a stale id behind in one direction.
  auto sessions = f_.state->sessions.lock();
  EXPECT_TRUE(sessions->by_public.empty());
  EXPECT_TRUE(sessions->by_pty.empty());
}

TEST_F(DispatchTest, TerminalCloseReleasesThePageChannelWithoutAnEvent) {
  std::uint64_t id = 0;
  auto commands = open_terminal(id);
  struct Sink : PageChannel {
    bool send(std::vector<std::uint8_t>) override { return true; }
  };
  auto sink = std::make_shared<Sink>();
  f_.state->term_channels.lock()->emplace(1, sink);
  EXPECT_EQ(*call("terminal_close", fmt::format(R"({{"sessionId":{}}})", id)), ok_null());
  // While the channel is registered, the state and the test each hold a reference, which makes
  // two. A count of 1 means that the close dropped the state's reference.
  EXPECT_EQ(sink.use_count(), 1);
  EXPECT_TRUE(f_.state->pty.lock()->sessions.empty());
  // The page asked for this close itself, so nothing is announced to it.
  EXPECT_EQ(f_.recorder->size(), 0u);
}

// One call for each request kind but close, read back in the order sent. Uploads and downloads
// also take a transfer id from one shared counter, whether or not the session exists.
TEST_F(DispatchTest, SftpCommandsQueueTheirRequests) {
  // Nothing is read from the queue until all the calls are done, so its capacity must be at least
  // the seven requests sent to session 3.
  auto [tx, rx] = rt::make_channel<SftpRequest>(kSftpRequestQueueCapacity);
  f_.state->sftp.lock()->emplace(3, std::move(tx));

  EXPECT_EQ(*call("sftp_list", R"({"sessionId":3,"path":"/srv"})"), ok_null());
  EXPECT_EQ(*call("sftp_upload", R"({"sessionId":3,"local":"/l","remote":"/r"})"), ok_null());
  EXPECT_EQ(*call("sftp_download", R"({"sessionId":7,"local":"/l2","remote":"/r2"})"), ok_null());  // unknown session
  EXPECT_EQ(*call("sftp_download", R"({"sessionId":3,"local":"/l3","remote":"/r3"})"), ok_null());
  EXPECT_EQ(*call("sftp_rename", R"({"sessionId":3,"from":"/a","to":"/b"})"), ok_null());
  EXPECT_EQ(*call("sftp_mkdir", R"({"sessionId":3,"path":"/d"})"), ok_null());
  EXPECT_EQ(*call("sftp_delete", R"({"sessionId":3,"path":"/f"})"), ok_null());
  EXPECT_EQ(*call("sftp_preview", R"({"sessionId":3,"path":"/p"})"), ok_null());

  EXPECT_EQ(std::get<SftpRequest::List>(rx.try_recv()->kind).path, "/srv");
  auto up = std::get<SftpRequest::Upload>(rx.try_recv()->kind);
  EXPECT_EQ(up.transfer_id, 1u);
  EXPECT_EQ(up.local, "/l");
  EXPECT_EQ(up.remote, "/r");
  auto down = std::get<SftpRequest::Download>(rx.try_recv()->kind);
  EXPECT_EQ(down.transfer_id, 3u);  // id 2 went to the unknown session
  EXPECT_EQ(down.remote, "/r3");
  EXPECT_EQ(down.local, "/l3");
  auto rename = std::get<SftpRequest::Rename>(rx.try_recv()->kind);
  EXPECT_EQ(rename.from, "/a");
  EXPECT_EQ(rename.to, "/b");
  EXPECT_EQ(std::get<SftpRequest::Mkdir>(rx.try_recv()->kind).path, "/d");
  EXPECT_EQ(std::get<SftpRequest::Delete>(rx.try_recv()->kind).path, "/f");
  EXPECT_EQ(std::get<SftpRequest::Preview>(rx.try_recv()->kind).path, "/p");
  // The download for session 7 took id 2 and its owner was recorded although no such session is
  // open. sftp_close clears such entries, as the next test shows.
  EXPECT_EQ(f_.state->transfer_owner.lock()->at(2), 7u);
}

// The three uploads get the ids 1, 2 and 3 for the sessions 3, 4 and 5. Closing 3 and 4 removes
// the ids 1 and 2, which leaves id 3 owned by session 5.
TEST_F(DispatchTest, SftpCloseOffersCloseReleasesTheSenderAndDropsOwnedTransfers) {
  auto [tx, rx] = rt::make_channel<SftpRequest>(kSftpRequestQueueCapacity);
  f_.state->sftp.lock()->emplace(3, std::move(tx));
  (void)call("sftp_upload", R"({"sessionId":3,"local":"/l","remote":"/r"})");
  (void)call("sftp_upload", R"({"sessionId":4,"local":"/l","remote":"/r"})");
  (void)call("sftp_upload", R"({"sessionId":5,"local":"/l","remote":"/r"})");

  EXPECT_EQ(*call("sftp_close", R"({"sessionId":3})"), ok_null());
  EXPECT_EQ(*call("sftp_close", R"({"sessionId":4})"), ok_null());  // not open: still drops its transfers
  EXPECT_TRUE(f_.state->sftp.lock()->empty());
  // This copies the map, so the lock is held for this one statement and not during the checks.
  auto owners = *f_.state->transfer_owner.lock();
  EXPECT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners.at(3), 5u);

  // Close waits its turn behind the upload: requests queued before it are still handed to the
  // worker.
  EXPECT_TRUE(std::holds_alternative<SftpRequest::Upload>(rx.try_recv()->kind));
  EXPECT_TRUE(std::holds_alternative<SftpRequest::Close>(rx.try_recv()->kind));
  EXPECT_TRUE(rx.is_finished());  // its only sender is gone: the worker ends after draining

  // The session is gone by now, and a request for it is answered like any other unknown id.
  EXPECT_EQ(*call("sftp_list", R"({"sessionId":3,"path":"/"})"), ok_null());
}

TEST_F(DispatchTest, RefreshMetricsOffersOneRequestPerMonitorAndSkipsFullChannels) {
  // With no monitors in the state there is nothing to ask, and that counts as success.
  EXPECT_EQ(*call("refresh_metrics"), ok_null());  // before the monitors start
  auto [tx, rx] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  auto [tx2, rx2] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  {
    Pollers pollers;
    pollers.refresh.emplace("a", std::move(tx));
    pollers.refresh.emplace("b", std::move(tx2));
    *f_.state->poll.lock() = std::move(pollers);
  }
  // The receivers are not read, so the first four rounds fill both channels and the fifth finds
  // them full. It is skipped without blocking and without an error, which leaves 4 requests in
  // each.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*call("refresh_metrics"), ok_null());
  EXPECT_EQ(rx.buffered(), 4u);
  EXPECT_EQ(rx2.buffered(), 4u);
}

// The slot in key_setup holds the name of the host being set up, and just one run may hold it at a
// time.
TEST_F(DispatchTest, StartKeySetupRefusesUnknownHostsAndASecondRun) {
  f_.state->set_hosts({make_host("A"), make_host("B")});
  *f_.state->key_setup.lock() = "B";
  EXPECT_EQ(*call("start_key_setup", R"({"hostName":"A"})"),
            (Answer{false, R"({"message":"Key setup is already running for 'B'"})"}));
  // B still holds the slot, yet the answer is about the unknown host: the host is looked up before
  // the slot is checked.
  EXPECT_EQ(*call("start_key_setup", R"({"hostName":"C"})"), (Answer{false, R"({"message":"unknown host 'C'"})"}));
  // The first star goes through the lock guard, the second through the optional. A refused call
  // must leave the running host's name in place.
  EXPECT_EQ(**f_.state->key_setup.lock(), "B");

  f_.state->key_setup.lock()->reset();
  EXPECT_EQ(*call("start_key_setup", R"({"hostName":"A"})"), ok_null());
  // The task reports its outcome as an engine event and its guard frees the slot.
  auto event = runtime_.block_on(f_.events.recv());
  ASSERT_TRUE(event);
  // The run is expected to fail in this setting. What matters is that the failure arrives as an
  // event naming the host, since the call itself was already answered with null.
  ASSERT_TRUE(event->is<CoreEvent::KeySetupFailed>());
  EXPECT_EQ(std::get<CoreEvent::KeySetupFailed>(event->value).host, "A");
  while (f_.state->key_setup.lock()->has_value()) std::this_thread::yield();
  // This is accepted just because the slot was freed after the failure. The loop above waits for
  // that, as the event can arrive before the slot is empty.
  EXPECT_EQ(*call("start_key_setup", R"({"hostName":"A"})"), ok_null());
}

// The snake case of a camel-case wire key: "sessionId" -> "session_id".
std::string snake_case(std::string_view key) {
  std::string snake;
  for (char c : key) {
    // The cast matters: isupper and tolower have undefined behaviour for negative values, which a
    // plain char can hold.
    if (std::isupper(static_cast<unsigned char>(c))) {
      snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      snake += c;
    }
  }
  return snake;
}

// Adding or removing a command, or moving one between inline and task, means changing the counts
// below on purpose.
TEST(CatalogueTest, HasTwentyNineCommandsFourteenInlineAndDistinctNames) {
  std::set<std::string_view> names;
  int inline_count = 0;
  for (const auto& cmd : command_table()) {
    // insert reports false in second when the name is already in the set, so a duplicate is named
    // in the failure.
    EXPECT_TRUE(names.insert(cmd.name).second) << cmd.name;
    if (cmd.runs == RunsOn::Inline) ++inline_count;
    for (const auto& arg : cmd.args) EXPECT_EQ(arg.key.find('_'), std::string_view::npos) << cmd.name;
  }
  EXPECT_EQ(names.size(), 29u);
  EXPECT_EQ(inline_count, 14);
  EXPECT_EQ(find_command("terminal_write")->runs, RunsOn::Inline);
  EXPECT_EQ(find_command("terminal_open")->runs, RunsOn::Task);
  EXPECT_EQ(find_command("Terminal_open"), nullptr);
}

// A valid value of each catalogue argument type, and what the dispatcher says it expected
// when it gets `true` instead.
struct TypeSample {
  // Spelled exactly as in the catalogue, because sample_of compares the text.
  std::string_view type;
  Json valid;
  std::string_view expected;
};
// None of these types is a boolean, so true is a wrong value for each of them. A catalogue type
// that is missing here makes sample_of fail the test.
const TypeSample kTypeSamples[] = {
    {"u16", 80, "u16"},
    {"u64", 1, "u64"},
    {"string", "x", "a string"},
    {"bytes", Json::array({1, 2}), "a sequence"},
    {"list<string>", Json::array({"x"}), "a sequence"},
    {"map<string,string>", Json::object({{"k", "v"}}), "a map"},
    {"HostInputDto", Json::parse(R"({"name":"n","hostname":"h","user":"u","port":22,"tags":[]})"), "struct HostInputDto"},
    {"SnippetDto", Json::parse(R"({"name":"n","command":"c","scope":"global"})"), "struct SnippetDto"},
    {"UpdateConfigDto", Json::parse(R"({"checkOnStartup":true,"skipVersion":""})"), "struct UpdateConfigDto"},
    {"channel<TerminalBytes>", "test-channel", "a channel reference"},
};

const TypeSample& sample_of(std::string_view type) {
  for (const auto& s : kTypeSamples) {
    if (s.type == type) return s;
  }
  // ADD_FAILURE is used because FAIL returns without a value and so does not compile in a function
  // that returns one. The first sample is handed back just to give the caller a valid reference.
  ADD_FAILURE() << "no sample for type " << type;
  return kTypeSamples[0];
}

// The catalogue is the one source of the commands' arguments: for every command the
// dispatcher reads exactly the catalogue's wire keys, in its order, with the
// converter of the catalogue's type.
TEST_F(DispatchTest, EveryCommandReadsTheCatalogueArgumentsInOrder) {
  struct Sink : PageChannel {
    bool send(std::vector<std::uint8_t>) override { return true; }
  };
  // Only this exact string names a channel. The value true therefore resolves to null and is
  // refused as not being a channel reference.
  channel_for_ = [](const Json& v) -> std::shared_ptr<PageChannel> {
    return v == "test-channel" ? std::make_shared<Sink>() : nullptr;
  };
  for (const auto& cmd : command_table()) {
    SCOPED_TRACE(cmd.name);
    // Take a command with the arguments a, b and c. At i = 1 the call holds a valid a and neither
    // b nor c, and the complaint must name b; naming c would mean that the arguments are read in
    // another order.
    for (std::size_t i = 0; i < cmd.args.size(); ++i) {
      Json args = Json::object();
      for (std::size_t j = 0; j < i; ++j) args[std::string(cmd.args[j].key)] = sample_of(cmd.args[j].type).valid;
      // The snake-case name is not the wire key: it counts as missing.
      if (snake_case(cmd.args[i].key) != cmd.args[i].key) args[snake_case(cmd.args[i].key)] = sample_of(cmd.args[i].type).valid;
      EXPECT_EQ(*call(cmd.name, args.dump()),
                (Answer{false, Json(fmt::format("command {} missing required key {}", cmd.name, cmd.args[i].key)).dump()}));

      // Now the later arguments are filled in with valid values, so the one under test is the only
      // wrong one. The snake case key from the step above stays in and is ignored as an extra key.
      for (std::size_t j = i + 1; j < cmd.args.size(); ++j) args[std::string(cmd.args[j].key)] = sample_of(cmd.args[j].type).valid;
      args[std::string(cmd.args[i].key)] = true;
      EXPECT_EQ(*call(cmd.name, args.dump()),
                (Answer{false, Json(fmt::format("invalid args `{}` for command `{}`: invalid type: boolean `true`, expected {}",
                                                cmd.args[i].key, cmd.name, sample_of(cmd.args[i].type).expected))
                                   .dump()}));
    }
    // With every argument valid, an inline body runs: no shell text comes back.
    if (cmd.runs == RunsOn::Inline && !cmd.args.empty()) {
      Json args = Json::object();
      for (const auto& arg : cmd.args) args[std::string(arg.key)] = sample_of(arg.type).valid;
      auto answer = call(cmd.name, args.dump());
      // Sample values such as session 1 or host x may match nothing in the state, so a command's
      // own error is allowed. Such an error is an object with a message, while a shell text would
      // begin with a quote.
      EXPECT_TRUE(answer->ok || answer->json.starts_with("{\"message\"")) << *answer;
    }
  }
}

TEST_F(DispatchTest, EveryCatalogueCommandIsDispatchedAndInlineOnesAnswerBeforeReturning) {
  for (const auto& cmd : command_table()) {
    // Reading this plain flag right after dispatch is what proves that an inline command answered
    // before returning.
    bool answered = false;
    Responder reply([&](Json) { answered = true; }, [&](Json) { answered = true; });
    Json args = Json::object();  // missing keys: every command still answers
    if (cmd.runs == RunsOn::Inline) {
      ASSERT_TRUE(dispatch(context(), cmd.name, args, reply)) << cmd.name;
      EXPECT_TRUE(answered) << cmd.name;
    } else {
      // Task commands answer later, so call() waits for them. A task command that did not answer
      // at all would hang the test here instead of failing it.
      ASSERT_TRUE(call(cmd.name)) << cmd.name;
    }
  }
}

}  // namespace
}  // namespace corvane::gui
