// SFTP sessions: the directory entry record and the requests a session's worker serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace corvane {

// One directory entry of a remote or local listing.
struct FileEntry {
  std::string name;
  std::string path;  // absolute
  std::uint64_t size = 0;  // bytes
  bool is_dir = false;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// One request to an SFTP session's worker, served in queue order.
struct SftpRequest {
  struct List { std::string path; };
  struct Download { std::uint64_t transfer_id = 0; std::string remote; std::string local; };
  struct Upload { std::uint64_t transfer_id = 0; std::string local; std::string remote; };
  struct Delete { std::string path; };
  struct Mkdir { std::string path; };
  struct Rename { std::string from; std::string to; };
  struct Preview { std::string path; };
  struct Close {};

  using Kind = std::variant<List, Download, Upload, Delete, Mkdir, Rename, Preview, Close>;
  Kind kind;
};

// The capacity of a session's request queue.
inline constexpr std::size_t kSftpRequestQueueCapacity = 64;

}  // namespace corvane
