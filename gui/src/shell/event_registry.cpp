/*
 * Maps each registered event name to the name the page listens for. Adding takes the lock
 * exclusively, while lookups share it.
 */
#include "shell/event_registry.hpp"

#include <mutex>

namespace corvane::shell {

void EventRegistry::add(std::string name, std::optional<std::string> plugin) {
  std::unique_lock lock(mutex_);
  // Registering a name again replaces its plugin.
  entries_.insert_or_assign(std::move(name), std::move(plugin));
}

std::optional<std::string> EventRegistry::page_name(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  // Event `changed` of plugin `store` becomes "plugin:store:changed".
  if (it->second) return "plugin:" + *it->second + ":" + std::string(name);
  return std::string(name);
}

std::size_t EventRegistry::size() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Explicit ASCII ranges keep the result independent of the locale; bytes of non-ASCII letters
    // fail.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace corvane::shell
