// Calling a command through the dispatcher and collecting its one answer, for the
// command tests: a private settings folder and home, and the state tests' GuiState
// fixture with its recording page emitter.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "answer.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui::testing {

inline Answer ok_null() { return {true, "null"}; }
inline Answer failed(const std::string& message) { return {false, Json{{"message", message}}.dump()}; }

class CommandTest : public ::testing::Test {
 protected:
  support::TempDir config;
  support::ScopedHome home;
  rt::Runtime runtime{4};
  Fixture fx;

  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

  std::filesystem::path settings_file(const std::string& name) const { return config / "corvane" / name; }

  // Calls the command as the page does; the future holds its answer.
  std::future<Answer> start(std::string_view command, Json args) {
    auto [reply, future] = answer_responder();
    CommandContext context{fx.app(), runtime.executor(), nullptr, nullptr};
    EXPECT_TRUE(dispatch(context, command, std::move(args), reply)) << command;
    return std::move(future);
  }

  // Calls the command and waits (at most a minute) for its answer.
  Answer call(std::string_view command, Json args = Json::object()) {
    auto future = start(command, std::move(args));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from the command within 60 s";
      return {false, "<no answer>"};
    }
    return future.get();
  }

  // Page events of one name, payloads as compact JSON, in emission order.
  std::vector<std::string> events_named(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& [n, payload] : fx.recorder->events()) {
      if (n == name) out.push_back(payload);
    }
    return out;
  }
};

}  // namespace corvane::gui::testing
