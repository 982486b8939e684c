// The grid's line and cell operations move whole ranges at once (rows are kept in a
// ring, repetitions are folded into one rotation). These tests drive them with long
// random sequences of operations and compare every step with a plain model that does
// each repetition one at a time with vector inserts and erases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "grid.hpp"
#include "inspect.hpp"
#include "screen.hpp"

namespace corvane::term {
namespace {

// One row of the plain model: the row's label (0 for a blank row) and its wrap mark.
struct PlainRow {
  std::uint32_t id = 0;
  bool wrapped = false;
};

// Follows whole rows by label. Every operation pairs one insert with one erase, so the number of
// rows never changes and the indexes stay valid.
struct PlainGrid {
  std::vector<PlainRow> rows;
  std::deque<PlainRow> scrollback;
  std::size_t limit = 0;
  // How many rows the view is scrolled back; 0 means that it follows the live grid.
  std::size_t offset = 0;
  unsigned cursor = 0, top = 0, bottom = 0;

  unsigned height() const { return static_cast<unsigned>(rows.size()); }
  bool in_region() const { return top <= cursor && cursor <= bottom; }
  bool whole() const { return top == 0 && bottom == height() - 1; }

  // The blank goes in below the region bottom before the top row is erased, so rows under the
  // region keep their index. The cap matters for the history: a count of 65535 on a full 12-row
  // region pushes 12 rows, not 65535.
  void scroll_up(unsigned n) {
    for (unsigned k = 0, reps = std::min(n, height() - top); k < reps; ++k) {
      rows.insert(rows.begin() + bottom + 1, PlainRow{});
      // Copied, because the erase on the next line would leave a reference pointing at a different
      // row.
      const PlainRow removed = rows[top];
      rows.erase(rows.begin() + top);
      if (limit > 0 && whole()) {
        scrollback.push_back(removed);
        while (scrollback.size() > limit) scrollback.pop_front();
        // One more row of history puts the viewed lines one step further back, so the offset grows
        // with each push. It cannot exceed the stored rows, and an offset of 0 stays 0 to keep
        // following the live grid.
        if (offset > 0) offset = std::min(offset + 1, scrollback.size());
      }
    }
  }
  void scroll_down(unsigned n) {
    for (unsigned k = 0; k < n; ++k) {
      rows.erase(rows.begin() + bottom);
      rows.insert(rows.begin() + top, PlainRow{});
      // The row that followed this one has just been dropped, so it can no longer continue there.
      rows[bottom].wrapped = false;
    }
  }
  // Returns the number of rows scrolled, 0 or 1. Inside the region the limit is its bottom,
  // elsewhere the last grid row. With region 1..3 and the cursor on 3, the next row 4 is past the
  // limit, so the cursor stays and the region scrolls by one. Outside the region the cursor just
  // stops at the last row.
  unsigned line_feed() {
    const bool in = in_region();
    const unsigned limit_row = in ? bottom : height() - 1;
    const unsigned row = cursor + 1;
    if (row <= limit_row) {
      cursor = row;
      return 0;
    }
    cursor = limit_row;
    if (!in) return 0;
    scroll_up(row - limit_row);
    return row - limit_row;
  }
  void reverse_index() {
    // Must be read before the cursor moves, as stepping up from the region top leaves the region.
    const bool in = in_region();
    // Row 0 has no row above it and the cursor is unsigned, so that step is counted here instead.
    // It scrolls the region even when the cursor is above it. The two counts never add up: from
    // row 0 inside the region the top is 0 as well, and lines stays 0.
    const unsigned extra = cursor == 0 ? 1 : 0;
    cursor = cursor == 0 ? 0 : cursor - 1;
    unsigned lines = 0;
    if (in && cursor < top) {
      lines = top - cursor;
      cursor = top;
    }
    scroll_down(lines + extra);
  }
  // The bottom row is removed first and the blank goes in at the cursor, wherever the cursor is
  // relative to the region.
  void insert_lines(unsigned n) {
    for (unsigned k = 0; k < n; ++k) {
      rows.erase(rows.begin() + bottom);
      rows.insert(rows.begin() + cursor, PlainRow{});
      rows[bottom].wrapped = false;
    }
  }
  void delete_lines(unsigned n) {
    for (unsigned k = 0, reps = std::min(n, height() - cursor); k < reps; ++k) {
      // Inserting before erasing matters when the cursor is directly below the region: the blank
      // then lands on the cursor row and is the one erased, so the rows stay as they were.
      rows.insert(rows.begin() + bottom + 1, PlainRow{});
      rows.erase(rows.begin() + cursor);
    }
  }
};

// Labels a grid row by its first cell, so that rows can be followed as they move.
void label(Row& row, std::uint32_t id) {
  // The offset of 0x100 is undone by id_of. A round hands out at most 12 + 60 labels, so the
  // narrowing to an 8-bit colour index loses nothing.
  row.cells[0].set(0x100 + id, CellAttrs{CellColor::indexed(static_cast<std::uint8_t>(id)), {}, 0});
  row.mark_used(1);
}

std::uint32_t id_of(const Row& row) {
  const Cell& c = row.cells[0];
  return c.count() == 0 ? 0 : c.code_point(0) - 0x100;
}

PlainRow plain_of(const Row& row) { return {id_of(row), row.wrapped}; }

// Prints a whole grid as one string, for example "3+ 0 7 " for a wrapped row 3, a blank and row 7,
// so a failed comparison shows the full order.
std::string describe_rows(const std::vector<PlainRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += std::to_string(r.id) + (r.wrapped ? "+ " : " ");
  return out;
}

// Applies each random operation to both models and compares rows, wrap marks, history, cursor and
// view offset after every step, so a failure points at the first operation that diverges.
TEST(GridOperations, LineOperationsMatchOneRepetitionAtATime) {
  // A fixed seed makes every run repeat the same sequence, so a reported round and step can be
  // reproduced.
  std::mt19937 rng(20240611);
  auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    const auto rows = static_cast<std::uint16_t>(1 + below(12));
    const std::size_t limit = below(3) == 0 ? 0 : below(8);
    Screen screen(GridSize{rows, 3}, limit);
    Grid& grid = screen.primary;
    PlainGrid plain;
    plain.limit = limit;
    plain.bottom = rows - 1u;
    std::uint32_t next_id = 1;
    for (unsigned r = 0; r < rows; ++r) {
      label(grid.rows[r], next_id);
      plain.rows.push_back({next_id++, false});
    }
    for (int step = 0; step < 60; ++step) {
      const unsigned op = below(11);
      // Mostly counts of 1 to 3, with a quarter drawn from 0 up to 3 * rows + 1 to cover zero and
      // counts larger than the grid. The next line sometimes substitutes the largest 16-bit count.
      unsigned n = below(4) == 0 ? below(3 * rows + 2) : 1 + below(3);
      if (below(40) == 0) n = 65535;
      std::string what;
      switch (op) {
        case 0: {
          // Both ranges reach past the last row and are drawn independently, so reversed and
          // oversized regions occur too.
          const auto top = static_cast<std::uint16_t>(below(rows + 1u)), bottom = static_cast<std::uint16_t>(below(rows + 2u));
          grid.set_scroll_region(top, bottom);
          // The plain model adopts the region and cursor that the grid settled on. This step does
          // not judge how bounds are validated; it sets up the operations that follow.
          plain.top = grid.scroll_top;
          plain.bottom = grid.scroll_bottom;
          plain.cursor = grid.cursor.row;
          what = "region " + std::to_string(top) + "-" + std::to_string(bottom);
          break;
        }
        case 1:
          plain.cursor = below(rows);
          grid.cursor.row = static_cast<std::uint16_t>(plain.cursor);
          what = "cursor to " + std::to_string(plain.cursor);
          break;
        case 2: {
          // Fresh content and wrap marks, so that moved rows can be told apart.
          const unsigned r = below(rows);
          label(grid.rows[r], next_id);
          plain.rows[r].id = next_id++;
          const bool wrapped = below(2) == 0;
          grid.rows[r].wrapped = wrapped;
          plain.rows[r].wrapped = wrapped;
          what = "label row " + std::to_string(r);
          break;
        }
        case 3: {
          const unsigned scrolled = grid.line_feed();
          EXPECT_EQ(scrolled, plain.line_feed());
          what = "line feed";
          break;
        }
        case 4:
          grid.reverse_index();
          plain.reverse_index();
          what = "reverse index";
          break;
        case 5:
          grid.scroll_up(static_cast<std::uint16_t>(n));
          plain.scroll_up(n);
          what = "scroll up " + std::to_string(n);
          break;
        case 6:
          grid.scroll_down(static_cast<std::uint16_t>(n));
          plain.scroll_down(std::min(n, 4u * rows));  // more repetitions only move blank rows
          what = "scroll down " + std::to_string(n);
          break;
        case 7:
          grid.insert_lines(static_cast<std::uint16_t>(n));
          // Once the affected rows are blank, further repetitions change nothing, so 48 on a
          // 12-row grid stand in for 65535.
          plain.insert_lines(std::min(n, 4u * rows));
          what = "insert lines " + std::to_string(n);
          break;
        case 8:
          grid.delete_lines(static_cast<std::uint16_t>(n));
          plain.delete_lines(n);
          what = "delete lines " + std::to_string(n);
          break;
        case 9:
          // A viewer scrolled back: pushes keep it on the same lines.
          grid.scroll_offset = plain.offset = std::min<std::size_t>(below(4), grid.scrollback.size());
          what = "offset " + std::to_string(plain.offset);
          break;
        default:
          grid.erase_in_display(2, CellAttrs{});
          // Erasing clears labels and wrap marks but leaves the cursor, region and history alone.
          for (auto& r : plain.rows) r = PlainRow{};
          what = "erase display";
          break;
      }
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + ": " + what);
      std::vector<PlainRow> got;
      for (const Row& r : grid.rows) got.push_back(plain_of(r));
      ASSERT_EQ(describe_rows(got), describe_rows(plain.rows));
      std::vector<PlainRow> got_back, want_back(plain.scrollback.begin(), plain.scrollback.end());
      for (const Row& r : grid.scrollback) got_back.push_back(plain_of(r));
      ASSERT_EQ(describe_rows(got_back), describe_rows(want_back));
      ASSERT_EQ(grid.cursor.row, plain.cursor);
      ASSERT_EQ(grid.scroll_offset, plain.offset);
      const auto broken = check_invariants(screen);
      ASSERT_TRUE(broken.empty()) << broken.front();
      // Rows that came in blank are blank in every cell.
      for (const Row& r : grid.rows) {
        if (id_of(r) != 0) continue;
        // Labels are read from the first cell only, so content left over in the other two columns
        // would otherwise go unnoticed.
        for (const Cell& c : r.cells) ASSERT_TRUE(c.info == 0 && c.attrs == CellAttrs{});
      }
    }
  }
}

