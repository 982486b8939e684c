// Native time per MB of terminal output: a terminal's running loop fed with 100 MB
// of remote output in 32 KiB data messages (as an SSH channel delivers them), each
// message going through the screen model in 256-byte pieces, a screen event and an
// output chunk, with a forwarder-like reader draining the output channel.
//
//   terminal_native_bench [MB]      default 100
#include "lib/machine_load.hpp"

#include <cstdio>
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "pty/pty_loop.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr std::size_t kMessageBytes = 32 * 1024;

// Text like `cat` of a log file: ASCII lines of varying length, CR LF as a pty sends.
std::vector<std::uint8_t> plain_text(std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::uint64_t line = 0;
  while (out.size() < size) {
    std::string text = fmt::format("2026-12-17T05:{:02}:{:02} host-{} request {} served in {} ms\r\n", line % 60,
                                   (line * 7) % 60, line % 13, line, (line * 31) % 997);
    out.insert(out.end(), text.begin(), text.end());
    ++line;
  }
  out.resize(size);
  return out;
}

// The same with colours, as `ls --color` or a coloured log prints it.
std::vector<std::uint8_t> coloured_text(std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::uint64_t line = 0;
  while (out.size() < size) {
    std::string text = fmt::format("\x1b[1;3{}mentry-{}\x1b[0m  \x1b[38;5;{}mvalue {}\x1b[0m ünïcødé\r\n", line % 8,
                                   line, line % 256, line * 17);
    out.insert(out.end(), text.begin(), text.end());
    ++line;
  }
  out.resize(size);
  return out;
}

class RepeatingRemote : public PtyRemote {
 public:
  RepeatingRemote(const std::vector<std::uint8_t>& data) : data_(data) {}
  rt::Task<std::optional<RemoteMessage>> next() override {
    if (offset_ >= data_.size()) co_return RemoteMessage{RemoteMessage::Kind::Eof, {}};
    std::size_t n = std::min(kMessageBytes, data_.size() - offset_);
    RemoteMessage m{RemoteMessage::Kind::Data, {data_.begin() + offset_, data_.begin() + offset_ + n}};
    offset_ += n;
    co_return m;
  }
  rt::Task<Status> write(std::span<const std::uint8_t>) override { co_return Status{}; }
  rt::Task<Status> window_change(std::uint16_t, std::uint16_t) override { co_return Status{}; }
  rt::Task<Status> send_eof() override { co_return Status{}; }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t offset_ = 0;
};

double run(const char* name, const std::vector<std::uint8_t>& data) {
  rt::Runtime runtime(4);
  auto [cmd_tx, cmd_rx] = rt::make_unbounded_channel<PtyCommand>();
  auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(256);
  auto [out_tx, out_rx] = rt::make_channel<PtyOutput>(256);
  PtySessionParams params;
  params.screen = std::make_shared<PtyScreen>(40, 120);
  params.commands = std::move(cmd_rx);
  params.events = std::move(ev_tx);
  params.id = 1;
  params.output = std::move(out_tx);

  std::size_t forwarded = 0;
  auto forward = [](rt::Receiver<PtyOutput> rx, std::size_t* total) -> rt::Task<void> {
    while (auto chunk = co_await rx.recv()) *total += chunk->bytes.size();
  };
  auto drain = [](rt::Receiver<CoreEvent> rx) -> rt::Task<void> {
    while (co_await rx.recv()) {
    }
  };
  rt::spawn(runtime.executor(), forward(std::move(out_rx), &forwarded));
  rt::spawn(runtime.executor(), drain(std::move(ev_rx)));

  RepeatingRemote remote(data);
  auto start = std::chrono::steady_clock::now();
  runtime.block_on(run_shell_loop(remote, params));
  params.output.reset();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double mb = static_cast<double>(data.size()) / 1e6;
  fmt::print("{:<10} {:7.1f} MB in {:6.3f} s: {:7.1f} MB/s, {:6.3f} ms per MB\n", name, mb, seconds, mb / seconds,
             seconds * 1000 / mb);
  return mb / seconds;
}

// The screen model alone, in the same 256-byte pieces, for comparison.
void screen_only(const char* name, const std::vector<std::uint8_t>& data) {
  PtyScreen screen(40, 120);
  auto start = std::chrono::steady_clock::now();
  feed_screen(screen, data);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double mb = static_cast<double>(data.size()) / 1e6;
  fmt::print("{:<10} screen model alone: {:7.1f} MB/s\n", name, mb / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  auto plain = plain_text(mb * 1000 * 1000);
  auto coloured = coloured_text(mb * 1000 * 1000);
  screen_only("plain", plain);
  screen_only("coloured", coloured);
  run("plain", plain);
  run("coloured", coloured);
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
