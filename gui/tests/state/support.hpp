// Test support: a GuiState with its real channels, and a recording page emitter.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_access.hpp"
#include "event/channel.hpp"
#include "state.hpp"

namespace corvane::gui::testing {

// Every page event emitted, in order: its name and its payload as written (compact JSON).
class Recorder {
 public:
  bool emit(std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload.dump());
    return deliver_;
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  void set_delivery(bool ok) { deliver_ = ok; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  bool deliver_ = true;
};

// A GuiState as the set-up hook builds it, with the far ends of its channels.
struct Fixture {
  Fixture() : Fixture(make_gui_state()) {}
  explicit Fixture(NewGuiState made)
      : state(std::move(made.state)), events(std::move(made.events)) {}

  AppAccess app() {
    auto s = state;
    auto r = recorder;
    return AppAccess([s] { return s; }, [r](std::string_view name, const Json& payload) { return r->emit(name, payload); });
  }

  std::shared_ptr<GuiState> state;
  EventReceiver events;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

inline Host make_host(std::string name) {
  Host h;
  h.name = std::move(name);
  h.hostname = "127.0.0.1";
  h.user = "me";
  return h;
}

}  // namespace corvane::gui::testing
