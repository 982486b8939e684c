/*
 * Checks the state of a newly built model field by field, then feeds one short text through the
 * same fixture as the other tests to see that printing, CR and LF work together.
 */
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

TEST(TerminalScreen, NewModelHasBlankPrimaryGridAndNoAlternateRows) {
  TerminalScreen model(24, 80, 1000);
  const Screen& s = model.screen();
  ASSERT_EQ(s.primary.rows.size(), 24u);
  for (const Row& row : s.primary.rows) {
    ASSERT_EQ(row.cells.size(), 80u);
    EXPECT_FALSE(row.wrapped);
    for (const Cell& cell : row.cells) {
      EXPECT_TRUE(cell.empty());
      EXPECT_EQ(cell.attrs, CellAttrs{});
    }
  }
  EXPECT_EQ(s.primary.cursor, (CursorPos{0, 0}));
  EXPECT_EQ(s.primary.saved_cursor, (CursorPos{0, 0}));
  EXPECT_EQ(s.primary.scroll_top, 0);
  EXPECT_EQ(s.primary.scroll_bottom, 23);
  EXPECT_TRUE(s.primary.scrollback.empty());
  EXPECT_EQ(s.primary.scrollback_limit, 1000u);
  // The alternate grid starts without rows, and its limit of 0 means that it keeps no history.
  EXPECT_TRUE(s.alternate.rows.empty());
  EXPECT_EQ(s.alternate.scrollback_limit, 0u);
  EXPECT_EQ(s.modes, 0);
  EXPECT_EQ(s.mouse_tracking, MouseTracking::Off);
  EXPECT_EQ(s.mouse_encoding, MouseEncoding::Default);
  EXPECT_TRUE(s.title.empty());
  EXPECT_TRUE(s.icon_name.empty());
  // The counters cannot be negative, so a sum of 0 covers all three at once.
  EXPECT_EQ(s.audible_bells + s.visual_bells + s.errors, 0u);
  testing::expect_sound(model);
}

TEST(TerminalScreen, PrintsTextAndHandlesCrLf) {
  Fed f(3, 10, "hello\r\nworld");
  EXPECT_EQ(f.text(), (std::vector<std::string>{"hello", "world", ""}));
  // Five letters after the CR and LF leave the cursor on row 1, column 5.
  EXPECT_EQ(f.cursor(), (CursorPos{1, 5}));
}

}  // namespace
}  // namespace corvane::term
