#include "shell/ipc.hpp"

#include "shell/app_core.hpp"
#include "shell/call_message.hpp"
#include "shell/opener.hpp"
#include "shell/page_json.hpp"
#include "shell/reply_state.hpp"
#include "shell/store_service.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::shell::detail {

namespace {

// Channels named in a call's arguments are known to the shell before the program sees
// the call, so the page's fetches and the program's sends meet in one queue. The walk
// keeps its own stack: the arguments come from the page.
void register_channels(ChannelTable& table, const nlohmann::ordered_json& args,
                       std::vector<std::shared_ptr<ChannelState>>& found) {
  std::vector<const nlohmann::ordered_json*> pending{&args};
  while (!pending.empty()) {
    const auto* value = pending.back();
    pending.pop_back();
    if (value->is_object()) {
      auto it = value->find("__channel");
      if (value->size() == 1 && it != value->end() && it->is_number_unsigned()) {
        found.push_back(table.get_or_create(it->get<uint64_t>()));
        continue;
      }
      for (auto& [k, v] : value->items()) pending.push_back(&v);
    } else if (value->is_array()) {
      for (auto& v : *value) pending.push_back(&v);
    }
  }
}

bool permitted(const AppCore& core, const std::string& name) {
  const auto& ops = core.context.permissions.operations;
  return std::find(ops.begin(), ops.end(), name) != ops.end();
}

void window_operation(AppCore& core, const std::string& op, const nlohmann::ordered_json& args, const Reply& reply) {
  auto* w = core.windows.empty() ? nullptr : &core.windows.front();
  if (!w || !w->window) return reply.fail("the window no longer exists");
  if (op == "start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return reply.fail("no pointer to drag with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
    return reply.ok(nullptr);
  }
  if (op == "set_theme") {
    auto it = args.find("theme");
    bool dark = core.context.config.windows.empty() ? false : core.context.config.windows.front().dark;
    if (it != args.end() && it->is_string()) {
      if (*it == "dark") dark = true;
      else if (*it == "light") dark = false;
      else return reply.fail(fmt::format("unknown theme {}", it->dump()));
    } else if (it != args.end() && !it->is_null()) {
      return reply.fail("theme must be \"dark\", \"light\" or null");
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return reply.ok(nullptr);
  }
  reply.fail(fmt::format("unknown window operation {}", op));
}

void plugin_operation(AppCore& core, const std::string& name, const nlohmann::ordered_json& args, Reply reply) {
  // "plugin:<plugin>|<op>"
  auto bar = name.find('|');
  if (bar == std::string::npos || !permitted(core, name)) return reply.fail(fmt::format("{} not allowed", name));
  const std::string plugin = name.substr(7, bar - 7);
  const std::string op = name.substr(bar + 1);
  if (plugin == "store" && core.store && StoreService::is_operation(op)) return core.store->call(op, args, reply);
  if (plugin == "opener" && core.opener && op == "open_url") {
    auto it = args.find("url");
    if (it == args.end() || !it->is_string()) return reply.fail("open_url needs a `url` string");
    auto url = it->get<std::string>();
    if (!url_in_scope(url, core.context.permissions.open_url_scope))
      return reply.fail(fmt::format("opening {} is not allowed", url));
    return open_url(url, reply);
  }
  if (plugin == "window") return window_operation(core, op, args, reply);
  if (plugin == "path" && op == "home_dir") return reply.ok(std::string(g_get_home_dir()));
  reply.fail(fmt::format("{} is not available", name));
}

// Answers the message itself, with a value made in the message's own JavaScript context
// while WebKit is handing it over: the only moment the shell touches that context.
void return_now(JSCValue* message, WebKitScriptMessageReply* wk_reply, const std::optional<std::string>& wire) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* value = wire ? jsc_value_new_string(context, wire->c_str()) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(wk_reply, value);
  g_object_unref(value);
}

// The answer a message gets at once: a failure for a call the shell cannot take, else
// null (the call's answer follows by script, see ReplyState); a call without an id gets
// the answer given while it was handled.
std::optional<std::string> handle_message(AppCore& core, JSCValue* value) {
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  auto message = read_call_message(text);
  if (!message) return reply_wire(false, message.error().message());
  std::string name = std::move(message->name);
  nlohmann::ordered_json args = std::move(message->args);
  // Plugin operations read their arguments loosely; a repeated key is refused here.
  if (name.starts_with("plugin:")) {
    if (auto repeated = first_repeated_key(args)) {
      return reply_wire(false, fmt::format("{}: key `{}` given twice", name, *repeated));
    }
  }

  auto state = std::make_shared<ReplyState>(core.weak_from_this(), message->id);
  Reply reply(state);
  if (name.starts_with("plugin:")) {
    plugin_operation(core, name, args, std::move(reply));
  } else {
    register_channels(core.channels, args, state->channels);
    AppHandle handle(core.shared_from_this());
    CommandCall call{name, std::move(args), std::move(reply), "main"};
    if (!core.handler || !core.handler(std::move(call), handle)) {
      Reply(state).fail(fmt::format("Command {} not found", name));
    }
  }
  if (state->id) return std::nullopt;
  auto answer = state->take_answer_without_id();
  return answer ? std::move(answer) : reply_wire(false, "malformed call: no call id");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* wk_reply, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  return_now(value, wk_reply, handle_message(core, value));
  return TRUE;
}

}  // namespace

void install_ipc(AppCore& core, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), &core);
}

}  // namespace corvane::shell::detail
