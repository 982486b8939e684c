/*
 * Copies the event names out in order, while a set of views on the same names stops the process at
 * the first repeat.
 */
#include "page_event_names.hpp"

#include "shell/fatal.hpp"

#include <fmt/format.h>

#include <set>

namespace corvane::gui {

std::vector<std::string> page_event_names(std::span<const EventEntry> events) {
  std::vector<std::string> names;
  std::set<std::string_view> seen;
  for (const auto& entry : events) {
    if (!seen.insert(entry.name).second) shell::fatal_stop(fmt::format("page event `{}` is added twice", entry.name));
    names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace corvane::gui
