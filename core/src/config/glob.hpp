// File-name pattern expansion for Include lines of the OpenSSH client configuration.
//
// Patterns are split at "/". In a component, "?" matches one character, "*" any
// run of characters, "[abc]", "[a-z]" and "[!a-z]" one character of (or not of) a
// set; "]" right after the opening "[" (or "[!") is a member. A component that is
// exactly "**" matches any number of folders, none included. Matching is
// case-sensitive and wildcards also match names beginning with ".". Folders are
// read in ascending code-point order of their names, depth-first.
//
// A walk is bounded: it looks at no more than a budget of folder entries and goes no
// deeper than a number of folder levels, so that no pattern ("/**/x", "/*/*/*/*/*")
// can keep it busy for long. A walk that reaches a bound stops there and yields the
// matches it found until then.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane {

struct GlobBudget {
  // Folder entries still to be looked at (each name listed, each literal name tried);
  // every walk spends from it, so one budget may bound several patterns.
  std::size_t entries = 10000;
  // How many folder levels below its start a walk may go (the levels of "/a/b/c" are 3).
  std::size_t max_depth = 64;
  // Set by a walk that stopped at one of the bounds.
  bool exhausted = false;
};

// Every existing path that matches `pattern`, in matching order. A malformed
// pattern (an unclosed "[", "**" inside a longer component, a NUL character)
// matches nothing, and folders that cannot be read are skipped.
std::vector<std::filesystem::path> glob_paths(std::string_view pattern, GlobBudget& budget);
// The same with a fresh budget of its own.
std::vector<std::filesystem::path> glob_paths(std::string_view pattern);

}  // namespace corvane
