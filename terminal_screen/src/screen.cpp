/*
 * Saves and restores the cursor, switches between the two grids and resets the terminal. The
 * alternate-screen mode bit alone decides what grid() returns, so a saved cursor belongs to one
 * grid, while `saved_attrs` is shared by both.
 */
#include "screen.hpp"

#include <utility>

namespace corvane::term {

Screen::Screen(GridSize size, std::size_t scrollback_limit)
    : primary(size, scrollback_limit, true), alternate(size, 0, false) {}

void Screen::save_cursor() {
  Grid& g = grid();
  g.saved_cursor = g.cursor;
  g.saved_origin_mode = g.origin_mode;
  saved_attrs = attrs;
}

void Screen::restore_cursor() {
  Grid& g = grid();
  g.cursor = g.saved_cursor;
  g.origin_mode = g.saved_origin_mode;
  attrs = saved_attrs;
}

void Screen::enter_alternate() {
  // Must come before the mode bit changes, while grid() still returns the grid being left.
  grid().scroll_offset = 0;
  set_mode(mode::kAlternateScreen, true);
  alternate.ensure_rows();
}

void Screen::exit_alternate() { set_mode(mode::kAlternateScreen, false); }

void Screen::reset() {
  Screen fresh(primary.size, primary.scrollback_limit);
  fresh.title = std::move(title);
  fresh.icon_name = std::move(icon_name);
  fresh.audible_bells = audible_bells;
  fresh.visual_bells = visual_bells;
  fresh.errors = errors;
  *this = std::move(fresh);
}

}  // namespace corvane::term
