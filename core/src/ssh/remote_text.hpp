// Text helpers for reading the output of remote monitoring commands: lines,
// Unicode-aware trimming and tokens, lower-casing for comparisons, and number
// parsing that never fails loudly (absent instead).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::remote_text {

// Byte length of the Unicode White_Space character starting at s[i] (UTF-8), or 0.
std::size_t whitespace_at(std::string_view s, std::size_t i);

// The text cut at line feeds; a carriage return ending a piece is dropped, and a
// final line feed does not start another line. An empty text has no lines.
std::vector<std::string_view> lines(std::string_view text);
// The first line, or none for an empty text.
std::optional<std::string_view> first_line(std::string_view text);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
// Pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> tokens(std::string_view s);
// Every piece between occurrences of `sep` (empty pieces kept).
std::vector<std::string_view> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string_view>& parts, std::string_view sep);

// ASCII letters lowered, every other byte kept (byte positions are preserved).
std::string lower(std::string_view s);

// A finite 64-bit float in the usual decimal notation (optional sign, digits,
// optional fraction and exponent); anything else gives none.
std::optional<double> parse_float(std::string_view s);
// parse_float after removing every trailing "%".
std::optional<double> parse_percent(std::string_view s);
// Values below 0 become 0, values above 100 become 100.
double clamp_percent(double v);

}  // namespace corvane::remote_text
