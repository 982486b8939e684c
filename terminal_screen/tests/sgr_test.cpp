// Graphic rendition: styles, basic, bright, 256 and direct colours, in separate
// and joined form, and extended colours that cannot be completed.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

// Styles are bits joined with |, and a plain 0 in the table means that no style is left.
constexpr auto B = CellAttrs::kBold, I = CellAttrs::kItalic, U = CellAttrs::kUnderline, V = CellAttrs::kInverse;
CellColor idx(std::uint8_t i) { return CellColor::indexed(i); }

// The attributes are the whole expected result, not just the change, so whatever a case leaves
// alone from the start must be listed again.
struct SgrCase {
  const char* name;
  std::string params;  // between CSI and m
  CellAttrs attrs;     // starting from fg 1, bg 2, bold (see below)
};

TEST(Sgr, Table) {
  // Starting from non-default colours and bold tells "left alone" from "reset". The base below
  // must describe this same state, since the cases that change nothing expect it.
  const std::string start = "\x1b[31;42;1m";  // fg 1, bg 2, bold
  const CellAttrs base{idx(1), idx(2), B};
  // An empty {} colour is the default one. Basic codes count from 30 and 40, so 37 gives index 7,
  // while bright ones start at index 8, so 107 gives 15. In "3;38;5;300;4" italic is set, 300 is
  // out of range and ends the sequence, and 4 is not reached, which leaves bold and italic.
  const SgrCase table[] = {
      {"no parameter resets", "", {}},
      {"0 resets", "0", {}},
      {"missing parameter is 0", ";4", {{}, {}, U}},
      {"styles", "3;4;7", {idx(1), idx(2), B | I | U | V}},
      {"clearing styles", "3;4;7;22;23;24;27", {idx(1), idx(2), 0}},
      {"basic colours", "37;40", {idx(7), idx(0), B}},
      {"bright colours", "90;107", {idx(8), idx(15), B}},
      {"default colours", "39;49", {{}, {}, B}},
      {"256 colours separate", "38;5;200;48;5;17", {idx(200), idx(17), B}},
      {"direct colours separate", "38;2;10;20;30;48;2;0;0;255",
       {CellColor::rgb(10, 20, 30), CellColor::rgb(0, 0, 255), B}},
      {"parameter after an extended colour is handled", "38;5;3;4", {idx(3), idx(2), B | U}},
      {"256 colours joined", "38:5:200;48:5:17", {idx(200), idx(17), B}},
      {"direct colour joined", "38:2:10:20:30", {CellColor::rgb(10, 20, 30), idx(2), B}},
      {"six-value joined form is ignored and the next parameter still handled", "38:2::10:20:30;4",
       {idx(1), idx(2), B | U}},
      {"other joined parameters are ignored", "1:2;4:3;38:2:5;9", {idx(1), idx(2), B}},
      {"index above 255 leaves the colour", "38;5;300", base},
      {"failing colour ends the sequence, earlier changes stay", "3;38;5;300;4", {idx(1), idx(2), B | I}},
      {"missing selector", "38", base},
      {"missing index", "4;48;5", {idx(1), idx(2), B | U}},
      {"missing blue", "38;2;1;2", base},
      {"unknown selector", "38;7;1;4", base},
      {"joined value after 38 fails", "38;5:1;4", base},
      {"joined index above 255 ends the sequence", "38:5:256;4", base},
      {"joined component above 255 ends the sequence", "48:2:1:2:999;4", base},
      {"unknown values are ignored", "2;5;8;9;53;60", base},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The start and the case are separate sequences, so a failing colour in the case cannot undo
    // the start. The x then shows that printed cells take the same attributes.
    Fed f(1, 4, start + "\x1b[" + c.params + "mx");
    EXPECT_EQ(describe(f.screen().attrs), describe(c.attrs));
    EXPECT_EQ(f.cell(0, 0).attrs, c.attrs);
  }
}

TEST(Sgr, SameStyleFromAnyStartingPoint) {
  // The rendition of "CSI 1 ; 38 ; 5 ; 300 ; 4 m" from defaults: bold, no underline.
  Fed f(1, 4, "\x1b[1;38;5;300;4m");
  // Without the start sequence both colours are still the defaults, so the rejected index must not
  // have set a foreground.
  EXPECT_EQ(f.screen().attrs, (CellAttrs{{}, {}, B}));
}

}  // namespace
}  // namespace corvane::term
