// The command dispatcher: matches a page call by its exact name in the command table
// (commands/table.cpp), reads its named arguments and answers through the reply. The
// 14 inline commands run inside the
// dispatcher on the UI thread; the 15 task commands run as detached tasks on the
// runtime. Failures found before a body runs are answered with plain texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
// (an argument key given twice is refused in the second form, "duplicate field `{}`").
// A body's failure is a CommandError object.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_access.hpp"
#include "command_error.hpp"
#include "json.hpp"
#include "page_channel.hpp"
#include "runtime/task.hpp"

namespace corvane::shell {
class AppHandle;
struct CommandCall;
}  // namespace corvane::shell

namespace corvane::gui {

// The reply of one call; copyable, one answer counts.
class Responder {
 public:
  using Fn = std::function<void(Json)>;
  using TextFn = std::function<void(std::string)>;
  // Without `ok_text`, an answer given as JSON text is read back into a value for `ok`.
  Responder(Fn ok, Fn fail, TextFn ok_text = nullptr)
      : ok_(std::move(ok)), fail_(std::move(fail)), ok_text_(std::move(ok_text)) {}
  void ok(Json value) const { ok_(std::move(value)); }
  // Success with a value already written as JSON text (one well-formed value).
  void ok_text(std::string json_text) const {
    if (ok_text_) ok_text_(std::move(json_text));
    else ok_(Json::parse(json_text));
  }
  void fail(Json error) const { fail_(std::move(error)); }
  void fail(const CommandError& error) const { fail_(to_json(error)); }

 private:
  Fn ok_;
  Fn fail_;
  TextFn ok_text_;
};

// What a command body may use besides its arguments.
struct CommandContext {
  AppAccess app;
  rt::Executor executor;  // the runtime that runs task commands and the tasks they start
  // The page's byte channel named by a channel reference, or null when the value is none.
  std::function<std::shared_ptr<PageChannel>(const Json&)> page_channel;
  // The shell's handle (absent in tests that run the dispatcher without a shell).
  std::shared_ptr<const shell::AppHandle> shell;
};

// Handles one call; false when the name matches no command (nothing else happens).
bool dispatch(const CommandContext& context, std::string_view name, Json args, const Responder& reply);

// The shell's command handler.
bool dispatch_command(shell::CommandCall&& call, shell::AppHandle app);

// The shell text of a call made before GuiState was registered.
std::string missing_state_text(std::string_view command);

}  // namespace corvane::gui
