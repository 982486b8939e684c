// Placing characters: wrap at the right margin, two-column and combining characters.
#include <gtest/gtest.h>

#include "char_width.hpp"
#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

TEST(Printing, WrapsAfterTheLastColumn) {
  Fed five(3, 5, "abcde");
  EXPECT_EQ(five.cursor(), (CursorPos{0, 5}));
  EXPECT_FALSE(five.grid().rows[0].wrapped);

  Fed six(3, 5, "abcdef");
  EXPECT_EQ(six.text(), (std::vector<std::string>{"abcde", "f", ""}));
  EXPECT_EQ(six.cursor(), (CursorPos{1, 1}));
  EXPECT_TRUE(six.grid().rows[0].wrapped);

  Fed crlf(3, 5, "abcde\r\nf");
  EXPECT_EQ(crlf.text(), (std::vector<std::string>{"abcde", "f", ""}));
  EXPECT_FALSE(crlf.grid().rows[0].wrapped);
}

TEST(Printing, WrapOnTheLastRowScrollsAndKeepsTheWrapMark) {
  Fed f(2, 3, "abcdefg");
  EXPECT_EQ(f.text(), (std::vector<std::string>{"def", "g"}));
  EXPECT_TRUE(f.grid().rows[0].wrapped);
  ASSERT_EQ(f.grid().scrollback.size(), 1u);
  EXPECT_EQ(row_text(f.grid().scrollback[0]), "abc");
  EXPECT_TRUE(f.grid().scrollback[0].wrapped);
}

TEST(Printing, WrapOnTheLastRowBelowTheRegionOverwritesThatRow) {
  // The line feed cannot leave the last row outside the region: the row is not marked.
  Fed f(5, 5, "\x1b[2;3r\x1b[5;1Habcdef");
  EXPECT_EQ(f.row(4), "fbcde");
  EXPECT_FALSE(f.grid().rows[4].wrapped);
  EXPECT_EQ(f.cursor(), (CursorPos{4, 1}));
}

TEST(Printing, WideCharacterThatDoesNotFitMovesToTheNextRow) {
  // Column 79 empty: the row left behind is not marked as running on.
  Fed empty_last(3, 80, "\x1b[1;80H\xe4\xb8\xad");
  EXPECT_EQ(empty_last.row(1), "\xe4\xb8\xad");
  EXPECT_TRUE(empty_last.cell(1, 0).wide());
  EXPECT_TRUE(empty_last.cell(1, 1).continuation());
  EXPECT_EQ(empty_last.cursor(), (CursorPos{1, 2}));
  EXPECT_FALSE(empty_last.grid().rows[0].wrapped);

  // Column 79 holding text: it is.
  Fed full_last(3, 80, "\x1b[1;80Hx\x1b[1;80H\xe4\xb8\xad");
  EXPECT_TRUE(full_last.grid().rows[0].wrapped);
  EXPECT_EQ(full_last.row(1), "\xe4\xb8\xad");
}

TEST(Printing, WideCharacterTakesTwoCellsAndEndsAtTheMargin) {
  Fed f(2, 4, "a\xe4\xb8\xad" "b");
  EXPECT_EQ(f.row(0), "a\xe4\xb8\xad" "b");
  EXPECT_TRUE(f.cell(0, 1).wide());
  EXPECT_TRUE(f.cell(0, 2).continuation());
  EXPECT_EQ(f.cell(0, 2).attrs, CellAttrs{});
  EXPECT_EQ(f.cursor(), (CursorPos{0, 4}));
}

TEST(Printing, OverwritingHalfOfAWideCharacter) {
  // Over the first half: the second half becomes a plain space.
  Fed first(1, 6, "\xe4\xb8\xad\rX");
  EXPECT_EQ(first.row(0), "X");
  EXPECT_EQ(first.cell(0, 1).code_points(), U" ");
  EXPECT_FALSE(first.cell(0, 1).continuation());

  // Over the second half: the first half is emptied and takes the current attributes.
  Fed over_second(1, 6, "\xe4\xb8\xad\r\x1b[C\x1b[31mx");
  EXPECT_TRUE(over_second.cell(0, 0).empty());
  EXPECT_EQ(over_second.cell(0, 0).attrs.fg, CellColor::indexed(1));
  EXPECT_FALSE(over_second.cell(0, 0).wide());
  EXPECT_EQ(over_second.row(0), " x");
}

