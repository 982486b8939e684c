// Placing printed characters on the current grid: width, wrap at the right
// margin, two-column characters and combining characters.
#pragma once

#include <string_view>

#include "screen.hpp"

namespace corvane::term {

// Writes one character at the cursor with the current attributes.
void write_char(Screen& screen, char32_t cp);
// Writes a run of printable ASCII (0x20..0x7E); the same as write_char for each byte.
void write_ascii(Screen& screen, std::string_view run);

}  // namespace corvane::term
