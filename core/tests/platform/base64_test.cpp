#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

TEST(Base64, RoundTrip) {
  for (std::string s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"),
                        std::string("fooba"), std::string("foobar"), std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(*base64_decode(base64_encode(s)), s) << s;
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fooba"), "Zm9vYmE=");
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
}

// Both readings take whole padded base64 only; line breaks are the one difference.
TEST(Base64, DecodesStrictlyAndSkipsLineBreaksOnlyWhenAsked) {
  struct Case {
    const char* text;
    const char* refused;  // nullptr: refused
    const char* skipped;  // nullptr: refused
  } cases[] = {
      {"", "", ""},
      {"YQ==", "a", "a"},
      {"YWI=", "ab", "ab"},
      {"YWJj", "abc", "abc"},
      {"Zm9v\r\nYmE=", nullptr, "fooba"},
      {"YWJ\n", nullptr, nullptr},  // three characters once the line feed is left out
      {"YW J", nullptr, nullptr},
      {"YQ=", nullptr, nullptr},
      {"Y===", nullptr, nullptr},
      {"=YWJ", nullptr, nullptr},
      {"Zm=v", nullptr, nullptr},
      {"YQ==YWJj", nullptr, nullptr},  // padding only at the end
      {"YW*j", nullptr, nullptr},
      {"Zm9v!A==", nullptr, nullptr},
      {"YW-_", nullptr, nullptr},  // the URL-safe alphabet is another encoding
  };
  for (const auto& c : cases) {
    auto refused = base64_decode(c.text);
    auto skipped = base64_decode(c.text, Base64LineBreaks::skipped);
    EXPECT_EQ(refused.ok(), c.refused != nullptr) << c.text;
    EXPECT_EQ(skipped.ok(), c.skipped != nullptr) << c.text;
    if (refused.ok() && c.refused) EXPECT_EQ(*refused, c.refused) << c.text;
    if (skipped.ok() && c.skipped) EXPECT_EQ(*skipped, c.skipped) << c.text;
  }
}

}  // namespace
}  // namespace corvane::platform
