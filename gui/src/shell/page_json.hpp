// Reading JSON text that comes from the page. The page is untrusted: the reader costs
// bounded stack and memory whatever the text holds, and it keeps nothing ambiguous.
//   - Nesting deeper than kMaxPageJsonDepth levels is refused.
//   - An object that names a member twice keeps the first value and is marked with the
//     first repeated name under kRepeatedKeyMarker, as a binary value: JSON text cannot
//     hold one, so the page cannot forge the mark, and a member of that name sent by the
//     page is an ordinary member. The reader of that object can refuse it.
//   - An escaped lone UTF-16 surrogate ("\ud800" without its partner) is read as U+FFFD,
//     as a browser does when it encodes such a string as UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace corvane::shell {

inline constexpr std::size_t kMaxPageJsonDepth = 128;
inline constexpr std::string_view kRepeatedKeyMarker = std::string_view("\0duplicate", 10);

Result<nlohmann::ordered_json> parse_page_json(std::string_view text);

// The repeated member name marked on the object `value` itself, if any.
std::optional<std::string> repeated_key_mark(const nlohmann::ordered_json& value);

// A repeated member name marked anywhere in `value`, if any (walked without recursion).
std::optional<std::string> first_repeated_key(const nlohmann::ordered_json& value);

// `text` with every escaped lone surrogate replaced by the escape of U+FFFD.
std::string replace_lone_surrogates(std::string_view text);

}  // namespace corvane::shell
