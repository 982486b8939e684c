// The locale variables a remote terminal is given: which local variables are
// forwarded, and the rule that asks the remote shell for UTF-8 character handling
// whenever the local locale does not already name it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One environment variable: (name, value), raw bytes as the system gives them.
using EnvVar = std::pair<std::string, std::string>;

// Whether a locale value names the UTF-8 character set: the text after its last
// "." (cut at the first "@") is "utf8" or "utf-8", ASCII letters in any case.
// "en_US.UTF-8" and "de_DE.utf8@euro" do; "en_US", "UTF-8" and "" do not.
bool is_utf8_locale(std::string_view value);

// The (name, value) pairs sent to a remote terminal, in order, made from a
// process environment given in the order the system lists it:
// - entries whose name or value is not valid UTF-8 are skipped;
// - "LANG" and every name starting with "LC_" are kept, in environment order
//   (names compared exactly, so "Lang" or "lc_all" are not);
// - unless "LC_ALL" is among them, when the last "LC_CTYPE" (else the last
//   "LANG") is missing or does not name UTF-8, every "LC_CTYPE" pair is dropped
//   and ("LC_CTYPE", "C.UTF-8") is appended.
std::vector<EnvVar> locale_env_list(std::span<const EnvVar> environment);

// The whole process environment, in the order the system lists it.
std::vector<EnvVar> read_process_environment();

}  // namespace corvane
