#include "printing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "char_width.hpp"

namespace corvane::term {
namespace {

// Moves to the start of the next row before a character that does not fit; the
// row left behind is marked as running on when its last cell holds something.
void wrap(Grid& grid) {
  const unsigned noted = grid.cursor.row;
  const bool last_empty = grid.rows[noted].cells[grid.size.cols - 1u].empty();
  grid.cursor.col = 0;
  const unsigned scrolled = grid.line_feed();
  if (noted < scrolled) return;  // the row went into the scrollback
  const unsigned moved = noted - scrolled;
  grid.rows[moved].wrapped = !last_empty && moved + 1 == grid.cursor.row;
}

// Appends a zero-width character to the cell it combines with.
void combine(Grid& grid, char32_t cp) {
  Row* row = &grid.cursor_row();
  unsigned target;
  if (grid.cursor.col > 0) {
    target = std::min<unsigned>(grid.cursor.col, grid.size.cols) - 1;
  } else {
    if (grid.cursor.row == 0 || !grid.rows[grid.cursor.row - 1u].wrapped) return;
    row = &grid.rows[grid.cursor.row - 1u];
    target = grid.size.cols - 1u;
  }
  if (row->cells[target].continuation() && target > 0) --target;
  row->cells[target].append(cp);
  row->mark_used(target + 1);
}

// Puts a character of `cells` columns (1 or 2) at the cursor, which fits.
void place(Screen& screen, Grid& grid, char32_t cp, unsigned cells) {
  auto& row = grid.cursor_row();
  auto& c = row.cells;
  unsigned col = grid.cursor.col;
  Cell& cell = c[col];
  if (cell.continuation() && col > 0) {
    c[col - 1].make_empty();
    c[col - 1].attrs = screen.attrs;
  }
  if (cell.wide() && col + 1 < grid.size.cols) c[col + 1].set(U' ', screen.attrs);
  cell.set(cp, screen.attrs, cells > 1 ? Cell::kWide : 0);
  ++col;
  if (cells > 1) {
    if (c[col].wide() && col + 1 < grid.size.cols) {
      c[col + 1].make_empty();
      c[col + 1].attrs = screen.attrs;
      if (col + 1 == grid.size.cols - 1u) row.wrapped = false;
    }
    c[col].make_empty();
    c[col].info = Cell::kWideContinuation;
    c[col].attrs = CellAttrs{};
    ++col;
  }
  // The cells touched reach at most the cell at the new cursor column.
  row.mark_used(col + 1);
  grid.cursor.col = static_cast<std::uint16_t>(col);
}

// Writes `n` ASCII characters into blank cells, each a copy of `proto` with the
// character as its text. Runs of text are the bulk of terminal output.
void fill_text(Cell* out, const char* in, std::size_t n, const Cell& proto) {
#ifdef __SSE2__
  // Two overlapping 16-byte stores a cell: the code points (the character, the
  // unused slots zero), then the last code-point word, attributes and flags.
  static_assert(sizeof(Cell) == 28 && offsetof(Cell, packed) == 0);
  alignas(16) unsigned char tail_bytes[16];
  std::memcpy(tail_bytes, reinterpret_cast<const unsigned char*>(&proto) + 12, 16);
  std::memset(tail_bytes, 0, 4);  // packed[3]
  tail_bytes[14] = tail_bytes[15] = 0;  // padding after the flags
  const __m128i tail = _mm_load_si128(reinterpret_cast<const __m128i*>(tail_bytes));
  for (std::size_t k = 0; k < n; ++k) {
    auto* p = reinterpret_cast<unsigned char*>(out + k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvtsi32_si128(static_cast<unsigned char>(in[k])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), tail);
  }
#else
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = proto;
    out[k].packed[0] = static_cast<unsigned char>(in[k]);
  }
#endif
}

}  // namespace

void write_char(Screen& screen, char32_t cp) {
  int width;
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return;
  if (cp < 0x7f) {
    width = 1;
  } else {
    width = char_width(cp);
  }
  Grid& grid = screen.grid();
  if (width <= 0) {
    combine(grid, cp);
    return;
  }
  const unsigned cells = width > 1 ? 2 : 1;
  // A character wider than the whole grid cannot be placed anywhere.
  if (cells > grid.size.cols || static_cast<unsigned>(width) > grid.size.cols) return;
  if (grid.cursor.col + static_cast<unsigned>(width) > grid.size.cols) wrap(grid);
  place(screen, grid, cp, cells);
}

void write_ascii(Screen& screen, std::string_view run) {
  Grid& grid = screen.grid();
  const unsigned cols = grid.size.cols;
  const CellAttrs attrs = screen.attrs;
  Cell blank_text;  // one character of text with the current attributes
  blank_text.attrs = attrs;
  blank_text.info = 1;
  std::size_t i = 0;
  while (i < run.size()) {
    if (grid.cursor.col >= cols) wrap(grid);
    Row& row = grid.cursor_row();
    Cell* cells = row.cells.data();
    unsigned col = grid.cursor.col;
    // Fill the rest of this row in one go.
    const std::size_t n = std::min<std::size_t>(run.size() - i, cols - col);
    std::size_t k = 0;
    // Cells in use may hold halves of wide characters; past them every cell is blank.
    for (; k < n && col < row.used; ++k, ++col) {
      Cell& cell = cells[col];
      if (cell.info & (Cell::kWide | Cell::kWideContinuation)) [[unlikely]] {
        if (cell.continuation() && col > 0) {
          cells[col - 1].make_empty();
          cells[col - 1].attrs = attrs;
        }
        if (cell.wide() && col + 1 < cols) cells[col + 1].set(U' ', attrs);
      }
      cell.packed[0] = static_cast<unsigned char>(run[i + k]);
      cell.attrs = attrs;
      cell.info = 1;
    }
    fill_text(cells + col, run.data() + i + k, n - k, blank_text);
    col += static_cast<unsigned>(n - k);
    k = n;
    row.mark_used(col + 1);
    grid.cursor.col = static_cast<std::uint16_t>(col);
    i += n;
  }
}

}  // namespace corvane::term
