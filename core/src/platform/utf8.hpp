// UTF-8 checks for bytes that come from the operating system (environment values,
// file names, file contents).
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD: one U+FFFD for each
// maximal subpart (a cut-off character such as "\xE2\x82" is one), one for each other
// stray byte.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::platform
