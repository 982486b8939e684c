// The local side of the file panel: listing a local directory in the form of a remote
// listing, and the first bytes of a local file as preview text. Every file-system
// call runs on the blocking pool.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"
#include "sftp/local_listing.hpp"

#include <string>

namespace corvane {

// The entries of the local directory `path`: ".." first when it has a parent, then
// the entries sorted by file_entry_order. Links are not followed (a link to a
// directory is a file); an entry whose type or metadata cannot be read is listed as a
// file or with size 0.
// Errors: "read local dir '{path}'" (cannot be opened), "read local dir entry",
// "Path contains null bytes".
rt::Task<Result<LocalListing>> list_local_entries(std::string path);

// The first bytes of a local file (one read of at most 4096 bytes) as UTF-8, every
// ill-formed or cut sequence replaced by U+FFFD.
// Errors: "open local file for preview" (also for a directory), "read local preview bytes",
// "Path contains null bytes".
rt::Task<Result<std::string>> preview_local(std::string path);

}  // namespace corvane
