// DEC private modes: keyboard modes, cursor visibility, mouse reporting, bracketed
// paste and the alternate screens.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

// Tracking and encoding are single values, not flags, so a newer setting replaces the older one.
// The remaining modes are bits that can be combined.
struct ModeCase {
  const char* name;
  std::string input;
  // Compared as a whole, so an unexpected extra bit fails the case as well as a missing one.
  std::uint8_t modes;
  MouseTracking tracking;
  MouseEncoding encoding;
};

TEST(DecModes, Table) {
  using MT = MouseTracking;
  using ME = MouseEncoding;
  // Resets of tracking and encoding act only when they name the value in force: after 1002 is set,
  // resetting 1000 leaves button-event tracking on. In the case with several modes, 25l hides the
  // cursor and the later sequence does not mention 25, so the hide bit remains beside the two new
  // ones.
  const ModeCase table[] = {
      {"cursor keys", "\x1b[?1h", mode::kAppCursorKeys, MT::Off, ME::Default},
      {"cursor keys reset", "\x1b[?1h\x1b[?1l", 0, MT::Off, ME::Default},
      {"hide cursor", "\x1b[?25l", mode::kHideCursor, MT::Off, ME::Default},
      {"show cursor", "\x1b[?25l\x1b[?25h", 0, MT::Off, ME::Default},
      {"bracketed paste", "\x1b[?2004h", mode::kBracketedPaste, MT::Off, ME::Default},
      {"several modes at once", "\x1b[?1;2004;25lX\x1b[?1;2004h", mode::kAppCursorKeys | mode::kBracketedPaste |
                                                                    mode::kHideCursor, MT::Off, ME::Default},
      {"unknown modes are ignored", "\x1b[?7;12;1034;9999h", 0, MT::Off, ME::Default},
      {"mode with a joined value is skipped", "\x1b[?1:1;2004h", mode::kBracketedPaste, MT::Off, ME::Default},
      {"ANSI form does not set private modes", "\x1b[1h\x1b[25l", 0, MT::Off, ME::Default},
      {"X10", "\x1b[?9h", 0, MT::X10, ME::Default},
      {"normal", "\x1b[?1000h", 0, MT::Normal, ME::Default},
      {"button event", "\x1b[?1002h", 0, MT::ButtonEvent, ME::Default},
      {"any event", "\x1b[?1003h", 0, MT::AnyEvent, ME::Default},
      {"newest tracking wins", "\x1b[?1003;1000h", 0, MT::Normal, ME::Default},
      {"reset of the tracking in force", "\x1b[?1002h\x1b[?1002l", 0, MT::Off, ME::Default},
      {"reset of another tracking leaves it", "\x1b[?1002h\x1b[?1000l", 0, MT::ButtonEvent, ME::Default},
      {"X10 reset", "\x1b[?9h\x1b[?9l", 0, MT::Off, ME::Default},
      {"UTF-8 encoding", "\x1b[?1005h", 0, MT::Off, ME::Utf8},
      {"SGR encoding", "\x1b[?1006h", 0, MT::Off, ME::Sgr},
      {"newest encoding wins", "\x1b[?1005;1006h", 0, MT::Off, ME::Sgr},
      {"reset of another encoding leaves it", "\x1b[?1006h\x1b[?1005l", 0, MT::Off, ME::Sgr},
      {"reset of the encoding in force", "\x1b[?1006h\x1b[?1006l", 0, MT::Off, ME::Default},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    Fed f(4, 10, c.input);
    EXPECT_EQ(f.screen().modes, c.modes);
    EXPECT_EQ(f.screen().mouse_tracking, c.tracking);
    EXPECT_EQ(f.screen().mouse_encoding, c.encoding);
  }
}

// Mode 47 only switches grids. Text and cursor of each one wait unchanged until it is shown again.
TEST(AlternateScreen, Mode47KeepsTheAlternateContent) {
  Fed f(3, 10, "main\x1b[?47halt\x1b[?47l");
  EXPECT_FALSE(f.screen().has_mode(mode::kAlternateScreen));
  EXPECT_EQ(f.text(), (std::vector<std::string>{"main", "", ""}));
  // The cursor belongs to each grid: the primary one is where "main" left it.
  EXPECT_EQ(f.cursor(), (CursorPos{0, 4}));

  // Entering a second time must show the old "alt" with the cursor after it, at column 3.
  Fed back(3, 10, "main\x1b[?47halt\x1b[?47l\x1b[?47h");
  EXPECT_TRUE(back.screen().has_mode(mode::kAlternateScreen));
  EXPECT_EQ(back.text(), (std::vector<std::string>{"alt", "", ""}));
  EXPECT_EQ(back.cursor(), (CursorPos{0, 3}));
}

