// A grid of rows with its cursor, scroll region and scrollback: the primary or
// the alternate screen of a terminal. All row and column arithmetic is unsigned
// 16-bit and saturates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "cell.hpp"
#include "row.hpp"
#include "row_ring.hpp"

namespace corvane::term {

struct GridSize {
  std::uint16_t rows = 1;
  std::uint16_t cols = 1;
  friend bool operator==(const GridSize&, const GridSize&) = default;
};

struct CursorPos {
  std::uint16_t row = 0;
  std::uint16_t col = 0;  // equals size.cols only after the last column was written
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

struct Grid {
  RowRing rows;                   // visible rows, top first; empty until ensure_rows
  std::deque<Row> scrollback;     // rows that scrolled off the top, oldest first
  std::size_t scrollback_limit = 0;
  std::size_t scroll_offset = 0;  // rows a viewer scrolled back; 0 is the live view
  GridSize size;
  CursorPos cursor;
  CursorPos saved_cursor;
  std::uint16_t scroll_top = 0;
  std::uint16_t scroll_bottom = 0;
  bool origin_mode = false;
  bool saved_origin_mode = false;

  // A grid of `size` (each dimension at least 1); its rows exist only when `with_rows`.
  Grid(GridSize size, std::size_t scrollback_limit, bool with_rows);

  bool cursor_in_region() const { return scroll_top <= cursor.row && cursor.row <= scroll_bottom; }
  bool region_is_whole() const { return scroll_top == 0 && scroll_bottom == size.rows - 1; }
  Row& cursor_row() { return rows[cursor.row]; }

  void ensure_rows();
  // Moves the cursor down one row, scrolling the region when it leaves its bottom;
  // returns the number of rows scrolled.
  std::uint16_t line_feed();
  void reverse_index();
  void scroll_up(std::uint16_t n);
  void scroll_down(std::uint16_t n);
  void insert_lines(std::uint16_t n);
  void delete_lines(std::uint16_t n);
  void insert_cells(std::uint16_t n);
  void delete_cells(std::uint16_t n);
  void erase_cells(std::uint16_t n, const CellAttrs& attrs);
  void erase_in_line(std::uint16_t mode, const CellAttrs& attrs);
  void erase_in_display(std::uint16_t mode, const CellAttrs& attrs);
  void wipe();
  void move_to(std::uint16_t row, std::uint16_t col);
  void set_scroll_region(std::uint16_t top, std::uint16_t bottom);
  void set_origin_mode(bool on);
};

}  // namespace corvane::term
