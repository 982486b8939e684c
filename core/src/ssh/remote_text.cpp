/*
 * Cuts, trims and reads text by walking its UTF-8 bytes in place. Which characters count as blank
 * is decided in whitespace_at, and the trimming and token functions step by the length it returns.
 * The cutting functions return views into the caller's text, so that text must outlive their
 * results; join and lower build new strings.
 */
#include "ssh/remote_text.hpp"

#include <charconv>
#include <cmath>

namespace corvane::remote_text {

// `i` must be below s.size(), because the first byte is read without a check. Longer characters
// are tested against `left` first, so a sequence cut short by the end of the text gives 0.
std::size_t whitespace_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;  // U+0085, U+00A0
  if (c == 0xe1 && left >= 3 && b(1) == 0x9a && b(2) == 0x80) return 3;    // U+1680
  if (c == 0xe2 && left >= 3) {
    if (b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
  }
  if (c == 0xe3 && left >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

namespace {
// Length of the white space that ends at s.size() (one character), or 0.
std::size_t whitespace_before_end(std::string_view s) {
  // The length must match exactly: for text ending in U+00A0, length 1 sees only the byte 0xa0 and
  // gives 0, then length 2 sees 0xc2 0xa0 and gives 2.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    if (whitespace_at(s, s.size() - len) == len) return len;
  }
  return 0;
}
}  // namespace

// "a\r\n\nb\n" gives "a", "" and "b": the blank line in the middle is kept, and the loop ends once
// `start` reaches the size.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

std::optional<std::string_view> first_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Without a line feed find gives npos, and substr then takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = whitespace_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty()) {
    std::size_t n = whitespace_before_end(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  while (i < s.size()) {
    std::size_t n = whitespace_at(s, i);
    if (n == 0) {
      // Stepping one byte at a time is enough inside a multi-byte character, since no continuation
      // byte can start a white-space match.
      ++i;
      continue;
    }
    // Nothing is pushed when white space follows white space or opens the text, as `start` then
    // equals `i`.
    if (i > start) out.push_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

// `sep` must not be empty, since the scan moves on by its length. "a::b" cut at ":" gives "a", ""
// and "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<double> parse_float(std::string_view s) {
  // from_chars accepts no leading plus sign, so it is dropped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // from_chars also takes "inf" and "nan"; only finite figures count here.
  const char first = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be used up: "12kB" stops at "k" and gives none, as does "1e999", which
  // is out of range.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> parse_percent(std::string_view s) {
  while (!s.empty() && s.back() == '%') s.remove_suffix(1);
  // Blanks are not trimmed, so "42%" gives 42 but "42 %" leaves "42 " and gives none.
  return parse_float(s);
}

double clamp_percent(double v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

}  // namespace corvane::remote_text
