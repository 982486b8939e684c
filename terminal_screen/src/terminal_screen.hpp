// The model of one terminal's screen, fed with the remote side's output. It has
// no lock of its own: its owner keeps it behind a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "handlers.hpp"
#include "parser.hpp"
#include "screen.hpp"

namespace corvane::term {

class TerminalScreen {
 public:
  // The largest model: a terminal asked to be larger is modelled at this size (its
  // remote side still gets the size asked for). It bounds one model's memory to about
  // (kMaxRows + scrollback) x kMaxCols cells, whatever size the page asks for.
  static constexpr std::uint16_t kMaxRows = 512;
  static constexpr std::uint16_t kMaxCols = 1024;

  // A model of `rows` x `cols` cells (0 is taken as 1, and each is at most its kMax)
  // keeping up to `scrollback_limit` rows that scrolled off the top of the primary screen.
  TerminalScreen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_limit);

  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Applies output bytes in order; a sequence cut between two calls is completed
  // by the later call. Never fails.
  void process(std::span<const std::uint8_t> bytes);
  void process(std::string_view bytes) {
    process(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  // Read access for tests and tools; see inspect.hpp for helpers.
  const Screen& screen() const { return screen_; }
  const Parser& parser() const { return parser_; }

 private:
  Screen screen_;
  ScreenHandler handler_;
  Parser parser_;
};

}  // namespace corvane::term
