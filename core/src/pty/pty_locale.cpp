/*
 * Picks the locale variables to forward from a list of environment pairs, and reads such a list
 * from the process. Names and values pass a strict UTF-8 check first, so a malformed entry neither
 * reaches the result nor influences the character set choice. Nothing is kept between calls; the
 * reader's output can be handed straight to the filter.
 */
#include "pty/pty_locale.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

extern char** environ;

namespace corvane {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms, so two-byte sequences need no range check further
    // down.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // The count includes the lead byte: E2 82 at the end of the text gives 2 <= 2 and fails before
    // p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone cannot rule these out: ED A0 80 decodes to 0xD800, a surrogate.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool is_utf8_locale(std::string_view value) {
  auto dot = value.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto codeset = value.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return equals_ignoring_ascii_case(codeset, "utf8") || equals_ignoring_ascii_case(codeset, "utf-8");
}

std::vector<EnvVar> locale_env_list(std::span<const EnvVar> environment) {
  std::vector<EnvVar> list;
  std::optional<std::string> lang, lc_all, lc_ctype;
  for (const auto& [name, value] : environment) {
    if (!valid_utf8(name) || !valid_utf8(value)) continue;
    if (name != "LANG" && !name.starts_with("LC_")) continue;
    // A repeated name overwrites the earlier value here, while the list keeps both pairs.
    if (name == "LANG") lang = value;
    if (name == "LC_ALL") lc_all = value;
    if (name == "LC_CTYPE") lc_ctype = value;
    list.emplace_back(name, value);
  }
  if (!lc_all) {
    // An LC_CTYPE that is set but empty still decides, so it is replaced even when LANG names
    // UTF-8.
    const std::optional<std::string>& deciding = lc_ctype ? lc_ctype : lang;
    if (!deciding || !is_utf8_locale(*deciding)) {
      std::erase_if(list, [](const EnvVar& var) { return var.first == "LC_CTYPE"; });
      list.emplace_back("LC_CTYPE", "C.UTF-8");
    }
  }
  return list;
}

std::vector<EnvVar> read_process_environment() {
  std::vector<EnvVar> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;  // not a NAME=VALUE entry
    vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return vars;
}

}  // namespace corvane
