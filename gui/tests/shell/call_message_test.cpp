// The shell's reading of a page call's text: bounded nesting, repeated keys, lone
// surrogates, and the complaints the page gets for a text it cannot use.
#include "shell/call_message.hpp"
#include "shell/page_json.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace corvane::shell {
namespace {

using Json = nlohmann::ordered_json;

// Each inner container adds a level of its own: nested(2, "{}") gives [[{}]], three levels deep.
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// {"a":{"a":... `depth` objects deep, never closed.
std::string objects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  return out;
}

// The limit counts arrays and objects together. With the 128 of the complaint, 127 arrays around
// an object just pass, while 128 arrays around an empty object make 129 levels and are refused.
TEST(PageJson, NestingIsBoundedWithoutRecursion) {
  EXPECT_TRUE(parse_page_json(nested(kMaxPageJsonDepth)).ok());
  EXPECT_TRUE(parse_page_json(nested(kMaxPageJsonDepth - 1, R"({"a":1})")).ok());
  // The last two texts are never closed, so the depth complaint has to come while reading, before
  // the missing end is noticed. One stack frame for each of 200000 levels could exhaust the stack.
  for (const auto& text : {nested(kMaxPageJsonDepth + 1), nested(kMaxPageJsonDepth, "{}"), nested(100000),
                           std::string(100000, '['), objects(200000)}) {
    auto parsed = parse_page_json(text);
    ASSERT_FALSE(parsed.ok()) << text.size();
    EXPECT_EQ(parsed.error().message(), "nested deeper than 128 levels");
  }
}

TEST(PageJson, RepeatedMembersAreMarkedAndTheFirstValueKept) {
  // The key "a" is repeated in the outer object, with a second value of another type, and both "x"
  // and "y" in the inner one. The mark names "x" there, the first key found repeated.
  auto parsed = parse_page_json(R"({"a":1,"b":[{"x":1,"x":2,"y":0,"y":1}],"a":{"deep":[1]}})");
  ASSERT_TRUE(parsed.ok());
  const Json& v = *parsed;
  EXPECT_EQ(v["a"], 1);
  EXPECT_EQ(repeated_key_mark(v), "a");
  EXPECT_EQ(v["b"][0]["x"], 1);
  EXPECT_EQ(repeated_key_mark(v["b"][0]), "x");
  // Unlike repeated_key_mark, which is asked about one object, first_repeated_key searches
  // downwards: given the array, it finds the mark on the object inside.
  EXPECT_EQ(first_repeated_key(v["b"]), "x");
  EXPECT_EQ(first_repeated_key(*parse_page_json(R"({"a":[1,{"b":{"c":2}}]})")), std::nullopt);
  // The page cannot forge the mark: a member of that name is an ordinary member.
  for (const char* forged : {R"({"\u0000duplicate":"a"})", R"({"a":[{"\u0000duplicate":5}]})"}) {
    auto parsed = parse_page_json(forged);
    ASSERT_TRUE(parsed.ok()) << forged;
    EXPECT_EQ(first_repeated_key(*parsed), std::nullopt) << forged;
  }
}

// The function works on the JSON text before parsing and swaps one six-character escape for
// another. A high half followed by another high half, or a low half before a high one, makes no
// pair, so each is replaced. An escaped backslash before "ud800" is no surrogate escape, and an
// escaped quote does not end the string. Keys are treated like values.
TEST(PageJson, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {R"(["\ud800"])", R"(["\uFFFD"])"},
      {R"(["\uDBFF\uDBFF"])", R"(["\uFFFD\uFFFD"])"},
      {R"(["\udc00\ud800"])", R"(["\uFFFD\uFFFD"])"},
      {R"(["\ud800\u0041"])", R"(["\uFFFD\u0041"])"},
      {R"(["\ud83d\ude00", "\u00e9"])", R"(["\ud83d\ude00", "\u00e9"])"},
      {R"(["\\ud800", "\"\ud800"])", R"(["\\ud800", "\"\uFFFD"])"},
      {R"({"\ud800":1})", R"({"\uFFFD":1})"},
      {R"(["\ud80"])", R"(["\ud80"])"},  // not an escape of four digits: left for the parser
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogates(c.text), c.out) << c.text;
  auto parsed = parse_page_json(R"({"s":"a\ud800b"})");
  ASSERT_TRUE(parsed.ok());
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  // The three bytes are U+FFFD in UTF-8.
  EXPECT_EQ((*parsed)["s"], "a\xEF\xBF\xBD" "b");
}

