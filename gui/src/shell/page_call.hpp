// Calls of the page's delivery functions (answers, events) with a JSON payload, as
// scripts handed to every page; a big payload is parked for the page to fetch (see
// ParkedPayloads).
#pragma once

#include "shell/parked_payloads.hpp"

#include <string>
#include <string_view>

namespace corvane::shell::detail {

struct AppCore;

// The script of one call: `head` payload ")" (the JSON text is a JavaScript expression as
// it stands), or, for a payload over ParkedPayloads::kMaxInlineBytes, `parked_head`
// number ")" with the payload parked for `readers` fetches.
std::string page_call_script(ParkedPayloads& parked, std::string_view head, std::string_view parked_head,
                             std::string payload, unsigned readers);

// UI thread: the call's script, evaluated in every page.
void call_pages(AppCore& core, std::string_view head, std::string_view parked_head, std::string payload);

}  // namespace corvane::shell::detail
