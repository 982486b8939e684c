// Page -> native calls: the script message handler "corvane" with reply. The page posts
// the JSON text {"cmd": name, "args": {...}}; the answer is the JSON text of
// {"ok": true, "value": v} or {"ok": false, "error": e}. Plugin operations ("plugin:<plugin>|<op>") are answered by
// the shell when the page permissions allow them; every other name goes to the program's
// command handler.
#pragma once

#include <webkit2/webkit2.h>

namespace corvane::shell::detail {

struct AppCore;

inline constexpr const char* kMessageHandler = "corvane";

void install_ipc(AppCore& core, WebKitUserContentManager* manager);

}  // namespace corvane::shell::detail
