// OSC strings: window title and icon name.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace corvane::term {
namespace {

using testing::Fed;

// Both strings are checked in each case, so a sequence meant for one also shows that the other was
// left alone.
struct TitleCase {
  const char* name;
  std::string input;
  std::string title, icon;
};

TEST(Titles, Table) {
  // Number 0 sets both strings, so a case that begins with this can tell an ignored sequence,
  // which leaves "old", from one that sets an empty value.
  const std::string old = "\x1b]0;old\x07";
  const TitleCase table[] = {
      {"title", "\x1b]2;hello\x07", "hello", ""},
      {"icon name", "\x1b]1;icon\x07", "", "icon"},
      {"both", "\x1b]0;xy\x07", "xy", "xy"},
      {"ended by ST", "\x1b]2;st\x1b\\", "st", ""},
      {"value cut at the first separator", "\x1b]2;ab;cd\x07", "ab", ""},
      {"no value changes nothing", old + "\x1b]2\x07", "old", "old"},
      {"empty value sets an empty title", old + "\x1b]2;\x07", "", "old"},
      {"UTF-8 value", "\x1b]2;caf\xc3\xa9 \xe4\xb8\xad\x07", "caf\xc3\xa9 \xe4\xb8\xad", ""},
      {"invalid UTF-8 keeps the old title", old + "\x1b]2;bad\xff\x07", "old", "old"},
      {"surrogate keeps the old title", old + "\x1b]2;\xed\xa0\x80\x07", "old", "old"},
      {"cut UTF-8 keeps the old title", old + "\x1b]2;\xe4\xb8\x07", "old", "old"},
      {"longer first parameter is ignored", old + "\x1b]02;x\x07", "old", "old"},
      {"other numbers are ignored", old + "\x1b]3;x\x07\x1b]52;c;eA==\x07", "old", "old"},
      {"title at the length limit is cut", "\x1b]2;" + std::string(1500, 't') + "\x07", std::string(1022, 't'), ""},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    Fed f(2, 10, c.input);
    EXPECT_EQ(f.screen().title, c.title);
    EXPECT_EQ(f.screen().icon_name, c.icon);
    // Even the malformed values count no error, and no part of a string may reach the grid.
    EXPECT_EQ(f.screen().errors, 0u);
    EXPECT_EQ(f.text(), (std::vector<std::string>{"", ""}));
  }
}

TEST(Titles, TitleCutAcrossCalls) {
  TerminalScreen model(2, 10, 0);
  model.process("\x1b]2;par");
  // The string has no end yet, so the title must not show the part received so far.
  EXPECT_EQ(model.screen().title, "");
  // The two bytes of the terminator are split here as well, so the escape state has to survive the
  // call.
  model.process("ts\x1b");
  model.process("\\");
  EXPECT_EQ(model.screen().title, "parts");
}

}  // namespace
}  // namespace corvane::term
