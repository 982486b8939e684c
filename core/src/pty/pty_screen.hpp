// A terminal's screen model as its session record and its task share it: the model
// behind a mutex that remembers whether a holder failed while holding it.
#pragma once

#include "terminal_screen.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace corvane {

inline constexpr std::size_t kPtyScrollbackLines = 1000;
inline constexpr std::size_t kScreenPieceBytes = 256;

struct PtyScreen {
  PtyScreen(std::uint16_t rows, std::uint16_t cols) : model(rows, cols, kPtyScrollbackLines) {}

  std::mutex mutex;
  bool poisoned = false;  // set when feeding failed; the model is not fed again
  term::TerminalScreen model;
};

using SharedPtyScreen = std::shared_ptr<PtyScreen>;

// Applies output bytes to the model in pieces of at most 256 bytes, taking the lock
// once per piece. A poisoned screen is skipped. Returns the number of pieces fed.
std::size_t feed_screen(PtyScreen& screen, std::span<const std::uint8_t> bytes);

}  // namespace corvane
