// Base64 as the program reads and writes it: the standard alphabet ("+/") with "="
// padding (RFC 4648). A decoded text must be whole: its length (line breaks aside) a
// multiple of 4, "=" only as the last one or two characters. Line breaks are refused
// unless the caller reads text that may wrap (key files, known_hosts lines).
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace corvane::platform {

// Standard base64 with "=" padding, one unbroken line.
std::string base64_encode(std::string_view bytes);

enum class Base64LineBreaks { refused, skipped };

// The bytes of `text`; an error naming the fault for anything else. With
// Base64LineBreaks::skipped, CR and LF anywhere are left out before reading.
Result<std::string> base64_decode(std::string_view text, Base64LineBreaks line_breaks = Base64LineBreaks::refused);

}  // namespace corvane::platform
