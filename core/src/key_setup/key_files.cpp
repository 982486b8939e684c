/*
 * Builds a host's key file paths from the folder and host name alone, without touching the disk,
 * so a repeated setup looks for the same pair.
 */
#include "key_setup/key_files.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace corvane {

namespace {

// Combining marks fall to the default: "e" followed by U+0301 becomes "e_".
bool is_letter_or_digit(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

}  // namespace

std::string sanitise_host_name(std::string_view name) {
  std::string out;
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  auto left = static_cast<utf8proc_ssize_t>(name.size());
  for (int count = 0; left > 0 && count < 64; ++count) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // The error length is negative, so stepping by n would move backwards.
    if (n <= 0) {  // an ill-formed byte counts as one character that is replaced
      out += '_';
      p += 1;
      left -= 1;
      continue;
    }
    if (c == '-' || is_letter_or_digit(c)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    } else {
      out += '_';
    }
    p += n;
    left -= n;
  }
  // Each pass appends something, so only an empty name ends up here empty; "..." gives "___".
  return out.empty() ? "unnamed_host" : out;
}

std::string key_comment(std::string_view name) { return fmt::format("corvane-{}", name); }

// The public name must stay the private one plus ".pub", where ssh-keygen writes it: "web.1" gives
// "corvane_web_1_ed25519.pub".
KeyFiles key_files(const std::filesystem::path& ssh_dir, std::string_view host_name) {
  auto stem = fmt::format("corvane_{}_{}", sanitise_host_name(host_name), "ed25519");
  auto private_key = ssh_dir / stem;
  return {private_key, ssh_dir / fmt::format("{}.pub", stem)};
}

}  // namespace corvane
