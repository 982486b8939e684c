// Page -> native calls: the script message handler "corvane" with reply. The page posts
// the JSON text {"cmd": name, "args": {...}, "id": n}; the message's reply is null once
// the call is taken, and the answer {"ok": true, "value": v} or {"ok": false, "error": e}
// follows as the script __CORVANE__.__answer(n, answer). A call the shell cannot take
// gets that answer as JSON text in the message's reply instead. Plugin operations
// ("plugin:<plugin>|<op>") are answered by the shell when the page permissions allow
// them; every other name goes to the program's command handler.
#pragma once

#include <webkit2/webkit2.h>

namespace corvane::shell::detail {

struct AppCore;

inline constexpr const char* kMessageHandler = "corvane";

void install_ipc(AppCore& core, WebKitUserContentManager* manager);

}  // namespace corvane::shell::detail
