// The state of one terminal: the primary and alternate grids, the attributes
// given to new characters, the terminal modes, mouse reporting settings, window
// title and icon name, and the counters of bells and input not understood.
#pragma once

#include <cstdint>
#include <string>

#include "cell.hpp"
#include "grid.hpp"

namespace corvane::term {

enum class MouseTracking : std::uint8_t { Off = 0, X10 = 1, Normal = 2, ButtonEvent = 3, AnyEvent = 4 };
enum class MouseEncoding : std::uint8_t { Default = 0, Utf8 = 1, Sgr = 2 };

// Bits of Screen::modes.
namespace mode {
inline constexpr std::uint8_t kAppKeypad = 0x01;
inline constexpr std::uint8_t kAppCursorKeys = 0x02;
inline constexpr std::uint8_t kHideCursor = 0x04;
inline constexpr std::uint8_t kAlternateScreen = 0x08;
inline constexpr std::uint8_t kBracketedPaste = 0x10;
}  // namespace mode

struct Screen {
  Grid primary;
  Grid alternate;  // no scrollback; its rows are created when it is first entered
  CellAttrs attrs;
  CellAttrs saved_attrs;
  std::uint8_t modes = 0;
  MouseTracking mouse_tracking = MouseTracking::Off;
  MouseEncoding mouse_encoding = MouseEncoding::Default;
  std::string title;
  std::string icon_name;
  std::uint64_t audible_bells = 0;
  std::uint64_t visual_bells = 0;
  std::uint64_t errors = 0;  // saturates

  Screen(GridSize size, std::size_t scrollback_limit);

  bool has_mode(std::uint8_t bit) const { return (modes & bit) != 0; }
  void set_mode(std::uint8_t bit, bool on) { modes = static_cast<std::uint8_t>(on ? modes | bit : modes & ~bit); }

  Grid& grid() { return has_mode(mode::kAlternateScreen) ? alternate : primary; }
  const Grid& grid() const { return has_mode(mode::kAlternateScreen) ? alternate : primary; }

  void count_error() {
    if (errors != UINT64_MAX) ++errors;
  }

  void save_cursor();
  void restore_cursor();
  void enter_alternate();
  void exit_alternate();
  // Back to the state at creation, keeping the title, icon name, bell counts and errors.
  void reset();
};

}  // namespace corvane::term
