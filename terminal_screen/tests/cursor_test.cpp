// Control characters, ESC sequences and the cursor-motion CSI sequences.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

// One row of the motion table. Escape sequences in the input count rows and columns from 1, while
// the expected cursor counts from 0, so CUP 3;3 is written as {2, 2}.
struct CursorCase {
  const char* name;
  std::string input;
  // The column may equal the grid width: after 80 printed characters the cursor stands at column
  // 80, one past the last cell, and DECRC must bring back exactly that value.
  CursorPos cursor;
};

// 24 x 80 grid; "R" sets a region of rows 5..10 (0-based) and leaves the cursor at its top.
const std::string R = "\x1b[6;11r";

// The region cases come in pairs. A motion that starts inside rows 5..10 stops at the region edge,
// while one that starts outside runs to the grid edge and ignores the region. CUD 10 from row 1
// therefore lands on row 11, straight through the region.
TEST(Cursor, MotionTable) {
  // A hex escape in a C++ literal takes every hex digit that follows it, so ESC before 7, 8, D or
  // E is split into two adjacent literals. ESC before M needs no split, as M is not a hex digit.
  const CursorCase table[] = {
      {"BS", "abc\b", {0, 2}},
      {"BS at column 0 stays", "\b", {0, 0}},
      {"BS after the last column goes to the last column", std::string(80, 'x') + "\b", {0, 79}},
      {"HT to the next stop", "\t", {0, 8}},
      {"HT from a stop", "\x1b[9G\t", {0, 16}},
      {"HT at 78 goes to 79", "\x1b[79G\t", {0, 79}},
      {"HT at 79 stays", "\x1b[80G\t", {0, 79}},
      {"HT after the last column goes back to 79", std::string(80, 'x') + "\t", {0, 79}},
      {"LF keeps the column", "ab\n", {1, 2}},
      {"VT and FF are line feeds", "\x0b\x0c", {2, 0}},
      {"CR", "abc\r", {0, 0}},
      {"SO and SI do nothing", "a\x0e\x0f", {0, 1}},
      {"CUU default", "\x1b[5;5H\x1b[A", {3, 4}},
      {"CUU 0 is 1", "\x1b[5;5H\x1b[0A", {3, 4}},
      {"CUU saturates", "\x1b[5;5H\x1b[99A", {0, 4}},
      {"CUU stops at the region top", R + "\x1b[8;1H\x1b[9A", {5, 0}},
      {"CUU above the region", R + "\x1b[4;1H\x1b[9A", {0, 0}},
      {"CUD stops at the region bottom", R + "\x1b[7;1H\x1b[20B", {10, 0}},
      {"CUD below the region", R + "\x1b[13;1H\x1b[99B", {23, 0}},
      {"CUD above the region crosses it", R + "\x1b[2;1H\x1b[10B", {11, 0}},
      {"CUF stops at the last column", "\x1b[200C", {0, 79}},
      {"CUB saturates", "abc\x1b[9D", {0, 0}},
      {"CHA", "\x1b[7G", {0, 6}},
      {"CHA beyond the grid", "\x1b[300G", {0, 79}},
      {"CUP", "\x1b[3;3H", {2, 2}},
      {"CUP defaults", "\x1b[5;5H\x1b[H", {0, 0}},
      {"CUP missing row", "\x1b[;7H", {0, 6}},
      {"CUP reads only the first joined value", "\x1b[3:9;4:9H", {2, 3}},
      {"CUP clamps", "\x1b[99;999H", {23, 79}},
      {"CUP in origin mode", R + "\x1b[?6h\x1b[H", {5, 0}},
      {"CUP in origin mode clamps to the region", R + "\x1b[?6h\x1b[20H", {10, 0}},
      {"CUP in origin mode with column", R + "\x1b[?6h\x1b[2;3H", {6, 2}},
      {"VPA", "\x1b[5G\x1b[7d", {6, 4}},
      {"VPA ignores origin mode", R + "\x1b[?6h\x1b[2d", {1, 0}},
      {"VPA clamps", "\x1b[99d", {23, 0}},
      {"origin mode on goes to the region top", R + "\x1b[15;15H\x1b[?6h", {5, 0}},
      {"origin mode off goes home", R + "\x1b[?6h\x1b[3;3H\x1b[?6l", {0, 0}},
      {"DECSTBM homes the cursor", "\x1b[5;5H\x1b[3;9r", {2, 0}},
      {"DECSTBM homes to the region top in origin mode too", "\x1b[?6h\x1b[3;9r", {2, 0}},
      {"HVP, CNL, CPL and CHT are ignored", "\x1b[5;5H\x1b[2;2f\x1b[E\x1b[F\x1b[I", {4, 4}},
      {"ESC D and ESC E are ignored", "\x1b[5;5H\x1b" "D\x1b" "E", {4, 4}},
      {"DECSC and DECRC", "\x1b[5;5H\x1b" "7\x1b[H\x1b" "8", {4, 4}},
      {"DECRC without DECSC goes home", "\x1b[5;5H\x1b" "8", {0, 0}},
      {"DECRC keeps a position after the last column", std::string(80, 'x') + "\x1b" "7\x1b[H\x1b" "8", {0, 80}},
      {"RI moves up", "\x1b[5;5H\x1bM", {3, 4}},
      {"ANSI modes and private sequences with other markers are ignored", "\x1b[5;5H\x1b[4h\x1b[>1;2H\x1b[=3H",
       {4, 4}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // Each case gets its own screen, so a region, origin mode or saved cursor set by one input
    // cannot reach the next.
    Fed f(24, 80, c.input);
    EXPECT_EQ(testing::cursor_str(f.cursor()), testing::cursor_str(c.cursor));
  }
}

// On 5 columns "abcdefg" fills row 0 and wraps "fg" into row 1. The motions then cross both rows
// and finish at home, and neither the text nor the wrap mark may change.
TEST(Cursor, MotionLeavesCellsAndWrapMarksAlone) {
  Fed f(3, 5, "abcdefg\x1b[H\x1b[B\x1b[3C\x1b[A\x1b[D\x1b[9d\x1b[2G\x1b[H");
  EXPECT_EQ(f.text(), (std::vector<std::string>{"abcde", "fg", ""}));
  EXPECT_TRUE(f.grid().rows[0].wrapped);
}

// With origin mode on, CUP 2;2 means row 5 + 1 = 6, column 1, and ESC 7 saves that together with
// bold red and the mode. All three are then changed, so the final x can land at (6, 1) in bold red
// only if ESC 8 restored them.
TEST(Cursor, SaveAndRestoreIncludeAttributesAndOriginMode) {
  Fed f(24, 80, "\x1b[6;11r\x1b[?6h\x1b[1;31m\x1b[2;2H\x1b" "7\x1b[0m\x1b[?6l\x1b[20;20H\x1b" "8x");
  EXPECT_TRUE(f.grid().origin_mode);
  EXPECT_EQ(f.cell(6, 1).attrs, (CellAttrs{CellColor::indexed(1), {}, CellAttrs::kBold}));
  EXPECT_EQ(f.cursor(), (CursorPos{6, 2}));
}

// Bold, inverse and a blue background are active before ESC 8. The x that follows must still be
// plain and at home, because an empty save slot stands for the defaults.
TEST(Cursor, RestoreWithoutSaveGivesDefaultAttributes) {
  Fed f(4, 10, "\x1b[2;2H\x1b[1;7;44m\x1b" "8x");
  EXPECT_EQ(f.cursor(), (CursorPos{0, 1}));
  EXPECT_EQ(f.cell(0, 0).attrs, CellAttrs{});
}

struct ControlCase {
  const char* name;
  std::string input;
  // All three counters are compared in every case, so a control that rings a bell and also counts
  // as an error would fail.
  std::uint64_t audible, visual, errors;
};

// BEL also ends an OSC string: the OSC 52 case contains one and still expects no audible bell.
TEST(Controls, BellsAndErrorCounting) {
  // The NUL case builds its string by length, since converting a literal that starts with a zero
  // byte would give an empty input.
  const ControlCase table[] = {
      {"BEL", "\x07\x07", 2, 0, 0},
      {"visual bell", "\x1bg", 0, 1, 0},
      {"NUL counts", std::string(1, '\0'), 0, 0, 1},
      {"other C0 controls count", "\x01\x05\x06\x10\x11\x19\x1c\x1f", 0, 0, 8},
      {"CAN and SUB reach the handler and count", "\x18\x1a", 0, 0, 2},
      {"handled controls do not count", "\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 1, 0, 0},
      {"character-set designation neither acts nor counts", "\x1b(0\x1b)B\x1b*A", 0, 0, 0},
      {"unknown ESC, CSI and OSC do not count", "\x1bZ\x1b[?999h\x1b[99m\x1b]52;c;xx\x07\x1bP1$q\x1b\\", 0, 0, 0},
      {"a control inside a CSI counts", "\x1b[1\x01m", 0, 0, 1},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    Fed f(5, 10, c.input);
    EXPECT_EQ(f.screen().audible_bells, c.audible);
    EXPECT_EQ(f.screen().visual_bells, c.visual);
    EXPECT_EQ(f.screen().errors, c.errors);
  }
}

// The counter starts one below the maximum, so the first call reaches it and the second would wrap
// to 0 without saturation.
TEST(Controls, ErrorCountSaturates) {
  Screen screen(GridSize{2, 2}, 0);
  screen.errors = UINT64_MAX - 1;
  screen.count_error();
  screen.count_error();
  EXPECT_EQ(screen.errors, UINT64_MAX);
}

TEST(Controls, KeypadModeByEsc) {
  Fed on(2, 2, "\x1b=");
  EXPECT_TRUE(on.screen().has_mode(mode::kAppKeypad));
  // The mode is switched on first, so the false result shows that ESC > clears it and not merely
  // that it starts cleared.
  Fed off(2, 2, "\x1b=\x1b>");
  EXPECT_FALSE(off.screen().has_mode(mode::kAppKeypad));
}

}  // namespace
}  // namespace corvane::term
