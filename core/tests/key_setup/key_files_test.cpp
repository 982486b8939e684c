// Key file names and comments of key setup, and the deadlines scaled to the jump chain.
#include "key_setup/key_files.hpp"
#include "key_setup/supervise.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Pins how a host name turns into key file names and a key comment, and how the timeouts grow with
// the hop count. File names use the sanitised, shortened name, while the comment keeps the raw one
// in full. The tests share no state.
TEST(KeySetupKeyFiles, SanitisedNames) {
  struct Case {
    std::string name;
    std::string sanitised;
  };
  const std::string seventy(70, 'a');
  // The cut counts characters, not bytes: 63 b's and one é take 65 bytes and still stay whole.
  const Case cases[] = {
      {"web server/prod", "web_server_prod"},
      {"db-1.example.com", "db-1_example_com"},
      {"", "unnamed_host"},
      {seventy, std::string(64, 'a')},
      {"сервер", "сервер"},
      {"服务器2", "服务器2"},
      {"a'b;c$(x)", "a_b_c__x_"},
      {"x\xff" "y", "x_y"},
      {std::string(63, 'b') + "é" + "zz", std::string(63, 'b') + "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitise_host_name(c.name), c.sanitised) << c.name;
}

TEST(KeySetupKeyFiles, PathsAndComment) {
  auto files = key_files("/home/u/.ssh", "web server/prod");
  EXPECT_EQ(files.private_key, "/home/u/.ssh/corvane_web_server_prod_ed25519");
  EXPECT_EQ(files.public_key, "/home/u/.ssh/corvane_web_server_prod_ed25519.pub");
  EXPECT_EQ(key_comment("web server/prod"), "corvane-web server/prod");
  const std::string seventy(70, 'n');
  EXPECT_EQ(key_comment(seventy), "corvane-" + seventy);
}

TEST(KeySetupTimeouts, ScaleWithTheJumpChain) {
  struct Case {
    std::size_t hops;
    long step;
    long overall;
  };
  // The rows fit a step of 10 + 10 × hops but at least 15, and an overall limit of 30 + 2 × step:
  // 5 hops give 60 and 150, none gives 15 and 60.
  const Case cases[] = {{0, 15, 60}, {1, 20, 70}, {2, 30, 90}, {5, 60, 150}, {10, 110, 250}};
  for (const auto& c : cases) {
    auto t = key_setup_timeouts(c.hops);
    EXPECT_EQ(t.step.count(), c.step) << c.hops;
    EXPECT_EQ(t.overall.count(), c.overall) << c.hops;
  }
}

}  // namespace
}  // namespace corvane
