/*
 * Wraps a command's result as JSON wire text and delivers it once. The Reply methods build the
 * text and hand it to ReplyState::answer, which posts it to the UI thread for the page or, for a
 * call without an id, keeps it until take_answer_without_id collects it.
 */
#include "shell/reply.hpp"

#include "shell/app_core.hpp"
#include "shell/page_call.hpp"
#include "shell/reply_state.hpp"

#include <utility>

namespace corvane::shell {

namespace detail {

// A null value with ok true gives {"ok":true,"value":null}. The replace handler turns invalid
// UTF-8 into U+FFFD where dump would otherwise throw.
std::string reply_wire(bool ok, const nlohmann::ordered_json& value) {
  // Written around the value's own text: wrapping the value in a wire object would copy
  // it whole, which for a big answer (a folder of 200,000 entries) is most of its cost.
  std::string wire = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  wire.insert(0, ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)");
  wire += '}';
  return wire;
}

ReplyState::ReplyState(std::weak_ptr<AppCore> c, std::optional<std::uint64_t> call_id)
    : core(std::move(c)), id(call_id) {}

ReplyState::~ReplyState() {
  for (auto& channel : channels) {
    bool taken = false;
    {
      std::lock_guard lock(channel->mutex);
      taken = channel->taken;
    }
    if (!taken) end_channel(channel);
  }
  if (!answered.load()) answer(reply_wire(false, "the command ended without an answer"));
}

bool ReplyState::answer(std::string wire) {
  // The atomic exchange picks one winner when several threads answer at once; the earlier checks
  // in ok, ok_text and fail only save building a text that would be dropped.
  if (answered.exchange(true)) return false;
  if (!id) {
    std::lock_guard lock(mutex_);
    // After the take nobody collects the text, so it is dropped, though the call still counts as
    // answered.
    if (!taken_) without_id_ = std::move(wire);
    return true;
  }
  post_to_ui([weak = core, id = *id, wire = std::move(wire)]() mutable {
    // The weak reference lets the core go while answers are queued; such an answer is dropped.
    auto c = weak.lock();
    if (!c) return;
    const std::string call = std::to_string(id) + ',';
    call_pages(*c, "window.__CORVANE__&&window.__CORVANE__.__answer(" + call,
               "window.__CORVANE__&&window.__CORVANE__.__answerParked(" + call, std::move(wire));
  });
  return true;
}

std::optional<std::string> ReplyState::take_answer_without_id() {
  std::lock_guard lock(mutex_);
  taken_ = true;
  return std::exchange(without_id_, std::nullopt);
}

}  // namespace detail

void Reply::ok(nlohmann::ordered_json value) const {
  if (state_->answered.load()) return;
  state_->answer(detail::reply_wire(true, value));
}

void Reply::ok_text(std::string json_text) const {
  if (state_->answered.load()) return;
  json_text.insert(0, R"({"ok":true,"value":)");
  json_text += '}';
  state_->answer(std::move(json_text));
}

void Reply::fail(nlohmann::ordered_json error) const {
  if (state_->answered.load()) return;
  state_->answer(detail::reply_wire(false, error));
}

bool Reply::answered() const { return state_->answered.load(); }

}  // namespace corvane::shell
