/*
 * Checks how JSON sent by the page is parsed and turned into typed values. parse_page_json yields
 * a Json that also remembers repeated members, which duplicate_member reports and which
 * read_string_map and RecordReader refuse. The scalar and list readers give either a value or an
 * error whose exact wording is part of what is tested. Json::parse leaves no marks about repeats,
 * so it serves where only the conversion of a value matters.
 */
#include <gtest/gtest.h>

#include <optional>

#include "json_read.hpp"

namespace corvane::gui {
namespace {

// The first value wins whatever its type: "a" stays 1 although an object follows it. Repeats are
// remembered per object, so the outer one reports "a" and the one under "b" reports "x", even
// though "x" comes three times. Asking a value that is not an object, here the number 1, gives
// nullopt.
TEST(ParsePageJsonTest, MarksRepeatedMembersAndKeepsTheFirstValue) {
  auto parsed = parse_page_json(R"({"a":1,"b":{"x":1,"x":2,"x":3},"a":{"deep":[1]}})");
  ASSERT_TRUE(parsed.ok());
  const Json& v = *parsed;
  EXPECT_EQ(v["a"], 1);
  EXPECT_EQ(duplicate_member(v), "a");
  EXPECT_EQ(v["b"]["x"], 1);
  EXPECT_EQ(duplicate_member(v["b"]), "x");
  EXPECT_EQ(duplicate_member(v["b"]["x"]), std::nullopt);
}

// The page may send a member named like the mark, with any value: it never passes for
// the mark, never hides a real repeat, and every reader answers it with a value.
TEST(ParsePageJsonTest, AMemberNamedLikeTheMarkIsAnOrdinaryMember) {
  struct Case {
    const char* json;
    std::optional<std::string> repeated;
    const char* map_answer;
  };
  // In the last entry both names repeat, and "a" is reported because its second occurrence comes
  // first. The entries with a repeat also show that it outranks a wrong type: the 5 is no string,
  // yet the answer is the duplicate field.
  const Case cases[] = {
      {R"({"\u0000duplicate": 5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"\u0000duplicate": "name"})", std::nullopt, "ok"},
      {R"({"\u0000duplicate": {"x": [1]}})", std::nullopt, "invalid type: map, expected a string"},
      {R"({"\u0000duplicate": "k", "a": "1", "a": "2"})", "a", "duplicate field `a`"},
      {R"({"a": "1", "a": "2", "\u0000duplicate": 5})", "a", "duplicate field `a`"},
      {R"({"a": "1", "\u0000duplicate": 5, "a": "2", "\u0000duplicate": 6})", "a", "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parse_page_json(c.json);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(duplicate_member(*parsed), c.repeated);
    auto map = read_string_map(*parsed);
    EXPECT_EQ(map ? std::string("ok") : map.error().message(), c.map_answer);
    // The same text as the plain parser reads it (no marks at all).
    auto plain = read_string_map(Json::parse(c.json));
    // Compared only where nothing repeats, because the plain parser loses the repeat and could not
    // complain about it. Without a repeat both parsers must lead to the same answer.
    if (!c.repeated) EXPECT_EQ(plain ? std::string("ok") : plain.error().message(), c.map_answer);
    // Opening fails for a repeat but not for a missing or unlisted member: the first three cases
    // have no "a" and hold a name outside the list, and still open.
    auto record = RecordReader::open(*parsed, "struct X", {"a"});
    EXPECT_EQ(record.ok(), !c.repeated);
  }
}

// "z" stands before "a" so that a parser sorting its keys would fail the comparison. Broken text
// must come back as a failed result, not as an exception.
TEST(ParsePageJsonTest, KeepsKeyOrderAndRefusesBrokenText) {
  auto parsed = parse_page_json(R"({"z":1,"a":[true,null,"s",1.5,-2]})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->dump(), R"({"z":1,"a":[true,null,"s",1.5,-2]})");
  EXPECT_FALSE(parse_page_json(R"({"a":)").ok());
  EXPECT_FALSE(parse_page_json("").ok());
}

TEST(ScalarReadersTest, AcceptOnlyWholeNumbersInRange) {
  struct Case {
    const char* json;
    bool u16_ok;
    const char* u16_complaint;
  };
  // Whole numbers out of range are refused as a wrong value, never wrapped: 65536 would otherwise
  // become 0. A fraction is refused as a wrong type instead, while 80.0 counts as the whole number
  // 80.
  const Case cases[] = {
      {"0", true, ""},
      {"65535", true, ""},
      {"80.0", true, ""},
      {"65536", false, "invalid value: integer `65536`, expected u16"},
      {"70000", false, "invalid value: integer `70000`, expected u16"},
      {"-1", false, "invalid value: integer `-1`, expected u16"},
      {"80.5", false, "invalid type: floating point `80.5`, expected u16"},
      {"\"80\"", false, "invalid type: string \"80\", expected u16"},
      {"null", false, "invalid type: null, expected u16"},
      {"[80]", false, "invalid type: sequence, expected u16"},
  };
  for (const auto& c : cases) {
    auto r = read_u16(Json::parse(c.json));
    EXPECT_EQ(r.ok(), c.u16_ok) << c.json;
    if (!r.ok()) EXPECT_EQ(r.error().message(), c.u16_complaint) << c.json;
  }
  // This is 2^64 - 1, which fits neither a signed 64-bit integer nor a double exactly, so it must
  // stay unsigned all the way through.
  EXPECT_EQ(*read_u64(Json::parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_FALSE(read_u64(Json::parse("-5")).ok());
}

// Numbers written as floats: whole ones convert while they are in range. 2^64 is the
// first value past u64; as a double it equals the rounded u64 maximum, so it must be
// refused rather than converted.
TEST(ScalarReadersTest, WholeFloatsAtTheEdgesOfTheRange) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> u64;
  };
  // Doubles just below 2^64 are 2048 apart, so the largest one is 2^64 - 2048, and it must convert
  // exactly. An integer literal too big for 64 bits is parsed as a float and so meets the same
  // check as 1e20.
  const Case cases[] = {
      {"0.0", 0},
      {"18446744073709549568.0", 18446744073709549568ull},  // the largest double below 2^64
      {"18446744073709551616", std::nullopt},               // 2^64, read as a float
      {"18446744073709551616.0", std::nullopt},
      {"1e20", std::nullopt},
      {"-1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_u64(Json::parse(c.json));
    ASSERT_EQ(r.ok(), c.u64.has_value()) << c.json;
    if (r.ok()) {
      EXPECT_EQ(*r, *c.u64) << c.json;
    } else {
      // Only the start is compared, which leaves open how the number itself is written out.
      EXPECT_TRUE(r.error().message().starts_with("invalid value: floating point")) << r.error().message();
    }
  }
  EXPECT_EQ(*read_u16(Json::parse("65535.0")), 65535);
  // Values built in code keep non-negative integers as signed ones.
  EXPECT_EQ(*read_u16(Json(std::int64_t{80})), 80);
  EXPECT_EQ(*read_u64(Json(std::int64_t{7})), 7u);
  // A signed value must be checked against the target's range as well, with the same wording as
  // for parsed text.
  EXPECT_EQ(read_u16(Json(std::int64_t{65536})).error().message(), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read_u8(Json(std::int64_t{-1})).error().message(), "invalid value: integer `-1`, expected u8");
  // The complaint keeps the float kind but drops the empty fraction, so 65536.0 is shown as
  // `65536`.
  EXPECT_EQ(read_u16(Json::parse("65536.0")).error().message(), "invalid value: floating point `65536`, expected u16");
}

TEST(ScalarReadersTest, BytesListsAndMaps) {
  EXPECT_EQ(*read_bytes(Json::parse("[0,1,255]")), (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(read_bytes(Json::parse("[256]")).error().message(), "invalid value: integer `256`, expected u8");
  // The parser has already turned the escape into a real carriage return, and the complaint
  // repeats that character as it is, without escaping it again.
  EXPECT_EQ(read_bytes(Json::parse("\"ls\\r\"")).error().message(), "invalid type: string \"ls\r\", expected a sequence");
  EXPECT_TRUE(read_bytes(Json::parse("[]"))->empty());

  auto map = read_string_map(Json::parse(R"({"svc":"nginx","n":"2"})"));
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->at("svc"), "nginx");
  // A number is not turned into text for a string map; one wrong value fails the whole map.
  EXPECT_EQ(read_string_map(Json::parse(R"({"n":2})")).error().message(), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_string_list(Json::parse(R"({})")).error().message(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace corvane::gui
