/*
 * Feeds output to the model piece by piece, releasing the lock between pieces so another holder
 * can get in.
 */
#include "pty/pty_screen.hpp"

#include <algorithm>

namespace corvane {

std::size_t feed_screen(PtyScreen& screen, std::span<const std::uint8_t> bytes) {
  std::size_t fed = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kScreenPieceBytes) {
    auto piece = bytes.subspan(offset, std::min(kScreenPieceBytes, bytes.size() - offset));
    std::lock_guard lock(screen.mutex);
    if (screen.poisoned) continue;
    try {
      screen.model.process(piece);
      ++fed;
    } catch (...) {
      // The exception goes no further; the remaining pieces are skipped.
      screen.poisoned = true;
    }
  }
  return fed;
}

}  // namespace corvane
