// The page-event registry: which event names the application may emit, and whether an
// event belongs to a plugin (then it goes to the page as "plugin:<plugin>:<name>").
// Filled once at start-up, read by every emission; guarded by a reader-writer lock.
// Managed as application state (AppHandle::manage / try_state).
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace corvane::shell {

class EventRegistry {
 public:
  // Enters an event; `plugin` is empty for the application's own events.
  void add(std::string name, std::optional<std::string> plugin = std::nullopt);
  // The name under which the event goes to the page, or none when it is not registered.
  std::optional<std::string> page_name(std::string_view name) const;
  std::size_t size() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> entries_;
};

// Whether a page-event name holds only letters, digits, "-", "/", ":" and "_" (and is not empty).
bool is_valid_event_name(std::string_view name);

}  // namespace corvane::shell