TEST(Printing, WideCharacterOverTheFirstHalfOfAnotherShiftedByOne) {
  // A wide character written at column 1 over wide characters at 0-1 and 2-3.
  Fed f(1, 6, "\xe4\xb8\xad\xe6\x96\x87\r\x1b[C\xe5\xad\x97");
  EXPECT_TRUE(f.cell(0, 0).empty());
  EXPECT_TRUE(f.cell(0, 1).wide());
  EXPECT_TRUE(f.cell(0, 2).continuation());
  EXPECT_TRUE(f.cell(0, 3).empty());
  EXPECT_EQ(f.cursor(), (CursorPos{0, 3}));
}

TEST(Printing, WideCharacterWiderThanTheGridIsDropped) {
  Fed f(2, 1, "\xe4\xb8\xad" "a");
  EXPECT_EQ(f.text(), (std::vector<std::string>{"a", ""}));
}

TEST(Printing, CombiningCharacters) {
  const std::string acute = "\xcc\x81";  // U+0301
  Fed after_letter(2, 5, "e" + acute);
  EXPECT_EQ(after_letter.cell(0, 0).code_points(), U"e\u0301");
  EXPECT_EQ(after_letter.cursor(), (CursorPos{0, 1}));

  Fed after_wrap(2, 5, "abcdef\r" + acute);
  EXPECT_EQ(after_wrap.cell(0, 4).code_points(), U"e\u0301");
  EXPECT_EQ(after_wrap.cell(1, 0).code_points(), U"f");

  Fed no_wrap(2, 5, "abcde\r\n" + acute);
  EXPECT_EQ(no_wrap.text(), (std::vector<std::string>{"abcde", ""}));
  EXPECT_EQ(no_wrap.cell(0, 4).code_points(), U"e");

  Fed on_row0(2, 5, acute);
  EXPECT_EQ(on_row0.text(), (std::vector<std::string>{"", ""}));

  Fed empty_left(2, 5, "\x1b[1;3H" + acute);
  EXPECT_EQ(empty_left.cell(0, 1).code_points(), U" \u0301");

  Fed on_wide(2, 5, "\xe4\xb8\xad" + acute);
  EXPECT_EQ(on_wide.cell(0, 0).code_points(), U"\u4e2d\u0301");
  EXPECT_TRUE(on_wide.cell(0, 1).continuation());

  Fed after_last(2, 5, "abcde" + acute);
  EXPECT_EQ(after_last.cell(0, 4).code_points(), U"e\u0301");
  EXPECT_EQ(after_last.cursor(), (CursorPos{0, 5}));
}

TEST(Printing, WideCharacterEdgesAtTheMargin) {
  const std::string wide = "\xe4\xb8\xad", other = "\xe6\x96\x87";
  // A combining mark at column 0 joins a wide character that ended the wrapped row above.
  Fed joins(2, 4, "ab" + wide + "c\r\xcc\x81");
  EXPECT_TRUE(joins.grid().rows[0].wrapped);
  EXPECT_EQ(joins.cell(0, 2).code_points(), U"\u4e2d\u0301");
  EXPECT_TRUE(joins.cell(0, 3).continuation());
  EXPECT_EQ(joins.cell(1, 0).code_points(), U"c");

  // A wide character written one column left of another that ends the row empties
  // that one's second half, the last cell, and so the row no longer runs on.
  Fed cut(2, 5, "abc" + other + "d\x1b[1;3H\x1b[32m" + wide);
  EXPECT_EQ(cut.row(0), "ab" + wide);
  EXPECT_TRUE(cut.cell(0, 4).empty());
  EXPECT_EQ(cut.cell(0, 4).attrs.fg, CellColor::indexed(2));
  EXPECT_FALSE(cut.grid().rows[0].wrapped);
  EXPECT_EQ(cut.cursor(), (CursorPos{0, 4}));

  // The same one column further left keeps the run-on mark: the emptied cell is not the last.
  Fed kept(2, 7, "abcd" + other + "ef\x1b[1;4H" + wide);
  EXPECT_TRUE(kept.grid().rows[0].wrapped);
  EXPECT_TRUE(kept.cell(0, 5).empty());
  EXPECT_EQ(kept.row(0), "abc" + wide + " e");
}

