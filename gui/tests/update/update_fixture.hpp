// Shared by the update tests: a private settings folder, a runtime, and a way to run
// one command and take its answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "answer.hpp"
#include "dispatch.hpp"
#include "json_read.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui::testing {

// The release feed of this test process, publishing v99.0.0 (newer than any build of
// ours): started on first use and named in CORVANE_RELEASE_API, which the process's
// first check reads. Count its requests with feed_server().count("feed").
inline support::HttpsServer& feed_server() {
  static support::HttpsServer* server = [] {
    auto* s = new support::HttpsServer(R"({"feed": {"status": 200, "body": "{\"tag_name\": \"v99.0.0\"}"}})");
    ::setenv("CORVANE_RELEASE_API", s->base("feed").c_str(), 1);
    return s;
  }();
  return *server;
}


class UpdateFixture : public ::testing::Test {
 protected:
  support::TempDir config;
  rt::Runtime runtime{2};
  Fixture fx;

  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

  std::filesystem::path config_file() const { return config / "corvane" / "config.toml"; }
  void write_config(const std::string& text) { support::write_text(config_file(), text); }
  std::string read_config() const { return support::read_text(config_file()); }

  CommandContext context(std::shared_ptr<const shell::AppHandle> shell = nullptr) {
    return CommandContext{fx.app(), runtime.executor(), nullptr, std::move(shell)};
  }

  Answer run(std::string_view command, const std::string& args = "{}",
             std::shared_ptr<const shell::AppHandle> shell = nullptr) {
    auto [reply, answer] = answer_responder();
    auto parsed = parse_page_json(args);
    EXPECT_TRUE(parsed.ok()) << args;
    EXPECT_TRUE(dispatch(context(std::move(shell)), command, *parsed, reply)) << command;
    return answer.get();
  }
};

}  // namespace corvane::gui::testing
