// Whole-file operations on the settings files. Errors carry the system's message.
#pragma once

#include "error.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::platform {

// True when the file system reports metadata for `path` (links followed).
bool path_exists(const std::filesystem::path& path);

// The largest file read whole: far beyond any settings or configuration file.
inline constexpr std::size_t kMaxReadSize = std::size_t{16} << 20;

// The whole content of a regular file (links followed). Anything else (a folder, a
// FIFO, a device, a socket) is refused without waiting on it, and so is a file of
// more than `max_size` bytes: a read never blocks and never grows without bound.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadSize);

// Reads a file that must hold UTF-8 text; invalid bytes are an error.
Result<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadSize);

// Creates a folder with every missing parent; an existing folder is fine.
Status create_directories(const std::filesystem::path& path);
// Creates `path` for the user alone (mode 0700), and its missing parents as
// create_directories does. A folder that already exists keeps its mode.
Status create_private_directory(const std::filesystem::path& path);

// Creates or truncates `path`, writes `content` whole and flushes it to disk.
Status write_file_synced(const std::filesystem::path& path, std::string_view content);

// Renames `from` over `to`, replacing an existing target atomically, then flushes
// the folder entry to disk.
Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` whole and durably with `content`: written to `tmp` (created 0600,
// flushed to disk), renamed over `target`, folder flushed. On failure `tmp` is removed
// and `target` is as it was.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp, std::string_view content);

// Removes a file, ignoring every failure.
void remove_file_quietly(const std::filesystem::path& path);

// A path as text for messages: bytes that are not UTF-8 are replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// An Error from an errno value: the system's message and the number.
Error os_error(int errnum);

}  // namespace corvane::platform