// The plain model of one row of cells, one repetition at a time.
struct PlainCells {
  std::vector<Cell> cells;
  bool wrapped = false;

  static void empty(Cell& c) { c.make_empty(); }

  void insert(unsigned col, unsigned n, unsigned cols) {
    // The column may equal the width when the cursor is after the last column, so the bound is
    // tested before the cell is read.
    const bool cont = col < cols && cells[col].continuation();
    for (unsigned k = 0; k < n; ++k) {
      // The continuation mark moves from the shifted cell to the new blank, which keeps the second
      // half directly after its first half.
      if (cont) cells[col].info &= static_cast<std::uint8_t>(~Cell::kWideContinuation);
      cells.insert(cells.begin() + col, Cell{});
      wrapped = false;
      if (cont) cells[col].info |= Cell::kWideContinuation;
    }
    cells.resize(cols);
    wrapped = false;
    // Cutting the row back to its width may have dropped the second half of a pair, and a first
    // half cannot stand alone.
    if (cells[cols - 1].wide()) empty(cells[cols - 1]);
  }
  void remove(unsigned col, unsigned n, unsigned cols) {
    for (unsigned k = 0, reps = col < cols ? std::min(n, cols - col) : 0; k < reps; ++k) {
      // Partners are emptied before the erase, while the neighbouring indexes still refer to them.
      // The bound uses the current size because the vector shrinks with each repetition.
      if (cells[col].wide() && col + 1 < cells.size()) empty(cells[col + 1]);
      if (cells[col].continuation() && col > 0) empty(cells[col - 1]);
      cells.erase(cells.begin() + col);
      wrapped = false;
    }
    // Refills the end of the row with default cells, one for each cell deleted.
    cells.resize(cols);
    wrapped = false;
  }
};

