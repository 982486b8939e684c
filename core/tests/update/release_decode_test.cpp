// The feed's answer: an object whose one tag_name is a string; everything else ignored.
#include <gtest/gtest.h>

#include <string>

#include "update/update.hpp"

namespace corvane {
namespace {

TEST(DecodeReleaseTest, TakesTheTagAndIgnoresTheRest) {
  // The nested tag_name members, 5 under assets and null under author, have the wrong type but do
  // not matter: the top-level one alone is read.
  auto r = decode_release(R"({"id": 7, "assets": [{"tag_name": 5}], "draft": false, "tag_name": "v1.2.0",
                              "author": {"tag_name": null, "x": [[[]]]}, "body": "notes"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->tag_name, "v1.2.0");
  EXPECT_EQ(decode_release(R"({"tag_name":"\u0076\u0031"})")->tag_name, "v1");
}

TEST(DecodeReleaseTest, RefusesWhatIsNotOneStringTag) {
  // Two tag_name members are refused even when their values agree, and so are text after the
  // object, a missing closing brace and a byte that is not valid UTF-8.
  const char* bodies[] = {
      "",
      "<html>rate limited</html>",
      R"("v1.2.0")",
      R"(["v1.2.0"])",
      "{}",
      R"({"name": "v1.2.0"})",
      R"({"tag_name": null})",
      R"({"tag_name": 120})",
      R"({"tag_name": true})",
      R"({"tag_name": ["v1.2.0"]})",
      R"({"tag_name": {"v": 1}})",
      R"({"tag_name": "v1.2.0", "tag_name": "v1.2.0"})",
      R"({"tag_name": "v1.2.0", "tag_name": null})",
      R"({"tag_name": "v1.2.0"} trailing)",
      R"({"tag_name": "v1.2.0")",
      "{\"tag_name\": \"v1.\xff\"}",
  };
  for (const char* body : bodies) EXPECT_FALSE(decode_release(body).ok()) << body;
  EXPECT_EQ(decode_release(R"({"tag_name":"a","tag_name":"b"})").error().message(), "duplicate field `tag_name`");
}

TEST(DecodeReleaseTest, DeepNestingCostsNoStack) {
  // Nests 200000 arrays in an ignored member; a skipper that recursed once per level could run out
  // of stack before reaching the end.
  std::string body = R"({"tag_name": "v2.0.0", "x": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto r = decode_release(body);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->tag_name, "v2.0.0");
}

}  // namespace
}  // namespace corvane
