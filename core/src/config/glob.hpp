// File-name pattern expansion for Include lines of the OpenSSH client configuration.
//
// Patterns are split at "/". In a component, "?" matches one character, "*" any
// run of characters, "[abc]", "[a-z]" and "[!a-z]" one character of (or not of) a
// set; "]" right after the opening "[" (or "[!") is a member. A component that is
// exactly "**" matches any number of folders, none included. Matching is
// case-sensitive and wildcards also match names beginning with ".". Folders are
// read in ascending code-point order of their names, depth-first.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane {

// Every existing path that matches `pattern`, in matching order. A malformed
// pattern (an unclosed "[", "**" inside a longer component) matches nothing, and
// folders that cannot be read are skipped.
std::vector<std::filesystem::path> glob_paths(std::string_view pattern);

}  // namespace corvane
