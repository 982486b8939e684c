/*
 * Finds commands by a linear scan of the command table and writes that table, with the event
 * names, out as JSON.
 */
#include "catalogue.hpp"

#include "events.hpp"

namespace corvane::gui {

const Command* find_command(std::string_view name) {
  for (const auto& cmd : command_table()) {
    // Points at the table's own element, not a copy, so it must not outlive the table.
    if (cmd.name == name) return &cmd;
  }
  return nullptr;
}

Json catalogue_json() {
  Json commands = Json::array();
  for (const auto& cmd : command_table()) {
    Json args = Json::array();
    for (const auto& arg : cmd.args) args.push_back(std::string(arg.key));
    Json entry = Json::object();
    entry["name"] = std::string(cmd.name);
    entry["args"] = std::move(args);
    commands.push_back(std::move(entry));
  }
  Json names = Json::array();
  for (const auto& event : kEventCatalogue) names.push_back(std::string(event.name));
  Json out = Json::object();
  out["commands"] = std::move(commands);
  out["events"] = std::move(names);
  return out;
}

}  // namespace corvane::gui
