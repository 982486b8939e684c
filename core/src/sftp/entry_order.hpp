// The order of directory listings and the parent rule shared by remote and local
// listings.
#pragma once

#include "sftp/sftp.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// `name` under the full Unicode default lowercase mapping (multi-character mappings
// and the final-sigma rule included). Ill-formed UTF-8 is kept as it stands.
std::string lowercase_name(std::string_view name);

// True when `a` sorts before `b`: ".." first, then directories, then files, each
// group by lowercased name compared as UTF-8 bytes (equal names are not ordered).
bool file_entry_order(const FileEntry& a, const FileEntry& b);

// Stable sort under file_entry_order, with each name lowercased once.
void sort_entries(std::vector<FileEntry>& entries);

// The parent of a listed directory: the path without its last component and the
// separators before it ("/" and "\" both separate; repeated separators count as one;
// a trailing separator or "." is no component). None for a root or an empty path;
// "/" for a relative path of one component; a root's separator for a path right
// below it.
std::optional<std::string> listing_parent(std::string_view path);

// `dir` joined with `name`: a "/" between them unless `dir` already ends in one.
std::string join_listing_path(std::string_view dir, std::string_view name);

}  // namespace corvane
