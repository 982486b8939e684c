// Read-only views of a screen model for tests, tools and debugging: text of rows,
// a cell's attributes, and a check of the model's structural rules.
#pragma once

#include <string>
#include <vector>

#include "cell.hpp"
#include "grid.hpp"
#include "row.hpp"
#include "screen.hpp"

namespace corvane::term {

// The row's text as UTF-8: each cell's code points, an empty cell as a space, a
// wide character's second half as nothing; trailing spaces removed.
std::string row_text(const Row& row);
// Every visible row of the grid, one string each.
std::vector<std::string> grid_text(const Grid& grid);
// The visible rows of the current grid joined by '\n'.
std::string screen_text(const Screen& screen);
// "fg=... bg=... bold italic ..." for messages and the debugging tool.
std::string describe(const CellAttrs& attrs);

// The rules every operation keeps: sizes, cursor and region bounds, wide-cell
// pairs, scrollback limits. Returns one line per broken rule; empty when sound.
std::vector<std::string> check_invariants(const Screen& screen);

}  // namespace corvane::term
