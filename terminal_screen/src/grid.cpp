#include "grid.hpp"

#include <algorithm>

namespace corvane::term {
namespace {

std::uint16_t sat_add(std::uint16_t a, unsigned b) {
  unsigned sum = a + b;
  return static_cast<std::uint16_t>(std::min(sum, 65535u));
}
std::uint16_t sat_sub(std::uint16_t a, unsigned b) { return a > b ? static_cast<std::uint16_t>(a - b) : 0; }

const CellAttrs kDefaultAttrs{};

}  // namespace

Grid::Grid(GridSize sz, std::size_t limit, bool with_rows) : scrollback_limit(limit), size(sz) {
  size.rows = std::max<std::uint16_t>(size.rows, 1);
  size.cols = std::max<std::uint16_t>(size.cols, 1);
  scroll_bottom = static_cast<std::uint16_t>(size.rows - 1);
  if (with_rows) ensure_rows();
}

void Grid::ensure_rows() {
  if (!rows.empty()) return;
  rows.create(size.rows, size.cols);
}

std::uint16_t Grid::line_feed() {
  const bool in_region = cursor_in_region();
  const std::uint16_t limit = in_region ? scroll_bottom : static_cast<std::uint16_t>(size.rows - 1);
  const std::uint16_t row = sat_add(cursor.row, 1);
  if (row <= limit) {
    cursor.row = row;
    return 0;
  }
  const auto excess = static_cast<std::uint16_t>(row - limit);
  cursor.row = limit;
  if (!in_region) return 0;
  scroll_up(excess);
  return excess;
}

void Grid::reverse_index() {
  const bool in_region = cursor_in_region();
  const unsigned extra = cursor.row == 0 ? 1 : 0;
  cursor.row = sat_sub(cursor.row, 1);
  unsigned lines = 0;
  if (in_region && cursor.row < scroll_top) {
    lines = scroll_top - cursor.row;
    cursor.row = scroll_top;
  }
  scroll_down(static_cast<std::uint16_t>(lines + extra));
}

void Grid::scroll_up(std::uint16_t n) {
  const unsigned top = scroll_top, bottom = scroll_bottom;
  // Repetitions past the region's height only move blank rows.
  const unsigned count = std::min<unsigned>({n, size.rows - top, bottom - top + 1});
  if (count == 0) return;
  // The rows leaving the top end up, in order, in the last `count` slots of the region.
  rows.rotate(top, top + count, bottom + 1);
  const bool to_scrollback = scrollback_limit > 0 && region_is_whole();
  for (unsigned i = bottom + 1 - count; i <= bottom; ++i) {
    Row& slot = rows[i];
    if (!to_scrollback) {
      slot.clear_row(kDefaultAttrs);
      continue;
    }
    scrollback.push_back(std::move(slot));
    if (scrollback.size() > scrollback_limit) {
      // The oldest row's storage becomes the incoming blank row.
      slot = std::move(scrollback.front());
      scrollback.pop_front();
      while (scrollback.size() > scrollback_limit) scrollback.pop_front();
      slot.clear_row(kDefaultAttrs);
    } else {
      slot = Row(size.cols);
    }
    if (scroll_offset > 0) scroll_offset = std::min(scroll_offset + 1, scrollback.size());
  }
}

void Grid::scroll_down(std::uint16_t n) {
  const unsigned top = scroll_top, bottom = scroll_bottom;
  const unsigned count = std::min<unsigned>(n, bottom - top + 1);
  if (count == 0) return;
  rows.rotate(top, bottom + 1 - count, bottom + 1);
  for (unsigned i = top; i < top + count; ++i) rows[i].clear_row(kDefaultAttrs);
  rows[bottom].wrapped = false;
}

void Grid::insert_lines(std::uint16_t n) {
  const unsigned cur = cursor.row, bottom = scroll_bottom;
  if (n == 0) return;
  if (cur <= bottom) {
    // Each repetition drops the region's bottom row and opens a blank one at the cursor.
    const unsigned count = std::min<unsigned>(n, bottom - cur + 1);
    rows.rotate(cur, bottom + 1 - count, bottom + 1);
    for (unsigned i = cur; i < cur + count; ++i) rows[i].clear_row(kDefaultAttrs);
  } else {
    // Below the region: the row at the region's bottom goes, the rows down to the
    // cursor move up, and the blank row opens at the cursor.
    const unsigned count = std::min<unsigned>(n, cur - bottom + 1);
    rows.rotate(bottom, bottom + count, cur + 1);
    for (unsigned i = cur + 1 - count; i <= cur; ++i) rows[i].clear_row(kDefaultAttrs);
  }
  rows[bottom].wrapped = false;
}

void Grid::delete_lines(std::uint16_t n) {
  const unsigned cur = cursor.row, bottom = scroll_bottom;
  const unsigned reps = std::min<unsigned>(n, size.rows - cur);
  if (reps == 0) return;
  if (cur <= bottom) {
    // Each repetition removes the cursor's row and opens a blank one at the region's bottom.
    const unsigned count = std::min(reps, bottom - cur + 1);
    rows.rotate(cur, cur + count, bottom + 1);
    for (unsigned i = bottom + 1 - count; i <= bottom; ++i) rows[i].clear_row(kDefaultAttrs);
  } else if (cur > bottom + 1) {
    // Below the region the blank row opens under the region's bottom and pushes
    // the rows down to the cursor, dropping the one just above it.
    const unsigned count = std::min(reps, cur - bottom - 1);
    rows.rotate(bottom + 1, cur - count, cur);
    for (unsigned i = bottom + 1; i < bottom + 1 + count; ++i) rows[i].clear_row(kDefaultAttrs);
  }
  // With the cursor directly under the region the blank row opened is the one removed.
}

void Grid::insert_cells(std::uint16_t n) {
  Row& row = cursor_row();
  auto& cells = row.cells;
  const unsigned cols = size.cols, col = cursor.col;
  const bool continuation = col < cols && cells[col].continuation();
  // Repetitions past the row's end leave the same row.
  const unsigned count = col < cols ? std::min<unsigned>(n, cols - col) : 0;
  if (count > 0) {
    std::move_backward(cells.begin() + col, cells.end() - count, cells.end());
    row.mark_used(row.used + count);
    std::fill(cells.begin() + col, cells.begin() + col + count, Cell{});
    if (continuation) {
      // The wide character left of the cursor keeps its second half at the cursor.
      if (col + count < cols) cells[col + count].info &= static_cast<std::uint8_t>(~Cell::kWideContinuation);
      cells[col].info |= Cell::kWideContinuation;
    }
  }
  row.wrapped = false;
  if (cells[cols - 1].wide()) cells[cols - 1].make_empty();
}

void Grid::delete_cells(std::uint16_t n) {
  Row& row = cursor_row();
  auto& cells = row.cells;
  const unsigned cols = size.cols, col = cursor.col;
  const unsigned count = col < cols ? std::min<unsigned>(n, cols - col) : 0;
  if (count > 0) {
    // Only the outer halves of wide characters cut by the deleted range survive.
    if (cells[col].continuation() && col > 0) cells[col - 1].make_empty();
    const unsigned last = col + count - 1;
    if (cells[last].wide() && last + 1 < cols) cells[last + 1].make_empty();
    std::move(cells.begin() + col + count, cells.end(), cells.begin() + col);
    std::fill(cells.end() - count, cells.end(), Cell{});
  }
  row.wrapped = false;
}

void Grid::erase_cells(std::uint16_t n, const CellAttrs& attrs) {
  const unsigned end = std::min<unsigned>(sat_add(cursor.col, n), size.cols);
  Row& row = cursor_row();
  for (unsigned c = cursor.col; c < end; ++c) row.erase_cell(static_cast<std::uint16_t>(c), attrs);
}

void Grid::erase_in_line(std::uint16_t mode, const CellAttrs& attrs) {
  Row& row = cursor_row();
  switch (mode) {
    case 0:
      for (unsigned c = cursor.col; c < size.cols; ++c) row.erase_cell(static_cast<std::uint16_t>(c), attrs);
      break;
    case 1: {
      const unsigned last = std::min<unsigned>(cursor.col, size.cols - 1);
      for (unsigned c = 0; c <= last; ++c) row.erase_cell(static_cast<std::uint16_t>(c), attrs);
      break;
    }
    case 2:
      row.clear_row(attrs);
      break;
    default:
      break;
  }
}

void Grid::erase_in_display(std::uint16_t mode, const CellAttrs& attrs) {
  switch (mode) {
    case 0:
      for (unsigned r = cursor.row + 1u; r < size.rows; ++r) rows[r].clear_row(attrs);
      erase_in_line(0, attrs);
      break;
    case 1:
      for (unsigned r = 0; r < cursor.row; ++r) rows[r].clear_row(attrs);
      erase_in_line(1, attrs);
      break;
    case 2:
      for (Row& row : rows) row.clear_row(attrs);
      break;
    default:
      break;
  }
}

void Grid::wipe() {
  cursor = {};
  saved_cursor = {};
  for (Row& row : rows) row.clear_row(kDefaultAttrs);
  scroll_top = 0;
  scroll_bottom = static_cast<std::uint16_t>(size.rows - 1);
  origin_mode = false;
  saved_origin_mode = false;
}

void Grid::move_to(std::uint16_t row, std::uint16_t col) {
  if (origin_mode) row = sat_add(row, scroll_top);
  const std::uint16_t row_limit = origin_mode ? scroll_bottom : static_cast<std::uint16_t>(size.rows - 1);
  cursor.row = std::min(row, row_limit);
  cursor.col = std::min(col, static_cast<std::uint16_t>(size.cols - 1));
}

void Grid::set_scroll_region(std::uint16_t top, std::uint16_t bottom) {
  bottom = std::min(bottom, static_cast<std::uint16_t>(size.rows - 1));
  if (top < bottom) {
    scroll_top = top;
    scroll_bottom = bottom;
  } else {
    scroll_top = 0;
    scroll_bottom = static_cast<std::uint16_t>(size.rows - 1);
  }
  cursor = {scroll_top, 0};
}

void Grid::set_origin_mode(bool on) {
  origin_mode = on;
  cursor = on ? CursorPos{std::min(scroll_top, scroll_bottom), 0} : CursorPos{};
}

}  // namespace corvane::term
