#include "shell/reply.hpp"

#include "shell/app_core.hpp"
#include "shell/reply_state.hpp"

namespace corvane::shell {

namespace detail {

std::string reply_wire(bool ok, const nlohmann::ordered_json& value) {
  // Written around the value's own text: wrapping the value in a wire object would copy
  // it whole, which for a big answer (a folder of 200,000 entries) is most of its cost.
  std::string wire = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  wire.insert(0, ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)");
  wire += '}';
  return wire;
}

ReplyState::ReplyState(WebKitScriptMessageReply* r, JSCContext* c)
    : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}

ReplyState::~ReplyState() {
  for (auto& channel : channels) {
    bool taken = false;
    {
      std::lock_guard lock(channel->mutex);
      taken = channel->taken;
    }
    if (!taken) end_channel(channel);
  }
  if (!answered.exchange(true)) {
    auto wire = reply_wire(false, "the command ended without an answer");
    post_to_ui([r = reply, c = context, wire = std::move(wire)] {
      JSCValue* value = jsc_value_new_string(c, wire.c_str());
      webkit_script_message_reply_return_value(r, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
    return;
  }
  post_to_ui([r = reply, c = context] {
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  });
}

bool ReplyState::answer(std::string wire) {
  if (answered.exchange(true)) return false;
  // The WebKit objects are released by the destructor, whose UI-thread work is posted
  // after this answer (idle callbacks of one priority run in the order they were added).
  post_to_ui([r = reply, c = context, wire = std::move(wire)] {
    JSCValue* value = jsc_value_new_string(c, wire.c_str());
    webkit_script_message_reply_return_value(r, value);
    g_object_unref(value);
  });
  return true;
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
