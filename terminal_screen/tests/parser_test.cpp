// The parser's events for complete, cut and malformed input, and its limits.
#include "parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::term {
namespace {

// Writes each event as one line; consecutive printed code points share a line.
class Recorder final : public ParserHandler {
 public:
  // Expected event lists are compared with this one line by line. Only the last entry may still
  // grow, because print and put append to it.
  std::vector<std::string> events;

  // Printable ASCII stands for itself and other code points become hex of at least four digits.
  // U+007F gives <007F> and U+1F600 gives <1F600>, so DEL and C1 code points stay visible in a
  // failure message.
  void print(char32_t cp) override {
    std::string text;
    if (cp >= 0x20 && cp < 0x7f) {
      text = static_cast<char>(cp);
    } else {
      // Eight hex digits at most for a 32-bit value, two brackets and the terminator need 11
      // bytes, so 16 are enough.
      char buf[16];
      std::snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(cp));
      text = buf;
    }
    // Joining onto the last line makes the result independent of how many calls delivered the
    // text. Another event closes the run: "ab\r\ncd" gives two print lines with two exec lines
    // between them.
    if (!events.empty() && events.back().starts_with("print ")) {
      events.back() += text;
    } else {
      events.push_back("print " + text);
    }
  }
  void execute(std::uint8_t control) override { events.push_back("exec " + hex(control)); }
  void esc_dispatch(const SequenceInfo& seq) override {
    events.push_back("esc " + std::string(seq.intermediates) + "|" + static_cast<char>(seq.final) + flag(seq));
  }
  // The bars stay even when a field is empty, so "csi ||m" has neither intermediates nor
  // parameters, while "csi ?|25;1049|h" has both.
  void csi_dispatch(const SequenceParams& params, const SequenceInfo& seq) override {
    events.push_back("csi " + std::string(seq.intermediates) + "|" + list(params) + "|" +
                     static_cast<char>(seq.final) + flag(seq));
  }
  // Brackets around each part tell an empty value from a missing one: "2;" gives "osc [2] []" but
  // "2" gives "osc [2]". The mark for a truncated string comes last.
  void osc_dispatch(const OscParams& params, bool truncated) override {
    std::string line = "osc";
    for (std::size_t i = 0; i < params.size(); ++i) line += " [" + std::string(params[i]) + "]";
    if (truncated) line += " !";
    events.push_back(line);
  }
  void hook(const SequenceParams& params, const SequenceInfo& seq) override {
    events.push_back("hook " + std::string(seq.intermediates) + "|" + list(params) + "|" +
                     static_cast<char>(seq.final));
  }
  // Bytes join as printed text does, so a string fed one byte at a time still records a single put
  // line until another event comes between.
  void put(std::uint8_t byte) override {
    if (!events.empty() && events.back().starts_with("put ")) {
      events.back() += static_cast<char>(byte);
    } else {
      events.push_back(std::string("put ") + static_cast<char>(byte));
    }
  }
  void unhook() override { events.push_back("unhook"); }

 private:
  static std::string hex(std::uint8_t b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
  }
  static std::string flag(const SequenceInfo& seq) { return seq.truncated ? " !" : ""; }
  // Semicolons separate parameters and colons the values joined inside one, so "38:2::10:20:30;1"
  // reads back as 38:2:0:10:20:30;1 with the empty place shown as 0.
  static std::string list(const SequenceParams& params) {
    std::string out;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i) out += ';';
      bool first = true;
      for (auto v : params[i]) {
        if (!first) out += ':';
        out += std::to_string(v);
        first = false;
      }
    }
    return out;
  }
};

// A new parser for each call keeps one case from affecting the next.
std::vector<std::string> parse_whole(std::string_view input) {
  Parser parser;
  Recorder rec;
  parser.feed(input, rec);
  return rec.events;
}

// One parser receives all the bytes. Each view points at the loop variable, which is gone when the
// next byte comes, so the parser has to keep its own copy of whatever it still needs.
std::vector<std::string> parse_bytewise(std::string_view input) {
  Parser parser;
  Recorder rec;
  for (char c : input) parser.feed(std::string_view(&c, 1), rec);
  return rec.events;
}

// The input is built from a literal in most cases, and such a string stops at the first NUL. A
// case with a NUL byte would need an explicit length.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> events;
};

