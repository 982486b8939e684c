/*
 * Sorts directory entries by a lowercased key and works out parent and child paths of a listing.
 * Keys come from lowercase_name, which uses one ICU case map shared by the whole process.
 * file_entry_order makes the keys for each comparison, while sort_entries makes them once and
 * sorts indices. The path functions work on text alone and touch no file system.
 */
#include "sftp/entry_order.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>

namespace corvane {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map: the default mapping, without any language's tailoring.
const UCaseMap* root_case_map() {
  // Opened on the first call and kept until the process exits. A failed open leaves a null map and
  // is not retried; lowercase_name then returns names unchanged.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_dot_dot(const FileEntry& e) { return e.name == ".."; }

// The order of two entries whose lowercased names are known.
bool ordered(const FileEntry& a, std::string_view la, const FileEntry& b, std::string_view lb) {
  if (is_dot_dot(a)) return true;
  if (is_dot_dot(b)) return false;
  if (a.is_dir != b.is_dir) return a.is_dir;
  // std::string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
  return la < lb;
}

}  // namespace

std::string lowercase_name(std::string_view name) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr || name.size() > 0x3FFFFFFF) return std::string(name);
  // A lowercase mapping grows a text at most threefold (U+0130 takes 2 bytes and gives 3).
  std::string out(name.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), name.data(),
                                   static_cast<int32_t>(name.size()), &status);
  // On overflow ICU returns the full length needed, so the second call gets that size plus a
  // terminator. The status is reset first because ICU functions do nothing when it already holds a
  // failure.
  if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    status = U_ZERO_ERROR;
    n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), name.data(),
                             static_cast<int32_t>(name.size()), &status);
  }
  if (U_FAILURE(status) || n < 0) return std::string(name);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool file_entry_order(const FileEntry& a, const FileEntry& b) {
  if (is_dot_dot(a)) return true;
  if (is_dot_dot(b)) return false;
  if (a.is_dir != b.is_dir) return a.is_dir;
  return ordered(a, lowercase_name(a.name), b, lowercase_name(b.name));
}

void sort_entries(std::vector<FileEntry>& entries) {
  if (entries.size() < 2) return;
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(lowercase_name(e.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices keeps each key paired with its entry; names with equal keys, such as "A" and
  // "a", stay in their incoming order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return ordered(entries[x], keys[x], entries[y], keys[y]);
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::optional<std::string> listing_parent(std::string_view path) {
  if (path.empty()) return std::nullopt;
  const bool rooted = is_separator(path.front());
  std::string_view s = path;
  // Trailing separators and "." components are not components.
  for (;;) {
    while (!s.empty() && is_separator(s.back())) s.remove_suffix(1);
    // "/a/./" becomes "/a/.", then "/a/", and the next pass leaves "/a". A name such as "a." keeps
    // its dot, since no separator stands before it.
    if (s == "." || (s.size() >= 2 && s.back() == '.' && is_separator(s[s.size() - 2]))) {
      s.remove_suffix(1);
      continue;
    }
    break;
  }
  if (s.empty()) return std::nullopt;  // a root, or "." alone
  std::size_t cut = s.size();
  while (cut > 0 && !is_separator(s[cut - 1])) --cut;
  std::string_view parent = s.substr(0, cut);
  while (!parent.empty() && is_separator(parent.back())) parent.remove_suffix(1);
  // "/home" is cut to "/" and then stripped to nothing, so the root is put back with the separator
  // the path began with; "docs" also ends empty and gives "/".
  if (parent.empty()) return rooted ? std::string(1, path.front()) : std::string("/");
  return std::string(parent);
}

std::string join_listing_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace corvane
