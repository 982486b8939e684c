// The shell probe: the real shell and WebKit with a small page of its own that exercises
// the page transport. `shell_probe test` exits 0 when every check of the page passed;
// `shell_probe late` checks answers that come long after their call, the same way;
// `shell_probe bench` prints the measured round trip and byte-channel throughput.
// Run it on an X display (ctest runs it through with_display.sh, on an Xvfb of its own).
#include "page_assets.hpp"
#include "shell/app.hpp"
#include "shell/byte_channel.hpp"
#include "shell/event_registry.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

std::atomic<uint64_t> g_sent{0};

void stream(shell::ByteChannel channel, uint64_t count, std::size_t size) {
  g_sent = 0;
  for (uint64_t i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i & 0xff));
    for (std::size_t b = 0; b < 4 && b < size; ++b) bytes[b] = static_cast<uint8_t>(i >> (8 * b));
    if (!channel.send(std::move(bytes))) return;
    ++g_sent;
  }
  channel.close();
}

bool handle(const std::string& mode, shell::CommandCall&& call, shell::AppHandle app) {
  auto& args = call.args;
  const auto& name = call.name;
  if (name == "scenario") call.reply.ok(mode);
  else if (name == "echo") call.reply.ok(args.value("value", Json()));
  else if (name == "fail_object") call.reply.fail({{"message", "it broke"}});
  else if (name == "fail_text") call.reply.fail("plain text");
  else if (name == "answer_twice") {
    call.reply.ok(1);
    call.reply.ok(2);
    call.reply.fail("late");
  } else if (name == "from_thread") {
    std::thread([reply = call.reply] { reply.ok("threaded"); }).detach();
  } else if (name == "late") {
    // Answers with `value`, from another thread, after `ms` milliseconds.
    std::thread([reply = call.reply, ms = args.at("ms").get<int>(), value = args.value("value", Json())] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      reply.ok(value);
    }).detach();
  } else if (name == "drop") {
    // no answer: the shell fails the call when the last reply handle goes
  } else if (name == "emit") {
    auto emitted = app.emit(args.at("event").get<std::string>(), args.at("payload"));
    if (emitted.ok()) call.reply.ok(*emitted);
    else call.reply.fail(emitted.error().message());
  } else if (name == "stream") {
    auto channel = shell::ByteChannel::from_json(app, args.at("onOutput"));
    if (!channel) {
      call.reply.fail("onOutput is not a channel");
      return true;
    }
    std::thread(stream, *channel, args.at("count").get<uint64_t>(), args.at("size").get<std::size_t>()).detach();
    call.reply.ok(nullptr);
  } else if (name == "take_and_drop") {
    // Takes the channel, sends two messages and lets go of it without closing it.
    auto channel = shell::ByteChannel::from_json(app, args.at("onOutput"));
    if (!channel) {
      call.reply.fail("onOutput is not a channel");
      return true;
    }
    auto copy = *channel;
    channel->send(std::vector<uint8_t>{1});
    copy.send(std::vector<uint8_t>{2});
    call.reply.ok(nullptr);
  } else if (name == "ignore_channel") {
    call.reply.ok(nullptr);  // never looks at its channel argument
  } else if (name == "text") {
    call.reply.ok(std::string(args.at("size").get<std::size_t>(), 'x'));
  } else if (name == "sent") {
    call.reply.ok(g_sent.load());
  } else if (name == "send_unknown_channel") {
    auto channel = shell::ByteChannel::from_json(app, Json{{"__channel", 987654321}});
    call.reply.ok(channel && channel->send(std::vector<uint8_t>{1, 2, 3}));
  } else if (name == "report") {
    auto failures = args.value("failures", Json::array());
    std::printf("%s\n", Json{{"failures", failures}, {"results", args.value("results", Json::object())}}.dump(2).c_str());
    std::fflush(stdout);
    call.reply.ok(nullptr);
    app.exit(failures.empty() ? 0 : 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "test";
  shell::Context ctx;
  ctx.config.identifier = "com.vasquill.corvane.probe";
  ctx.config.product_name = "CorvaneProbe";
  ctx.config.version = "1.1.2";
  shell::WindowConfig window;
  window.title = "Shell probe";
  window.width = 400;
  window.height = 300;
  window.visible = true;
  ctx.config.windows.push_back(window);
  ctx.assets = gui::page_assets();

  shell::AppBuilder builder;
  builder.command_handler([mode](shell::CommandCall&& call, shell::AppHandle app) {
    return handle(mode, std::move(call), std::move(app));
  });
  builder.setup([](shell::AppHandle app) {
    auto registry = std::make_shared<shell::EventRegistry>();
    for (auto name : {"probe-event", "probe-other", "bad name"}) registry->add(name);
    app.manage(registry);
  });
  auto app = builder.build(std::move(ctx));
  if (!app.ok()) {
    std::fprintf(stderr, "%s\n", app.error().full().c_str());
    return 2;
  }
  return app->run();
}
