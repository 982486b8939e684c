/*
 * Empties one cell or a whole row, keeping true that every cell from `used` on is blank.
 */
#include "row.hpp"

#include <cstring>
#include <type_traits>

namespace corvane::term {

void Row::erase_cell(std::uint16_t col, const CellAttrs& attrs) {
  const std::size_t cols = cells.size();
  if (col >= cols) return;
  Cell& cell = cells[col];
  // Read before the cell is emptied, because the wrap test at the end still needs it.
  const bool was_wide = cell.wide();
  if (was_wide && col + 1u < cols) cells[col + 1u].make_empty();
  if (cell.continuation() && col > 0) cells[col - 1u].make_empty();
  cell.make_empty();
  cell.attrs = attrs;
  // A blank cell with other attributes must lie below `used`, or a later default clear would miss
  // it.
  if (!(attrs == CellAttrs{})) mark_used(col + 1u);
  // With 80 columns this means column 79, or a wide cell at 78.
  if (col + 1u == cols || (was_wide && col + 2u == cols)) wrapped = false;
}

static_assert(std::is_trivially_copyable_v<Cell>);
static_assert(sizeof(Cell) == 28, "cells stay small: they are cleared and written by the row");

void Row::clear_row(const CellAttrs& attrs) {
  wrapped = false;
  if (attrs == CellAttrs{}) {
    // The blank cell is all zero bytes; the cells from `used` on are blank already.
    std::memset(static_cast<void*>(cells.data()), 0, used * sizeof(Cell));
    used = 0;
    return;
  }
  for (Cell& cell : cells) {
    cell.make_empty();
    cell.attrs = attrs;
  }
  // Every cell now carries attributes, so the next default clear has to cover the full row.
  used = static_cast<std::uint16_t>(cells.size());
  wrapped = false;
}

}  // namespace corvane::term
