#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Utf8, ValidityAndLossyConversion) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91"},
      {"caf\xE9", false, "caf\xEF\xBF\xBD"},                       // Latin-1 byte
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"ab\xE2\x82", false, "ab\xEF\xBF\xBD"},                     // cut-off character: one U+FFFD
      {"\xF0\x9F\x94", false, "\xEF\xBF\xBD"},                       // cut-off four-byte character
      {"\xE2\x82x\xF0\x9Fy", false, "\xEF\xBF\xBDx\xEF\xBF\xBDy"},     // cut off inside the text
      {"\xE0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: no valid start
      {"\xF0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong four-byte start
      {"\xF5\xFF\xFE", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // never lead bytes
      {"\xC3\xA9\xC3", false, "\xC3\xA9\xEF\xBF\xBD"},                // whole character, then a cut-off one
      // The example of the Unicode standard: F1 80 80, E1 80 and C2 are one U+FFFD each,
      // as is every lone continuation byte.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       false,
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace corvane::platform
