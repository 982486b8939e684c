// The page events as start-up adds them to the catalogue: in catalogue order, each name
// once.
#pragma once

#include "events.hpp"

#include <span>
#include <string>
#include <vector>

namespace corvane::gui {

// The names of `events` in their order. A name that occurs twice is a fatal stop
// (standard error, exit code 101) naming that event; start-up meets it before any
// window exists.
std::vector<std::string> page_event_names(std::span<const EventEntry> events);

}  // namespace corvane::gui