TEST(AlternateScreen, Mode1049StartsWipedAndRestoresTheCursor) {
  // Mode 47 first leaves "alt" on the alternate grid, so the blank rows below show that 1049 wiped
  // it and did not just find it empty.
  Fed f(3, 10, "\x1b[?47halt\x1b[?47l\x1b[2;3H\x1b[1m\x1b[?1049h");
  EXPECT_TRUE(f.screen().has_mode(mode::kAlternateScreen));
  EXPECT_EQ(f.text(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(f.cursor(), (CursorPos{0, 0}));

  // Entering saves position (1, 2) and bold. The cursor and attributes are then changed on the
  // alternate grid, and leaving must bring both back along with the primary text.
  Fed back(3, 10, "main\x1b[2;3H\x1b[1m\x1b[?1049hx\x1b[5;5H\x1b[0m\x1b[?1049l");
  EXPECT_FALSE(back.screen().has_mode(mode::kAlternateScreen));
  EXPECT_EQ(back.text(), (std::vector<std::string>{"main", "", ""}));
  EXPECT_EQ(back.cursor(), (CursorPos{1, 2}));
  EXPECT_EQ(back.screen().attrs, (CellAttrs{{}, {}, CellAttrs::kBold}));
}

TEST(AlternateScreen, ShowCursorAndEnterInOneSequence) {
  // The parameters of the last sequence are applied together: 25 clears the hide bit and 1049
  // enters and wipes "old". The mode bits must therefore equal the alternate-screen bit alone.
  Fed f(3, 10, "\x1b[?25l\x1b[?47hold\x1b[?47l\x1b[?25;1049h");
  EXPECT_EQ(f.screen().modes, mode::kAlternateScreen);
  EXPECT_EQ(f.text(), (std::vector<std::string>{"", "", ""}));
}

// A parameter with a joined value is skipped as a whole, so the screen does not switch and the
// alternate grid is never given rows.
TEST(AlternateScreen, JoinedValueOn1049DoesNothing) {
  Fed f(3, 10, "main\x1b[?1049:1h");
  EXPECT_FALSE(f.screen().has_mode(mode::kAlternateScreen));
  EXPECT_TRUE(f.screen().alternate.rows.empty());
}

TEST(AlternateScreen, PrimaryAndItsScrollbackAreUntouched) {
  // Three lines on two rows push "a" into the history. The four lines on the alternate grid scroll
  // it twice, yet the primary must return with "b" and "c" and still one stored row.
  Fed f(2, 10, "a\r\nb\r\nc\x1b[?1049h\x1b[2J1\r\n2\r\n3\r\n4\x1b[?1049l");
  EXPECT_EQ(f.text(), (std::vector<std::string>{"b", "c"}));
  ASSERT_EQ(f.grid().scrollback.size(), 1u);
  EXPECT_EQ(row_text(f.grid().scrollback[0]), "a");
  EXPECT_TRUE(f.screen().alternate.scrollback.empty());
}

TEST(AlternateScreen, EnteringResetsTheViewOffset) {
  // Nothing scrolls the view back yet; a viewer would set the offset directly.
  Screen screen(GridSize{2, 4}, 10);
  ScreenHandler handler(screen);
  Parser parser;
  // Three line feeds on two rows store "a" and "b", so an offset of 1 is valid when it is set
  // below.
  parser.feed("a\r\nb\r\nc\r\n", handler);
  screen.primary.scroll_offset = 1;
  // This pushes "c" as the third stored row, which moves the offset from 1 to 2.
  parser.feed("d\r\n", handler);  // a row pushed while scrolled back keeps the view on the same lines
  EXPECT_EQ(screen.primary.scroll_offset, 2u);
  parser.feed("\x1b[?47h", handler);
  // The primary grid's own offset is cleared on entry, although the alternate grid is the one now
  // shown.
  EXPECT_EQ(screen.primary.scroll_offset, 0u);
}

}  // namespace
}  // namespace corvane::term
