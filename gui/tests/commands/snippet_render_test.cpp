// Filling {{name}} placeholders: what counts as a placeholder, and which get filled.
#include <gtest/gtest.h>

#include "commands/snippet_render.hpp"

namespace corvane::gui {
namespace {

// The declared list has three states that the rows keep apart: nullopt for a snippet that declares
// nothing, an empty list, and a list of names. A placeholder is filled only when its name is both
// declared and present in values.
struct Case {
  const char* what;
  std::string command;
  std::optional<std::vector<std::string>> declared;
  std::map<std::string, std::string> values;
  std::string expected;
};

TEST(RenderSnippetCommand, Cases) {
  using V = std::vector<std::string>;
  // Most rows turn on where a name starts and ends. It runs from the leftmost opening pair to the
  // first closing pair after it: in "x{{{a}}}" the name is "{a", which is not declared, so the
  // text stays instead of becoming "x{1}". In "{{a {{b}}" the name is "a {{b", so the declared b
  // is not filled either.
  const std::vector<Case> cases = {
      {"every occurrence is filled", "ls {{path}} {{path}}", V{"path"}, {{"path", "/var/log"}}, "ls /var/log /var/log"},
      {"declared but not given stays", "ls {{path}}", V{"path"}, {}, "ls {{path}}"},
      {"given but not declared stays", "ls {{path}}", std::nullopt, {{"path", "/tmp"}}, "ls {{path}}"},
      {"empty declared list runs as written", "ls {{path}}", V{}, {{"path", "/tmp"}}, "ls {{path}}"},
      {"an empty value removes the placeholder", "ls {{path}}", V{"path"}, {{"path", ""}}, "ls "},
      {"names are not trimmed", "ls {{ path }}", V{"path"}, {{"path", "/tmp"}}, "ls {{ path }}"},
      {"unclosed braces stay", "echo {{path", V{"path"}, {{"path", "/tmp"}}, "echo {{path"},
      {"unclosed after a filled one", "{{a}} {{b", V{"a", "b"}, {{"a", "1"}, {"b", "2"}}, "1 {{b"},
      {"leftmost braces open the placeholder", "x{{{a}}}", V{"a"}, {{"a", "1"}}, "x{{{a}}}"},
      {"a nested opener is part of the name", "{{a {{b}}", V{"b"}, {{"b", "1"}}, "{{a {{b}}"},
      {"a value is not scanned again", "run {{a}}", V{"a", "b"}, {{"a", "{{b}}"}, {"b", "no"}}, "run {{b}}"},
      {"values go in unquoted", "rm {{f}}", V{"f"}, {{"f", "a b; echo $HOME"}}, "rm a b; echo $HOME"},
      {"empty name", "echo {{}}", V{""}, {{"", "E"}}, "echo E"},
      {"names are case-sensitive", "echo {{Path}}", V{"path"}, {{"path", "x"}}, "echo {{Path}}"},
      {"text around is kept byte for byte", "a}}b{{c}}d}}", V{"c"}, {{"c", "-"}}, "a}}b-d}}"},
      {"no placeholder", "uptime", V{"x"}, {{"x", "y"}}, "uptime"},
      {"adjacent placeholders", "{{a}}{{b}}", V{"a", "b"}, {{"a", "1"}, {"b", "2"}}, "12"},
      {"a lone closing pair first", "}} {{a}}", V{"a"}, {{"a", "1"}}, "}} 1"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the streamed label tells which row
    // failed.
    EXPECT_EQ(render_snippet_command(c.command, c.declared, c.values), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace corvane::gui
