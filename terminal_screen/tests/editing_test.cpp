// Erasing, inserting and deleting cells and lines, scrolling, the scroll region
// and the scrollback.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;
using Lines = std::vector<std::string>;

// Five rows "0".."4" of a 5 x 6 grid, then `then`.
std::string numbered(const std::string& then) { return "r0\r\nr1\r\nr2\r\nr3\r\nr4" + then; }

struct EditCase {
  const char* name;
  std::string input;
  // Expected rows have no trailing blanks but keep leading ones: EL 1 at column 2 of "abcdef"
  // gives three spaces and "def".
  Lines text;
};

// Line insertion and deletion use the region bottom even when the cursor is outside the region.
// For IL on row 3 with region 0..1, row 1 is dropped, r2 to r4 move up, and a blank goes in at row
// 3, which gives r0, r2, r3, blank, r4. DL directly below the region adds its blank at the cursor
// row and removes that same blank, so nothing changes.
TEST(Editing, Table) {
  const EditCase table[] = {
      {"EL 0", "abcdef\x1b[1;3H\x1b[K", {"ab", "", "", "", ""}},
      {"EL 1", "abcdef\x1b[1;3H\x1b[1K", {"   def", "", "", "", ""}},
      {"EL 2", "abcdef\x1b[1;3H\x1b[2K", {"", "", "", "", ""}},
      {"EL other mode", "abcdef\x1b[1;3H\x1b[3K", {"abcdef", "", "", "", ""}},
      {"EL 1 after the last column", "abcdef\x1b[1K", {"", "", "", "", ""}},
      {"DECSEL as EL", "abcdef\x1b[1;3H\x1b[?K", {"ab", "", "", "", ""}},
      {"ED 0", numbered("\x1b[3;2H\x1b[J"), {"r0", "r1", "r", "", ""}},
      {"ED 1", numbered("\x1b[3;2H\x1b[1J"), {"", "", "", "r3", "r4"}},
      {"ED 2", numbered("\x1b[2J"), {"", "", "", "", ""}},
      {"ED 3 changes nothing", numbered("\x1b[3J"), {"r0", "r1", "r2", "r3", "r4"}},
      {"DECSED as ED", numbered("\x1b[3;2H\x1b[?J"), {"r0", "r1", "r", "", ""}},
      {"ECH", "abcdef\x1b[1;2H\x1b[3X", {"a   ef", "", "", "", ""}},
      {"ECH past the end", "abcdef\x1b[1;5H\x1b[99X", {"abcd", "", "", "", ""}},
      {"ICH", "abcdef\x1b[1;2H\x1b[2@", {"a  bcd", "", "", "", ""}},
      {"ICH after the last column", "abcdef\x1b[@", {"abcdef", "", "", "", ""}},
      {"DCH", "abcdef\x1b[1;2H\x1b[2P", {"adef", "", "", "", ""}},
      {"DCH past the end", "abcdef\x1b[1;2H\x1b[99P", {"a", "", "", "", ""}},
      {"IL", numbered("\x1b[2;1H\x1b[2L"), {"r0", "", "", "r1", "r2"}},
      {"IL in the region", numbered("\x1b[2;4r\x1b[3;1H\x1b[L"), {"r0", "r1", "", "r2", "r4"}},
      {"IL below the region", numbered("\x1b[1;2r\x1b[4;1H\x1b[L"), {"r0", "r2", "r3", "", "r4"}},
      {"IL counts are capped", numbered("\x1b[2;1H\x1b[65535L"), {"r0", "", "", "", ""}},
      {"DL", numbered("\x1b[2;1H\x1b[2M"), {"r0", "r3", "r4", "", ""}},
      {"DL in the region", numbered("\x1b[2;4r\x1b[2;1H\x1b[M"), {"r0", "r2", "r3", "", "r4"}},
      {"DL above the region", numbered("\x1b[3;4r\x1b[1;1H\x1b[M"), {"r1", "r2", "r3", "", "r4"}},
      {"DL directly below the region", numbered("\x1b[1;2r\x1b[3;1H\x1b[M"), {"r0", "r1", "r2", "r3", "r4"}},
      {"SU", numbered("\x1b[2S"), {"r2", "r3", "r4", "", ""}},
      {"SU in the region", numbered("\x1b[2;4r\x1b[S"), {"r0", "r2", "r3", "", "r4"}},
      {"SU larger than the region", numbered("\x1b[2;4r\x1b[99S"), {"r0", "", "", "", "r4"}},
      {"SD", numbered("\x1b[2T"), {"", "", "r0", "r1", "r2"}},
      {"SD in the region", numbered("\x1b[2;4r\x1b[T"), {"r0", "", "r1", "r2", "r4"}},
      {"SD counts are capped", numbered("\x1b[65535T"), {"", "", "", "", ""}},
      {"LF in the region scrolls it", numbered("\x1b[2;4r\x1b[4;1H\nx"), {"r0", "r2", "r3", "x", "r4"}},
      {"LF below the region moves down", numbered("\x1b[1;2r\x1b[4;1H\nx"), {"r0", "r1", "r2", "r3", "x4"}},
      {"LF on the last row below the region stays", numbered("\x1b[1;2r\x1b[5;1H\nx"),
       {"r0", "r1", "r2", "r3", "x4"}},
      {"RI at the region top scrolls it down", numbered("\x1b[2;4r\x1b[2;1H\x1bMx"), {"r0", "x", "r1", "r2", "r4"}},
      {"RI on row 0 above the region scrolls the region", numbered("\x1b[3;4r\x1b[1;1H\x1bMx"),
       {"x0", "r1", "", "r2", "r4"}},
      {"RI on row 0", numbered("\x1b[H\x1bMx"), {"x", "r0", "r1", "r2", "r3"}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The size matches the inputs: numbered() fills five rows, and "abcdef" fills six columns
    // exactly, which leaves the cursor after the last column for the cases that need it.
    Fed f(5, 6, c.input);
    EXPECT_EQ(f.text(), c.text);
  }
}

// Erased cells take the current background, whereas cells and lines opened by an insertion take
// default attributes. Cells just outside each erased range are checked too, so an erase that
// reaches too far is caught.
TEST(Editing, EraseUsesCurrentAttributesAndInsertUsesDefaults) {
  Fed erased(2, 6, "abcdef\x1b[41m\x1b[1;3H\x1b[K\x1b[2;1H\x1b[2X");
  EXPECT_EQ(erased.cell(0, 1).attrs, CellAttrs{});
  for (int c = 2; c < 6; ++c) EXPECT_EQ(erased.cell(0, c).attrs.bg, CellColor::indexed(1));
  EXPECT_EQ(erased.cell(1, 1).attrs.bg, CellColor::indexed(1));
  EXPECT_EQ(erased.cell(1, 2).attrs, CellAttrs{});

  // The closing IL pushes the edited row 0 down to row 1. The two cells opened by ICH are
  // therefore checked at (1, 1) and (1, 2), and (0, 0) belongs to the new blank line.
  Fed inserted(2, 6, "\x1b[44mabcdef\x1b[1;2H\x1b[2@\x1b[L");
  EXPECT_EQ(inserted.cell(1, 1).attrs, CellAttrs{});
  EXPECT_EQ(inserted.cell(1, 2).attrs, CellAttrs{});
  EXPECT_EQ(inserted.cell(0, 0).attrs, CellAttrs{});
}

// Only two columns remain from column 8, so a count of 3 must be cut to 2. The characters 8 and 9
// fall off the end and nothing before the cursor moves.
TEST(Editing, InsertCellsNearTheEndOfTheRow) {
  Fed f(1, 10, "0123456789\x1b[1;9H\x1b[3@");
  EXPECT_EQ(f.row(0), "01234567");
  EXPECT_TRUE(f.cell(0, 8).empty());
  EXPECT_TRUE(f.cell(0, 9).empty());
  EXPECT_EQ(f.cell(0, 9).attrs, CellAttrs{});
}

TEST(Editing, InsertAndDeleteKeepWideCharactersWhole) {
  const std::string wide = "\xe4\xb8\xad";  // two columns
  // Inserting at a second half keeps the pair together.
  Fed ins_cont(1, 8, "a" + wide + "b\x1b[1;3H\x1b[2@");
  EXPECT_TRUE(ins_cont.cell(0, 1).wide());
  // The cursor was on column 2, the second half. The blanks open after the pair instead of
  // splitting it, so columns 1 and 2 still form one wide character.
  EXPECT_TRUE(ins_cont.cell(0, 2).continuation());
  // A wide character pushed into the last column loses its first half.
  Fed ins_end(1, 6, "abcd" + wide + "\x1b[1;1H\x1b[@");
  // The pair sat in columns 4 and 5. After the shift its first half would be in column 5 with no
  // room for the second, so that cell is emptied.
  EXPECT_EQ(ins_end.row(0), " abcd");
  // Deleting a first half empties the second; deleting a second half empties the first.
  Fed del_first(1, 6, "a" + wide + "bc\x1b[1;2H\x1b[P");
  // One column goes and the surviving half turns blank, which leaves a single space between "a"
  // and "bc". Both deletion cases end in the same text.
  EXPECT_EQ(del_first.row(0), "a bc");
  Fed del_second(1, 6, "a" + wide + "bc\x1b[1;3H\x1b[P");
  EXPECT_EQ(del_second.row(0), "a bc");
  // Erasing either half empties both.
  Fed erase_second(1, 6, "a" + wide + "bc\x1b[1;3H\x1b[X");
  // Erasing does not shift the row, so both columns of the pair remain as spaces.
  EXPECT_EQ(erase_second.row(0), "a  bc");
  Fed erase_line(1, 6, "a" + wide + "bc\x1b[1;3H\x1b[1K");
  EXPECT_EQ(erase_line.row(0), "   bc");
}

// The wrap mark on row 0 says that its text continues in row 1. That holds only while the last
// column is still filled, so each case looks at whether an edit empties that column.
TEST(Editing, EraseEndsTheWrapOnlyAtTheLastColumns) {
  // Row 0 wraps into row 1; erasing cells decides whether it still does.
  const std::string wrapped = "abcdefg";  // 6 columns: "abcdef" wraps
  Fed middle(2, 6, wrapped + "\x1b[1;3H\x1b[X");
  EXPECT_TRUE(middle.grid().rows[0].wrapped);
  Fed last(2, 6, wrapped + "\x1b[1;6H\x1b[X");
  EXPECT_FALSE(last.grid().rows[0].wrapped);
  // The erase names column 4 only, but the wide character there also covers column 5. Emptying
  // both halves reaches the last column and ends the wrap.
  Fed wide_second_last(2, 6, "abcd\xe4\xb8\xadg\x1b[1;5H\x1b[X");
  EXPECT_FALSE(wide_second_last.grid().rows[0].wrapped);
  Fed line(2, 6, wrapped + "\x1b[1;1H\x1b[2K");
  EXPECT_FALSE(line.grid().rows[0].wrapped);
  // Deleting at column 0 shifts the row left and opens a blank in the last column, so the wrap
  // ends although the edit was made at the other end.
  Fed deleted(2, 6, wrapped + "\x1b[1;1H\x1b[P");
  EXPECT_FALSE(deleted.grid().rows[0].wrapped);
}

TEST(Scrollback, LineFeedsOnTheLastRowFillItUpToItsLimit) {
  TerminalScreen model(3, 10, 1000);
  for (int i = 0; i < 1100; ++i) model.process("line " + std::to_string(i) + "\r\n");
  const Grid& g = model.screen().primary;
  ASSERT_EQ(g.scrollback.size(), 1000u);
  EXPECT_EQ(row_text(g.scrollback.front()), "line 98");
  EXPECT_EQ(row_text(g.scrollback.back()), "line 1097");
  EXPECT_EQ(grid_text(g), (Lines{"line 1098", "line 1099", ""}));
  testing::expect_sound(model);
}

TEST(Scrollback, OnlyWholeGridScrollsOfThePrimaryGridReachIt) {
  // The region is rows 2..10 and the cursor sits on its bottom row, so all 30 line feeds scroll
  // the region and leave the cursor in place. Rows lost from a partial region are not history.
  Fed region(24, 10, "\x1b[3;11r\x1b[11;1H" + std::string(30, '\n'));
  EXPECT_TRUE(region.grid().scrollback.empty());
  EXPECT_EQ(region.cursor(), (CursorPos{10, 0}));

  // With the region covering the whole grid, an explicit SU stores the row that leaves at the top,
  // just as a line feed on the last row does.
  Fed su(4, 10, "top\x1b[S");
  ASSERT_EQ(su.grid().scrollback.size(), 1u);
  EXPECT_EQ(row_text(su.grid().scrollback[0]), "top");

  // The last argument sets the scrollback limit. At 0 the grid still scrolls, but nothing is
  // stored.
  Fed none(4, 10, "top\x1b[4;1H\n\n", 0);
  EXPECT_TRUE(none.grid().scrollback.empty());

  // The alternate grid is scrolled both by line feeds and by SU, and neither grid may gain history
  // from it.
  Fed alternate(4, 10, "\x1b[?1049htop\x1b[4;1H\n\n\x1b[5S");
  EXPECT_TRUE(alternate.screen().alternate.scrollback.empty());
  EXPECT_TRUE(alternate.screen().primary.scrollback.empty());
}

// A region needs its top above its bottom, so reversed, equal and missing bounds all fall back to
// the full grid.
TEST(ScrollRegion, InvalidRegionsSelectTheWholeGrid) {
  const char* inputs[] = {"\x1b[5;3r", "\x1b[r", "\x1b[4;4r", "\x1b[0;0r"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    // A valid region and a cursor away from home come first, otherwise the checks below would pass
    // even if the second sequence did nothing.
    Fed f(24, 80, std::string("\x1b[6;11r\x1b[9;9H") + input);
    EXPECT_EQ(f.grid().scroll_top, 0);
    EXPECT_EQ(f.grid().scroll_bottom, 23);
    EXPECT_EQ(f.cursor(), (CursorPos{0, 0}));
  }
  // A bottom beyond the grid is not invalid: it is clamped to row 23 and the top stays as given.
  Fed clamped(24, 80, "\x1b[3;200r");
  EXPECT_EQ(clamped.grid().scroll_top, 2);
  EXPECT_EQ(clamped.grid().scroll_bottom, 23);
}

}  // namespace
}  // namespace corvane::term
