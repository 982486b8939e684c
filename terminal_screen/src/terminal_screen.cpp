/*
 * Limits the requested size, builds the screen, and passes incoming bytes through the parser to
 * the handler.
 */
#include "terminal_screen.hpp"

#include <algorithm>

namespace corvane::term {

// `screen_` is declared before `handler_`, so it exists when handed over.
TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_limit)
    : screen_(GridSize{std::clamp<std::uint16_t>(rows, 1, kMaxRows), std::clamp<std::uint16_t>(cols, 1, kMaxCols)},
              scrollback_limit),
      handler_(screen_) {}

void TerminalScreen::process(std::span<const std::uint8_t> bytes) { parser_.feed(bytes, handler_); }

}  // namespace corvane::term
