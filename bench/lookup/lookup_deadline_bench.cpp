// Seconds until a connect and a port check to a name whose lookup never answers give up
// (the connect's 10 s dial deadline, the port check's 5 s limit), and the time of a port
// check of an open local port started while both hang. Runs through
// with_silent_resolver.sh (see CMakeLists.txt).
#include "lib/machine_load.hpp"

#include <cstdio>
#include "monitor/port_check.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "ssh/session.hpp"
#include "support/silent_resolver.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr const char* kName = "never-answered.corvane.test";

double seconds_since(rt::TimePoint t) { return std::chrono::duration<double>(rt::Clock::now() - t).count(); }

}  // namespace

int main() {
  support::SilentResolver resolver;
  rt::Runtime runtime;
  asio::io_context io;
  asio::ip::tcp::acceptor open(io, {asio::ip::make_address("127.0.0.1"), 0});

  const auto start = rt::Clock::now();
  auto connect_done = std::make_shared<std::promise<std::pair<double, std::string>>>();
  auto port_done = std::make_shared<std::promise<std::pair<double, std::string>>>();
  auto connect_result = connect_done->get_future();
  auto port_result = port_done->get_future();
  rt::spawn(runtime.executor(), [](auto out, rt::TimePoint t0) -> rt::Task<void> {
    Host h;
    h.name = "stuck";
    h.hostname = kName;
    h.user = "root";
    auto r = co_await SshSession::connect(h);
    out->set_value({seconds_since(t0), r.ok() ? std::string("connected") : fmt::format("{:#}", r.error())});
  }(connect_done, start));
  rt::spawn(runtime.executor(), [](auto out, rt::TimePoint t0) -> rt::Task<void> {
    auto s = co_await check_port(kName, 22, 5s);
    out->set_value({seconds_since(t0), s.kind == ConnectionStatus::Kind::Connected ? "connected" : s.message});
  }(port_done, start));

  if (!resolver.wait_for_query(30s)) {
    fmt::print(stderr, "the lookups never reached the private name server\n");
    return 1;
  }
  const auto beside = rt::Clock::now();
  auto local = runtime.block_on(check_port("127.0.0.1", open.local_endpoint().port(), 5s));
  fmt::print("port check of an open local port beside them: {:.3f} s ({})\n", seconds_since(beside),
             local.kind == ConnectionStatus::Kind::Connected ? "connected" : local.message);
  auto [pt, pmsg] = port_result.get();
  fmt::print("port check of the unanswered name: {:.3f} s ({})\n", pt, pmsg);
  auto [ct, cmsg] = connect_result.get();
  fmt::print("connect to the unanswered name:    {:.3f} s ({})\n", ct, cmsg);
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
