// The model's state does not depend on how its input is cut into pieces.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

// Everything observable of a screen, as text.
std::string snapshot(const Screen& s) {
  std::string out;
  // Both grids go through this one formatter, and the name in front keeps a difference in one from
  // being mistaken for the other.
  auto grid = [&](const Grid& g, const char* name) {
    out += std::string(name) + " cursor " + testing::cursor_str(g.cursor) + " saved " +
           testing::cursor_str(g.saved_cursor) + " region " + std::to_string(g.scroll_top) + "-" +
           std::to_string(g.scroll_bottom) + (g.origin_mode ? " origin" : "") + "\n";
    // The text alone is not enough: row_text gives "X" for a row whose next cell holds a space.
    // Writing the info and attributes of each cell brings out such differences.
    auto row = [&](const Row& r) {
      out += row_text(r) + (r.wrapped ? " +wrap" : "") + "\n";
      for (const Cell& c : r.cells) out += std::to_string(c.info) + " " + describe(c.attrs) + "|";
      out += "\n";
    };
    // The divider separates scrollback from visible rows, so a row kept on the wrong side changes
    // the snapshot.
    for (const Row& r : g.scrollback) row(r);
    out += "--\n";
    for (const Row& r : g.rows) row(r);
  };
  grid(s.primary, "primary");
  grid(s.alternate, "alternate");
  out += "attrs " + describe(s.attrs) + " saved " + describe(s.saved_attrs) + " modes " + std::to_string(s.modes) +
         " mouse " + std::to_string(static_cast<int>(s.mouse_tracking)) + "/" +
         std::to_string(static_cast<int>(s.mouse_encoding)) + " title " + s.title + " icon " + s.icon_name +
         " bells " + std::to_string(s.audible_bells) + "/" + std::to_string(s.visual_bells) + " errors " +
         std::to_string(s.errors);
  return out;
}

TEST(Pieces, EveryCutGivesTheSameScreen) {
  // Multi-byte characters, broken UTF-8, and CSI, OSC and DCS sequences are mixed so that cuts
  // fall inside each kind. Text longer than 12 columns also puts cuts around a wrap.
  const std::string input =
      "\x1b]0;t\xc3\xa9tle\x07plain \x1b[1;38;5;200mcol\x1b[38:2:1:2:3mour\x1b[m\r\n"
      "wide \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 emoji \xf0\x9f\x98\x80 bad \xe2\x82 \xff\r\n"
      "\x1b[2;4r\x1b[4;1H\nscrolled\x1bM\x1b[2L\x1b[M\x1b[3@\x1b[2P\x1b[4X\x1b[1K\x1b[r"
      "\x1b" "7\x1b[?1049h\x1b[?25;1002;1006;2004h alt \x1b[3;3H\x1b[J\x1b[?1049l\x1b" "8"
      "\x1bP1$qdata\x1b\\\x1b_apc\x1b\\\x07\x1bg\x01long line that wraps around the edge of the grid\r\n";
  TerminalScreen whole(5, 12, 3);
  whole.process(input);
  testing::expect_sound(whole);
  const std::string expected = snapshot(whole.screen());
  // Cuts run from 1 to size - 1, so neither piece is empty, and each starts from a new model. The
  // assertion stops at the first bad cut instead of printing two long snapshots for each one.
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    TerminalScreen pieces(5, 12, 3);
    pieces.process(std::string_view(input).substr(0, cut));
    pieces.process(std::string_view(input).substr(cut));
    ASSERT_EQ(snapshot(pieces.screen()), expected) << "cut at byte " << cut;
  }
  // Two pieces interrupt the input once. Single bytes make state survive many calls within the
  // same sequence.
  TerminalScreen bytes(5, 12, 3);
  for (char c : input) bytes.process(std::string_view(&c, 1));
  EXPECT_EQ(snapshot(bytes.screen()), expected);
}

}  // namespace
}  // namespace corvane::term
