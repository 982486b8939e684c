/*
 * Reads a Screen without changing it, producing text or a list of broken rules. The text functions
 * build on row_text(), which walks the cells from left to right. check_invariants() runs
 * check_grid() on both grids, then tests the rules that involve the Screen as a whole. Problems
 * are collected as strings instead of stopping at the first, so one call can report several.
 */
#include "inspect.hpp"

#include <utf8proc.h>

namespace corvane::term {
namespace {

// Four bytes hold any UTF-8 character. For a value above U+10FFFF utf8proc writes nothing and
// returns 0, so nothing is appended.
void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string color_name(const CellColor& c) {
  switch (c.kind()) {
    case CellColor::Kind::Default: return "default";
    case CellColor::Kind::Indexed: return std::to_string(c.index());
    case CellColor::Kind::Rgb:
      return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
             std::to_string(c.blue()) + ")";
  }
  // Reached only if the kind holds a value outside the enumerators.
  return "?";
}

void check_grid(const Grid& g, const char* name, std::vector<std::string>& out) {
  auto fail = [&](std::string what) { out.push_back(std::string(name) + ": " + what); };
  const unsigned rows = g.size.rows, cols = g.size.cols;
  if (rows == 0 || cols == 0) fail("size below 1");
  // Missing rows pass here because a grid may exist before ensure_rows(); check_invariants()
  // decides where they are required.
  if (!g.rows.empty() && g.rows.size() != rows) fail("has " + std::to_string(g.rows.size()) + " rows");
  if (g.cursor.row >= rows) fail("cursor row " + std::to_string(g.cursor.row));
  // A column equal to cols is allowed: that is where the cursor rests after the last column was
  // written.
  if (g.cursor.col > cols) fail("cursor col " + std::to_string(g.cursor.col));
  if (g.saved_cursor.row >= rows || g.saved_cursor.col > cols) fail("saved cursor out of the grid");
  // The whole screen is tested apart because a one-row grid has the region 0..0, which the strict
  // top < bottom rule would reject.
  const bool whole = g.scroll_top == 0 && g.scroll_bottom == rows - 1;
  if (!whole && !(g.scroll_top < g.scroll_bottom && g.scroll_bottom <= rows - 1)) {
    fail("scroll region " + std::to_string(g.scroll_top) + ".." + std::to_string(g.scroll_bottom));
  }
  if (g.scrollback.size() > g.scrollback_limit) fail("scrollback above its limit");
  if (g.scroll_offset > g.scrollback.size()) fail("scroll offset beyond the scrollback");
  auto check_row = [&](const Row& row, const char* kind, std::size_t index) {
    auto where = [&] { return std::string(kind) + " " + std::to_string(index); };
    // The cell loop below indexes up to cols, so a row of another length is reported and left at
    // once.
    if (row.cells.size() != cols) {
      fail(where() + " has " + std::to_string(row.cells.size()) + " cells");
      return;
    }
    if (row.used > cols) fail(where() + " used beyond its cells");
    for (unsigned c = 0; c < cols; ++c) {
      const Cell& cell = row.cells[c];
      // At most one problem is kept per cell, the first that matches. Both directions of a wide
      // pair are tested, so a lone half is found whichever half it is.
      const char* broken = nullptr;
      if (cell.count() > Cell::kMaxCodePoints) {
        broken = "count above the limit";
      } else if (cell.wide() && cell.continuation()) {
        broken = "both halves";
      } else if (cell.wide() && (c + 1 >= cols || !row.cells[c + 1].continuation())) {
        broken = "wide without its second half";
      } else if (cell.continuation() && (c == 0 || !row.cells[c - 1].wide())) {
        broken = "second half without its first";
      } else if (cell.continuation() && cell.count() != 0) {
        broken = "second half has text";
      }
      // Cells from `used` onwards must have zero info and default attributes, so a write that
      // forgets to raise `used` shows up here.
      if (!broken && c >= row.used && (cell.info != 0 || !(cell.attrs == CellAttrs{}))) {
        broken = "not blank past the used cells";
      }
      if (broken) fail(where() + " col " + std::to_string(c) + ": " + broken);
    }
  };
  for (std::size_t r = 0; r < g.rows.size(); ++r) check_row(g.rows[r], "row", r);
  for (std::size_t r = 0; r < g.scrollback.size(); ++r) check_row(g.scrollback[r], "scrollback", r);
}

}  // namespace

std::string row_text(const Row& row) {
  std::string out;
  for (const Cell& cell : row.cells) {
    // This must precede the empty-cell test: a second half has no text of its own and would
    // otherwise add a space after each wide character.
    if (cell.continuation()) continue;
    if (cell.count() == 0) {
      out.push_back(' ');
      continue;
    }
    for (char32_t cp : cell.code_points()) append_utf8(out, cp);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Spaces that were written are trimmed at the end just like empty cells, so the text cannot tell
  // them apart.
  return out;
}

std::vector<std::string> grid_text(const Grid& grid) {
  std::vector<std::string> out;
  out.reserve(grid.rows.size());
  for (const Row& row : grid.rows) out.push_back(row_text(row));
  return out;
}

// The last row also ends in a newline and a blank row gives an empty line, so 24 rows give 24
// newlines.
std::string screen_text(const Screen& screen) {
  std::string out;
  for (const Row& row : screen.grid().rows) {
    out += row_text(row);
    out += '\n';
  }
  return out;
}

// Style names follow a fixed order whatever order they were set in; indexed colour 1 with bold
// gives "fg=1 bg=default bold".
std::string describe(const CellAttrs& attrs) {
  std::string out = "fg=" + color_name(attrs.fg) + " bg=" + color_name(attrs.bg);
  if (attrs.style & CellAttrs::kBold) out += " bold";
  if (attrs.style & CellAttrs::kItalic) out += " italic";
  if (attrs.style & CellAttrs::kUnderline) out += " underline";
  if (attrs.style & CellAttrs::kInverse) out += " inverse";
  return out;
}

std::vector<std::string> check_invariants(const Screen& screen) {
  std::vector<std::string> out;
  check_grid(screen.primary, "primary", out);
  check_grid(screen.alternate, "alternate", out);
  // Only the primary grid must always have rows; the alternate needs them once it is current.
  if (screen.primary.rows.empty()) out.push_back("primary: no rows");
  if (screen.has_mode(mode::kAlternateScreen) && screen.alternate.rows.empty()) {
    out.push_back("alternate: current but without rows");
  }
  if (screen.alternate.size != screen.primary.size) out.push_back("grids differ in size");
  // With a limit of 0, Grid::scroll_up() blanks the rows that leave the top instead of storing
  // them.
  if (screen.alternate.scrollback_limit != 0) out.push_back("alternate: has a scrollback limit");
  // Only the five lowest bits are accepted, so a new mode flag beyond them needs a wider mask.
  if (screen.modes & ~0x1f) out.push_back("unknown mode bits");
  return out;
}

}  // namespace corvane::term