TEST(CallMessage, NameAndArguments) {
  auto call = read_call_message(R"({"cmd":"terminal_write","args":{"sessionId":1,"data":[1]}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "terminal_write");
  EXPECT_EQ(call->args.dump(), R"({"sessionId":1,"data":[1]})");
  // Absent and null arguments both become an empty object, so a command can look up members
  // without first checking the type.
  for (const char* text : {R"({"cmd":"list_hosts"})", R"({"cmd":"list_hosts","args":null})"}) {
    auto bare = read_call_message(text);
    ASSERT_TRUE(bare.ok()) << text;
    EXPECT_EQ(bare->args, Json::object()) << text;
    EXPECT_EQ(bare->id, std::nullopt) << text;
  }
  // Zero is a valid id, which is why a call without one gives nullopt and not 0. The middle value
  // is 2^52 + 1.
  for (auto id : {std::uint64_t{0}, std::uint64_t{4503599627370497}, kMaxCallId}) {
    auto numbered = read_call_message(fmt::format(R"({{"cmd":"list_hosts","id":{}}})", id));
    ASSERT_TRUE(numbered.ok()) << id;
    EXPECT_EQ(numbered->id, id);
  }
}

// The parser keeps the first of two equal keys, but a call that repeats `cmd`, `args` or `id` is
// refused instead of running on one of them. The depth limit covers the arguments too. The id
// 9007199254740993 is 2^53 + 1, which a double cannot hold: read as one it would round to 2^53 and
// wrongly pass the range check.
TEST(CallMessage, TextsItCannotUseAreRefusedWithTheReason) {
  struct Case {
    std::string text;
    const char* complaint;
  } cases[] = {
      {R"({"cmd":"list_hosts","cmd":"reload_hosts"})", "malformed call: key `cmd` given twice"},
      {R"({"cmd":"list_hosts","args":{},"args":{"a":1}})", "malformed call: key `args` given twice"},
      {R"({"args":{}})", "malformed call: no command name"},
      {R"({"cmd":5})", "malformed call: no command name"},
      {R"(["list_hosts"])", "malformed call: not a JSON object"},
      {fmt::format(R"({{"cmd":"list_hosts","args":{{"a":{}}}}})", nested(30000)),
       "malformed call: nested deeper than 128 levels"},
      {std::string(100000, '['), "malformed call: nested deeper than 128 levels"},
      {R"({"cmd":"list_hosts","id":-1})", "malformed call: `id` must be a whole number from 0 to 2^53"},
      {R"({"cmd":"list_hosts","id":1.5})", "malformed call: `id` must be a whole number from 0 to 2^53"},
      {R"({"cmd":"list_hosts","id":"1"})", "malformed call: `id` must be a whole number from 0 to 2^53"},
      {R"({"cmd":"list_hosts","id":9007199254740993})", "malformed call: `id` must be a whole number from 0 to 2^53"},
      {R"({"cmd":"list_hosts","id":1,"id":2})", "malformed call: key `id` given twice"},
  };
  for (const auto& c : cases) {
    auto call = read_call_message(c.text);
    ASSERT_FALSE(call.ok()) << c.text.substr(0, 80);
    EXPECT_EQ(call.error().message(), c.complaint) << c.text.substr(0, 80);
  }
  // The rest of this complaint is the JSON library's own wording, so only the prefix is compared.
  auto broken = read_call_message(R"({"cmd":)");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("malformed call: invalid JSON: ")) << broken.error().message();
}

}  // namespace
}  // namespace corvane::shell
