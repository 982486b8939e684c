/*
 * Turns a JSON payload into one JavaScript call and evaluates it in each window that has a view,
 * parking a big payload once for all of them.
 */
#include "shell/page_call.hpp"

#include "shell/app_core.hpp"

#include <utility>

namespace corvane::shell::detail {

std::string page_call_script(ParkedPayloads& parked, std::string_view head, std::string_view parked_head,
                             std::string payload, unsigned readers) {
  std::string script;
  // A payload of exactly 65536 bytes still goes inline; one of 65537 is parked.
  if (payload.size() > ParkedPayloads::kMaxInlineBytes) {
    script = parked_head;
    script += std::to_string(parked.park(std::move(payload), readers));
  } else {
    script = std::move(payload);
    script.insert(0, head);
  }
  script += ')';
  return script;
}

void call_pages(AppCore& core, std::string_view head, std::string_view parked_head, std::string payload) {
  unsigned views = 0;
  // The count must match the loop below: a parked payload is let go only after that many fetches.
  for (auto& w : core.windows) views += w.view ? 1 : 0;
  if (views == 0) return;
  const std::string script = page_call_script(core.parked, head, parked_head, std::move(payload), views);
  for (auto& w : core.windows) {
    if (w.view) {
      webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace corvane::shell::detail
