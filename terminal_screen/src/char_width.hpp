// Display width of a Unicode character in terminal columns.
#pragma once

namespace corvane::term {

// Columns taken by `cp` by its East Asian Width, ambiguous characters narrow:
// 0 for control, combining and other zero-width characters, 1 for narrow and
// 2 for wide characters and emoji presented as such.
int char_width(char32_t cp);

}  // namespace corvane::term
