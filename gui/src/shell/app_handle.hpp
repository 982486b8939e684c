// The application handle: a cheap, copyable reference to the running application,
// usable from any thread (get_window from the UI thread only). Tasks keep a copy to
// reach managed state and emit page events.
#pragma once

#include "shell/window.hpp"

#include "error.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

namespace corvane::rt {
class Runtime;
}

namespace corvane::shell {

namespace detail {
struct AppCore;
// Type-erased store behind manage/try_state (app_handle.cpp).
bool put_state(AppCore& core, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> get_state(const AppCore& core, std::type_index type);
}  // namespace detail

struct UpdaterConfig;

class AppHandle {
 public:
  // Hands a value to the application as managed state, keyed by its type. A second
  // value of a type that is already managed is refused (false) and dropped.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return detail::put_state(*core_, std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  // The managed value of type T, or null when none is managed.
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(detail::get_state(*core_, std::type_index(typeid(T))));
  }

  // Emits a page event to every listener of that name in every page. True when it
  // went out; false when it was dropped: the name holds characters other than letters,
  // digits, "-", "/", ":" and "_", or no page can receive it. The payload's object keys
  // reach the page in their order.
  //
  // The event must have been entered into the page-event registry (EventRegistry):
  // emitting before the registry exists, or an event it does not know, is a programming
  // error of the caller, returned as an error value. The caller stops on it; the
  // application goes on.
  Result<bool> emit(std::string_view event, const nlohmann::ordered_json& payload) const;

  // The window with this label, if the application has one. On the UI thread only (a
  // task hands the work over with call_on_ui); elsewhere it is a fatal stop.
  std::optional<Window> get_window(std::string_view label) const;

  // The shared asynchronous runtime the program handed to the application builder.
  corvane::rt::Runtime& runtime() const;

  // The self-updater's configuration, as registered at start-up (none without the plugin).
  const UpdaterConfig* updater() const;

  // Ends the main loop; run() then returns `code`.
  void exit(int code) const;

  // Ends the main loop like exit(); after its clean-up run() starts the program file
  // again in this process, with the same command line.
  void restart() const;

  // The program file this process was started from (empty when unknown).
  const std::filesystem::path& executable() const;

  // The application's version, from its configuration.
  const std::string& version() const;

  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace corvane::shell