// A count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Some literals are split, as in "\x7f" "2H", because a hex escape takes in every hex digit after
// it. The value limit counts across both separators: 40 times "7;" and a last 1 make 41 values, of
// which 32 are kept and the event is marked. In malformed UTF-8, a cut but valid beginning such as
// E2 82 gives one U+FFFD, while E0 80 AF gives three because 80 cannot follow E0.
std::vector<Case> cases() {
  return {
      {"text and controls", "ab\r\ncd\x07", {"print ab", "exec 0d", "exec 0a", "print cd", "exec 07"}},
      {"DEL in ground is printed", "\x7f", {"print <007F>"}},
      {"cursor position", "\x1b[12;3H", {"csi |12;3|H"}},
      {"no parameters", "\x1b[m", {"csi ||m"}},
      {"empty parameters are 0", "\x1b[;5;m", {"csi |0;5;0|m"}},
      {"joined values", "\x1b[38:2::10:20:30;1m", {"csi |38:2:0:10:20:30;1|m"}},
      {"leading colon", "\x1b[:5m", {"csi |0:5|m"}},
      {"private marker is the first intermediate", "\x1b[?25;1049h", {"csi ?|25;1049|h"}},
      {"intermediate after parameters", "\x1b[2 q", {"csi  |2|q"}},
      {"more than two intermediates", "\x1b[1!\"#p", {"csi !\"|1|p !"}},
      {"overflowing value stays at 65535", "\x1b[99999999;70000m", {"csi |65535;65535|m"}},
      {"at most 32 values", "\x1b[" + repeat("7;", 40) + "1m", {"csi |" + repeat("7;", 31) + "7|m !"}},
      {"32 values across joined parameters", "\x1b[" + repeat("1:", 35) + "2m",
       {"csi |" + repeat("1:", 31) + "1|m !"}},
      {"marker after a parameter ignores the sequence", "\x1b[1?hX", {"print X"}},
      {"controls inside a sequence are executed", "\x1b[1\n2H", {"exec 0a", "csi |12|H"}},
      {"DEL inside a sequence is ignored", "\x1b[1\x7f" "2H", {"csi |12|H"}},
      {"CAN cancels a sequence", "\x1b[12\x18x", {"exec 18", "print x"}},
      {"SUB cancels an escape", "\x1b\x1ax", {"exec 1a", "print x"}},
      {"ESC restarts a sequence", "\x1b[12\x1b[3A", {"csi |3|A"}},
      {"ESC sequences", "\x1b" "7\x1b(0\x1b#8", {"esc |7", "esc (|0", "esc #|8"}},
      {"controls inside an ESC sequence are executed", "\x1b\n\x7f(\r0", {"exec 0a", "exec 0d", "esc (|0"}},
      {"private marker and intermediate", "\x1b[?1$p", {"csi ?$|1|p"}},
      {"high bytes inside a CSI are ignored", "\x1b[1\xc3\xa9;2H", {"csi |1;2|H"}},
      {"OSC ended by BEL", "\x1b]0;title\x07", {"osc [0] [title]"}},
      {"OSC ended by ST", "\x1b]2;ab;cd\x1b\\", {"osc [2] [ab] [cd]", "esc |\\"}},
      {"OSC without separator", "\x1b]2\x07", {"osc [2]"}},
      {"OSC with empty value", "\x1b]2;\x07", {"osc [2] []"}},
      {"OSC keeps UTF-8 bytes", "\x1b]2;h\xc3\xa9\x07", {"osc [2] [h\xc3\xa9]"}},
      {"OSC ignores controls", "\x1b]2;a\x01" "b\x07", {"osc [2] [ab]"}},
      {"OSC cut by another sequence", "\x1b]2;x\x1b[A", {"osc [2] [x]", "csi ||A"}},
      {"OSC at most 16 parameters", "\x1b]" + repeat("p;", 20) + "\x07",
       {"osc" + repeat(" [p]", 15) + " [p] !"}},
      {"OSC at most 1024 bytes", "\x1b]2;" + std::string(1100, 'x') + "\x07",
       {"osc [2] [" + std::string(1022, 'x') + "] !"}},
      {"CAN ends an OSC string like any exit", "\x1b]2;x\x18y", {"osc [2] [x]", "exec 18", "print y"}},
      {"CAN ends a DCS string", "\x1bPqab\x18", {"hook ||q", "put ab", "unhook", "exec 18"}},
      {"DCS hook, put and unhook", "\x1bP1;2|data\x1b\\", {"hook |1;2||", "put data", "unhook", "esc |\\"}},
      {"SOS, PM and APC strings are skipped", "\x1b_apc\x07more\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\z",
       {"esc |\\", "esc |\\", "esc |\\", "print z"}},
      {"UTF-8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {"print <00E9><20AC><1F600>"}},
      {"C1 code point in UTF-8 is printed", "\xc2\x9b", {"print <009B>"}},
      {"stray continuation byte", "a\x80" "b", {"print a<FFFD>b"}},
      {"invalid lead bytes", "\xc0\xc1\xf5\xff", {"print <FFFD><FFFD><FFFD><FFFD>"}},
      {"sequence broken by ASCII", "\xc3(", {"print <FFFD>("}},
      {"sequence broken by a control", "\xe2\x82\n", {"print <FFFD>", "exec 0a"}},
      {"sequence broken by ESC", "\xf0\x9f\x98\x1b[A", {"print <FFFD>", "csi ||A"}},
      {"overlong form", "\xe0\x80\xaf", {"print <FFFD><FFFD><FFFD>"}},
      {"surrogate", "\xed\xa0\x80", {"print <FFFD><FFFD><FFFD>"}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {"print <FFFD><FFFD><FFFD><FFFD>"}},
      {"largest code point", "\xf4\x8f\xbf\xbf", {"print <10FFFF>"}},
  };
}

// Expectations that do not abort are used here, so one failing case does not hide the others, and
// the trace names the case.
TEST(Parser, DeliversEventsForWholeAndCutInput) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_whole(c.input), c.events);
    // State survives between calls: the same events when fed one byte at a time.
    EXPECT_EQ(parse_bytewise(c.input), c.events);
  }
}

TEST(Parser, OscLimitCountsSeparators) {
  // 1024 bytes of data in all: the separator takes one, the value the rest.
  const auto events = parse_whole("\x1b]2;" + std::string(2000, 'y') + "\x07");
  // The size is asserted first because reading the first event of an empty list would be
  // undefined.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "osc [2] [" + std::string(1022, 'y') + "] !");
}

// Later sequences carry less than earlier ones, so leftovers would show: "csi ||m" follows one
// with a marker and two values, and "osc [1]" follows one with three parts.
TEST(Parser, StartsFreshAfterEachSequence) {
  // Parameters, intermediates and OSC parts of one sequence never leak into the next.
  EXPECT_EQ(parse_whole("\x1b[?1;2h\x1b[m\x1b]2;a;b\x07\x1b]1\x07\x1b(B\x1b" "7"),
            (std::vector<std::string>{"csi ?|1;2|h", "csi ||m", "osc [2] [a] [b]", "osc [1]", "esc (|B", "esc |7"}));
}

}  // namespace
}  // namespace corvane::term
