// The self-updater plugin's work: find a newer signed build at the configured update
// endpoints, download it, check it against its signed manifest and put it in place of
// the program.
//
// An endpoint answers GET with a JSON envelope:
//   {"manifest": "<base64 of the manifest>", "signature": "<base64>",
//    "url": "https://.../corvane"}
// where the signature is Ed25519 over the manifest's bytes, made with the key whose
// public half is configured (base64 of the 32 raw bytes), and the manifest is the JSON
//   {"version": "1.2.0", "platform": "linux-x86_64",
//    "sha256": "<64 hex digits of the build>"}
// So everything the decision rests on is signed together: which version it is, for
// which platform, and which bytes. The download's address needs no signature: what it
// serves must have the signed SHA-256. A manifest is read only once its signature holds;
// one for another platform is refused, and one whose version is not above the running
// one offers nothing. The endpoints are asked in order; the first usable answer counts.
//
// Nothing on disk changes before the downloaded bytes have matched the signed SHA-256.
// The program file is then replaced in one step: a temporary file beside it, written
// and flushed, renamed over it.
#pragma once

#include "shell/plugins.hpp"

#include "error.hpp"
#include "runtime/task.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

// The platform this build runs on, as signed manifests name it ("linux-x86_64").
std::string_view update_platform();

// An update offered by a manifest whose signature holds.
struct FoundUpdate {
  std::string version;  // as the manifest gives it
  std::string url;      // the download
  std::string sha256;   // of the build: 32 bytes, decoded
};

class Updater {
 public:
  // Fails at once, without any request, when no endpoint is configured or the public
  // key is not an Ed25519 key.
  static Result<Updater> build(const UpdaterConfig& config, std::string running_version,
                               std::filesystem::path target);

  // Asks the endpoints: a signed update newer than the running version, none (the
  // signed version is not newer), or an error (no endpoint gave a usable answer: none
  // reached, no valid signature, another platform).
  rt::Task<Result<std::optional<FoundUpdate>>> check() const;

  // Downloads the update, checks it against the signed SHA-256 and replaces the target
  // with it.
  // `on_chunk` gets the size of each received piece (on the transfer's thread),
  // `on_downloaded` is called once the whole file is there.
  rt::Task<Status> download_and_install(FoundUpdate update, std::function<void(std::size_t)> on_chunk,
                                        std::function<void()> on_downloaded) const;

  // Limits, settable by tests.
  std::chrono::milliseconds manifest_deadline{30'000};
  std::chrono::milliseconds download_deadline{600'000};
  std::size_t max_download = 256u << 20;

 private:
  Updater() = default;
  std::vector<std::string> endpoints_;
  std::string public_key_;  // 32 raw bytes
  std::string running_version_;
  std::filesystem::path target_;
};

// Whether `signature` is a valid Ed25519 signature of `data` under the raw `public_key`.
bool ed25519_verify(std::string_view public_key, std::string_view data, std::string_view signature);

// The SHA-256 of `data`, 32 raw bytes.
std::string sha256(std::string_view data);

// Replaces `target` with `content` through a temporary file in the same folder (flushed
// to disk, given the target's permissions, then renamed over it).
Status replace_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace corvane::shell
