// One command call from the page, as the shell hands it to the program's command handler.
#pragma once

#include "shell/reply.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace corvane::shell {

class AppHandle;

struct CommandCall {
  std::string name;      // the command name, exactly as the page sent it
  nlohmann::ordered_json args;  // the named arguments (an object; empty object when none)
  Reply reply;           // answers the page's promise
  std::string window;    // label of the calling page's window ("main")
};

// Called on the UI thread for every call that is not a plugin operation. Returns false
// when the name matches no command; the shell then answers "Command {name} not found".
using CommandHandler = std::function<bool(CommandCall&&, AppHandle)>;

}  // namespace corvane::shell
