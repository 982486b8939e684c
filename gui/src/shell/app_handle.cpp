/*
 * Gives the program's threads access to the shared AppCore: managed state by type, page events,
 * windows, and the end or restart of the main loop. A mutex guards the state map, while windows,
 * views and the loop are used on the UI thread, reached by posted tasks that hold the core weakly
 * and do nothing once it is gone. emit() needs an EventRegistry managed beforehand, because it
 * looks up the page's name for the event there.
 */
#include "shell/app_handle.hpp"

#include "shell/app_core.hpp"
#include "shell/event_registry.hpp"
#include "shell/fatal.hpp"
#include "shell/page_call.hpp"

#include <fmt/format.h>

namespace corvane::shell {

namespace detail {

bool put_state(AppCore& core, std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core.state_mutex);
  // emplace leaves an existing entry untouched, so the first value of a type stays.
  return core.states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> get_state(const AppCore& core, std::type_index type) {
  auto& c = const_cast<AppCore&>(core);
  std::lock_guard lock(c.state_mutex);
  auto it = c.states.find(type);
  // The copied pointer keeps the value alive for the caller after the lock is released.
  return it == c.states.end() ? nullptr : it->second;
}

}  // namespace detail

Result<bool> AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  auto registry = try_state<EventRegistry>();
  if (!registry) return Error(fmt::format("page event `{}` emitted before the page events were registered", event));
  auto name = registry->page_name(event);
  if (!name) return Error(fmt::format("page event `{}` is not registered", event));
  if (!is_valid_event_name(*name)) return false;
  if (!core_->running.load()) return false;

  // The payload goes into the script as a JSON literal: JSON text is a JavaScript expression.
  std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string quoted_name = nlohmann::ordered_json(*name).dump();
  // A text of exactly kMaxInlineBytes still goes inline.
  if (text.size() > detail::ParkedPayloads::kMaxInlineBytes) {
    // A big payload is parked for the page to fetch, by a task of its own: events emitted
    // after it go into a new batch, posted after it.
    detail::post_to_ui([weak = std::weak_ptr<detail::AppCore>(core_), quoted_name, text = std::move(text)]() mutable {
      if (auto core = weak.lock())
        detail::call_pages(*core, "", "window.__CORVANE__&&window.__CORVANE__.__emitParked(" + quoted_name + ',',
                           std::move(text));
    });
    return true;
  }
  // Event name "a/b" with payload {"n":1} ends as __emit("a/b",{"n":1}). The && guard makes the
  // script do nothing in a page that has no __CORVANE__ object.
  std::string script = "window.__CORVANE__&&window.__CORVANE__.__emit(";
  script += quoted_name;
  script += ',';
  script += text;
  script += ')';
  // Events in a row go to the page as one script (see PageEventBatch).
  core_->page_events.add(std::move(script), [this](detail::PageEventBatch::Take take) {
    return detail::post_to_ui([weak = std::weak_ptr<detail::AppCore>(core_), take = std::move(take)] {
      auto core = weak.lock();
      if (!core) return;
      // Taken once, before the loop, so that every view gets the same batch.
      const std::string batch = take();
      for (auto& w : core->windows) {
        // The view is null until create_view() has filled the window, and again after the window
        // is destroyed.
        if (w.view) {
          webkit_web_view_evaluate_javascript(w.view, batch.data(), static_cast<gssize>(batch.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
      }
    });
  });
  return true;
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!detail::on_ui_thread()) fatal_stop("get_window called off the UI thread");
  // run() sets `running` before it calls the set-up hook, so the hook can already get its windows.
  if (!core_->running.load()) return std::nullopt;
  if (core_->find_window(label) == nullptr) return std::nullopt;
  return Window(core_, std::string(label));
}


corvane::rt::Runtime& AppHandle::runtime() const {
  if (!core_->runtime) fatal_stop("the application has no asynchronous runtime");
  return *core_->runtime;
}

const UpdaterConfig* AppHandle::updater() const { return core_->updater ? &*core_->updater : nullptr; }

void AppHandle::restart() const {
  // Set before the quit is posted, because run() reads the flag once the loop has ended.
  core_->restart = true;
  exit(0);
}

const std::filesystem::path& AppHandle::executable() const { return core_->executable; }

const std::string& AppHandle::version() const { return core_->context.config.version; }

void AppHandle::exit(int code) const {
  core_->exit_code = code;
  detail::post_to_ui([weak = std::weak_ptr<detail::AppCore>(core_)] {
    // run() resets `loop` to null after its clean-up, so a late task has nothing to quit.
    if (auto c = weak.lock(); c && c->loop) g_main_loop_quit(c->loop);
  });
}

}  // namespace corvane::shell
