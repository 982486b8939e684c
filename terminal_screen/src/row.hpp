// One row of a grid: a fixed number of cells and whether its text runs on into
// the next row.
#pragma once

#include <cstdint>
#include <vector>

#include "cell.hpp"

namespace corvane::term {

struct Row {
  std::vector<Cell> cells;
  // The text runs on into the next row because a character wrapped past the last column.
  bool wrapped = false;
  // Every cell from this index on is blank (no text, no flag, default attributes), so
  // clearing the row need not touch them. Code that fills a cell raises it.
  std::uint16_t used = 0;

  void mark_used(unsigned end) {
    if (end > used) used = static_cast<std::uint16_t>(end < cells.size() ? end : cells.size());
  }

  Row() = default;
  explicit Row(std::uint16_t cols) : cells(cols) {}

  // Empties the cell and, for a wide character, its other half; the cell takes
  // `attrs`. Erasing the last column (or a wide cell in the second-to-last one)
  // ends the row's wrap.
  void erase_cell(std::uint16_t col, const CellAttrs& attrs);
  // Every cell empty with `attrs`; the row no longer wraps.
  void clear_row(const CellAttrs& attrs);
};

}  // namespace corvane::term
