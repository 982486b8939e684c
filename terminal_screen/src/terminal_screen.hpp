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
  // A model of `rows` x `cols` cells (0 is taken as 1) keeping up to
  // `scrollback_limit` rows that scrolled off the top of the primary screen.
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