TEST(Printing, ColumnsTakenByEastAsianWidthWithAmbiguousNarrow) {
  struct Width {
    const char* name;
    char32_t cp;
    std::string utf8;
    int width;
  };
  const Width table[] = {
      {"ASCII letter", U'a', "a", 1},
      {"no-break space", U'\u00a0', "\xc2\xa0", 1},
      {"ambiguous plus-minus", U'\u00b1', "\xc2\xb1", 1},
      {"ambiguous Greek alpha", U'\u03b1', "\xce\xb1", 1},
      {"ambiguous box drawing", U'\u2500', "\xe2\x94\x80", 1},
      {"ambiguous circled digit", U'\u2460', "\xe2\x91\xa0", 1},
      {"CJK ideograph", U'\u4e2d', "\xe4\xb8\xad", 2},
      {"ideographic space", U'\u3000', "\xe3\x80\x80", 2},
      {"fullwidth letter", U'\uff21', "\xef\xbc\xa1", 2},
      {"Hangul syllable", U'\uac00', "\xea\xb0\x80", 2},
      {"emoji presented as such", U'\U0001F600', "\xf0\x9f\x98\x80", 2},
      {"combining acute", U'\u0301', "\xcc\x81", 0},
      {"zero-width joiner", U'\u200d', "\xe2\x80\x8d", 0},
      {"variation selector", U'\ufe0f', "\xef\xb8\x8f", 0},
  };
  for (const auto& w : table) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(char_width(w.cp), w.width);
    // After "x" at column 0 the cursor moves on by the character's columns.
    Fed f(1, 10, "x" + w.utf8);
    EXPECT_EQ(f.cursor().col, 1 + w.width);
  }
  EXPECT_EQ(char_width(U'\t'), 0);
  EXPECT_EQ(char_width(U'\u0085'), 0);
}

TEST(Printing, CellHoldsAtMostSixCodePoints) {
  Fed f(1, 5, "a\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86");
  EXPECT_EQ(f.cell(0, 0).code_points(), U"a\u0301\u0302\u0303\u0304\u0305");
}

TEST(Printing, CellKeepsFullCodePointsInEverySlot) {
  // The largest code points in all six places of one cell.
  Fed f(1, 3, "\xf4\x8f\xbf\xbf\xf3\xa0\x84\x80\xf3\xa0\x84\x81\xf3\xa0\x84\x82\xf3\xa0\x84\x83"
              "\xf3\xa0\x84\x84");
  // U+10FFFF has width 1 here, the variation selectors U+E0100.. width 0.
  EXPECT_EQ(f.cell(0, 0).code_points(), U"\U0010FFFF\U000E0100\U000E0101\U000E0102\U000E0103\U000E0104");
}

TEST(Printing, AttributesGoWithEachCharacter) {
  Fed f(1, 6, "a\x1b[1;32mb\x1b[0m" "c");
  EXPECT_EQ(f.cell(0, 0).attrs, CellAttrs{});
  EXPECT_EQ(f.cell(0, 1).attrs, (CellAttrs{CellColor::indexed(2), {}, CellAttrs::kBold}));
  EXPECT_EQ(f.cell(0, 2).attrs, CellAttrs{});
}

TEST(Printing, ErrorsAndIgnoredCodePoints) {
  struct Row {
    const char* name;
    std::string input;
    std::string text;
    std::uint64_t errors;
  };
  const Row table[] = {
      {"C1 code point counts and takes no cell", "a\xc2\x85" "b", "ab", 1},
      {"malformed UTF-8 prints a replacement character", "a\xff" "b", "a\xef\xbf\xbd" "b", 1},
      {"replacement character itself counts", "\xef\xbf\xbd", "\xef\xbf\xbd", 1},
      {"DEL takes no cell and does not count", "a\x7f" "b", "ab", 0},
      {"no-break space is printed", "a\xc2\xa0" "b", "a\xc2\xa0" "b", 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Fed f(1, 10, row.input);
    EXPECT_EQ(f.row(0), row.text);
    EXPECT_EQ(f.screen().errors, row.errors);
  }
}

}  // namespace
}  // namespace corvane::term
