// The set-up hook and the code that makes the main window visible.
#pragma once

#include "shell/app.hpp"

#include <string>
#include <vector>

namespace corvane::gui {

// Runs once on the UI thread after the main window was created (hidden): registers the
// page events, starts the fallback that shows the window, loads the host cache and hands
// the application state to the shell. Never fails.
void setup_hook(shell::AppHandle app, std::vector<std::string> event_names);

// The page-load hook: when a page has finished loading, shows its window (if hidden) and
// gives it the focus.
void show_main_window(const shell::PageLoad& load, shell::AppHandle app);

// Three seconds after set-up, shows the main window if it is still hidden (without focus).
void show_main_window_fallback(shell::AppHandle app);

}  // namespace corvane::gui