bool same_cell(const Cell& a, const Cell& b) {
  return a.info == b.info && a.attrs == b.attrs && a.code_points() == b.code_points();
}

TEST(GridOperations, InsertAndDeleteCellsMatchOneRepetitionAtATime) {
  std::mt19937 rng(7);
  auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  for (int round = 0; round < 3000; ++round) {
    const auto cols = static_cast<std::uint16_t>(1 + below(10));
    Screen screen(GridSize{1, cols}, 0);
    Grid& grid = screen.primary;
    Row& row = grid.rows[0];
    // A row of narrow characters, wide pairs and blank cells with assorted attributes.
    for (unsigned c = 0; c < cols;) {
      const CellAttrs attrs{CellColor::indexed(static_cast<std::uint8_t>(below(4))), {}, 0};
      const unsigned kind = below(4);
      // A pair needs two columns. In the last column this draw falls through to the narrow
      // character instead.
      if (kind == 0 && c + 1 < cols) {
        row.cells[c].set(U'\u4e00' + c, attrs, Cell::kWide);
        row.cells[c + 1].info = Cell::kWideContinuation;
        c += 2;
      } else if (kind == 1) {
        // A blank cell with a colour, so that attributes moving without any text are compared as
        // well.
        row.cells[c].attrs = attrs;
        ++c;
      } else {
        row.cells[c].set(U'a' + c, attrs);
        ++c;
      }
    }
    // The cells were written directly, so the row's used count is set by hand to cover all of
    // them.
    row.used = cols;
    row.wrapped = below(2) == 0;
    // The copy is taken before the operation, so both models start from the same row.
    PlainCells plain{row.cells, row.wrapped};
    grid.cursor.col = static_cast<std::uint16_t>(below(cols + 1u));
    const unsigned n = below(5) == 0 ? 65535 : 1 + below(cols + 2u);
    const bool insert = below(2) == 0;
    if (insert) {
      grid.insert_cells(static_cast<std::uint16_t>(n));
      // After as many insertions as there are columns no old cell is left to the right of the
      // cursor, so one more than the width already gives the final result. The remove function
      // caps its own count.
      plain.insert(grid.cursor.col, std::min(n, cols + 1u), cols);
    } else {
      grid.delete_cells(static_cast<std::uint16_t>(n));
      plain.remove(grid.cursor.col, n, cols);
    }
    SCOPED_TRACE("round " + std::to_string(round) + (insert ? " insert " : " delete ") + std::to_string(n) +
                 " at " + std::to_string(grid.cursor.col) + " of " + std::to_string(cols));
    ASSERT_EQ(row.cells.size(), cols);
    for (unsigned c = 0; c < cols; ++c) ASSERT_TRUE(same_cell(row.cells[c], plain.cells[c])) << "column " << c;
    ASSERT_EQ(row.wrapped, plain.wrapped);
    const auto broken = check_invariants(screen);
    ASSERT_TRUE(broken.empty()) << broken.front();
  }
}

}  // namespace
}  // namespace corvane::term
