/*
 * Pins the exact results of line-ending repair and of the client's default settings, including the
 * wording that durations get in messages.
 */
#include "ssh/client_config.hpp"
#include "ssh/session.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(RejoinLines, Cases) {
  // Just the \r directly before a \n goes: "a\r\r\n" keeps one \r, and "a\rb" keeps its own.
  // Non-empty text without a final \n gains one, while empty text stays empty.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"word\n", "word\n"},
      {"word", "word\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\nb", "a\nb\n"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"end\r", "end\r\n"},
      {"a\rb", "a\rb\n"},
      {"a\r\r\n", "a\r\n"},
      {"\n", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejoin_lines(c.in), c.out) << c.in;
}

TEST(ClientConfig, DefaultsAndDeadlineTexts) {
  auto cfg = build_client_config();
  EXPECT_EQ(cfg->keepalive_interval, 15s);
  EXPECT_EQ(cfg->keepalive_max, 3u);
  EXPECT_EQ(format_duration(cfg->connect_timeout), "10 s");
  EXPECT_EQ(format_duration(cfg->command_timeout), "30 s");
  EXPECT_EQ(format_duration(250ms), "0.25 s");
  EXPECT_NE(build_client_config(), cfg);  // a new object per call
}

}  // namespace
}  // namespace corvane
