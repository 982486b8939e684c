// ESC c: back to the state at creation, keeping title, icon name and counters.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

TEST(Reset, StartsOverButKeepsTitleIconAndCounters) {
  Fed f(4, 10,
        "\x1b]2;t\x07\x1b]1;i\x07\x07\x1bg\x01"          // title, icon, bell, visual bell, error
        "a\r\nb\r\nc\r\nd\r\ne\r\n"                       // scrollback
        "\x1b[1;31m\x1b[2;3r\x1b[?6h\x1b=\x1b[?1;25l"     // attributes, region, modes
        "\x1b[?1002;1006h\x1b[?2004h\x1b[?1049hzz"        // mouse, paste, alternate
        "\x1b" "c");
  const Screen& s = f.screen();
  EXPECT_EQ(s.title, "t");
  EXPECT_EQ(s.icon_name, "i");
  EXPECT_EQ(s.audible_bells, 1u);
  EXPECT_EQ(s.visual_bells, 1u);
  EXPECT_EQ(s.errors, 1u);

  EXPECT_EQ(s.modes, 0);
  EXPECT_EQ(s.mouse_tracking, MouseTracking::Off);
  EXPECT_EQ(s.mouse_encoding, MouseEncoding::Default);
  EXPECT_EQ(s.attrs, CellAttrs{});
  EXPECT_EQ(s.saved_attrs, CellAttrs{});
  EXPECT_TRUE(s.primary.scrollback.empty());
  EXPECT_EQ(s.primary.scrollback_limit, 1000u);
  EXPECT_EQ(s.primary.size, (GridSize{4, 10}));
  EXPECT_TRUE(s.alternate.rows.empty());
  EXPECT_EQ(s.primary.cursor, (CursorPos{0, 0}));
  EXPECT_EQ(s.primary.scroll_top, 0);
  EXPECT_EQ(s.primary.scroll_bottom, 3);
  EXPECT_FALSE(s.primary.origin_mode);
  EXPECT_EQ(f.text(), (std::vector<std::string>{"", "", "", ""}));
}

}  // namespace
}  // namespace corvane::term
