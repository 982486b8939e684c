// SFTP sessions: the requests a session's worker serves (its directory entry record,
// FileEntry, is one of the event records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "event/records.hpp"

namespace corvane {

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
