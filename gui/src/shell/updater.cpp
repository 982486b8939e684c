/*
 * Finds, verifies and installs a new build of the program. build() validates the configuration
 * into an Updater; check() asks the endpoints in turn and passes each answer through signature,
 * platform and version tests; download_and_install() fetches the chosen build, compares its digest
 * and hands the bytes to a blocking job that swaps the file. Failures travel as Error values. Both
 * coroutines read the Updater's members after suspending, so it must outlive the tasks they
 * return.
 */
#include "shell/updater.hpp"

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "runtime/blocking.hpp"
#include "update/http.hpp"
#include "update/semver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace corvane::shell {

namespace {

// 65536 bytes, the body limit for an endpoint's answer; the build itself has the far larger
// max_download.
constexpr std::size_t kMaxManifest = 64u << 10;

std::string_view without_v(std::string_view version) {
  // Strips every leading "v": "v1.2.0" becomes "1.2.0". For a text of nothing but "v" the search
  // gives npos, which the minimum turns into the full length, leaving an empty view.
  version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
  return version;
}

// The text member `key` of `doc`, or none.
std::optional<std::string> text_member(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// 64 hex digits to 32 bytes; none for anything else.
std::optional<std::string> decode_sha256_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  std::string out(32, '\0');
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    // The end test catches a pair that is only half hex: for "1g" the conversion succeeds with 1
    // but stops at the "g". A full pair such as "ff" gives 255.
    if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<char>(value);
  }
  return out;
}

// The envelope of an endpoint's answer, its signature checked under `public_key`, then
// the signed manifest read. Nothing of the manifest is looked at before its signature
// holds.
Result<FoundUpdate> read_signed_manifest(std::string_view body, std::string_view public_key) {
  // With exceptions off, malformed text yields a discarded value, which is tested next.
  nlohmann::json envelope = nlohmann::json::parse(body, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) return Error("the update answer is not a JSON object");
  auto manifest_b64 = text_member(envelope, "manifest"), signature_b64 = text_member(envelope, "signature");
  if (!manifest_b64 || !signature_b64) return Error("the update answer lacks a signed \"manifest\" and its \"signature\"");
  auto url = text_member(envelope, "url");
  if (!url) return Error("the update answer lacks a text \"url\"");
  auto manifest = platform::base64_decode(*manifest_b64);
  auto signature = platform::base64_decode(*signature_b64);
  if (!manifest || !signature || signature->size() != 64)
    return Error("the update manifest or its signature is not base64 of the expected size");
  // The check covers the decoded bytes, the very ones parsed below, so the manifest's spacing and
  // member order matter to the signer but never have to be reproduced here.
  if (!ed25519_verify(public_key, *manifest, *signature)) return Error("the signature of the update manifest is not valid");

  nlohmann::json doc = nlohmann::json::parse(*manifest, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("the signed update manifest is not a JSON object");
  auto version = text_member(doc, "version"), platform = text_member(doc, "platform"), digest = text_member(doc, "sha256");
  if (!version || !platform || !digest)
    return Error("the signed update manifest lacks a text \"version\", \"platform\" or \"sha256\"");
  // A correctly signed build for another processor would pass every other test here, so the names
  // must match exactly.
  if (*platform != update_platform())
    return Error(fmt::format("the signed update is for platform \"{}\", not \"{}\"", *platform, update_platform()));
  auto sha = decode_sha256_hex(*digest);
  if (!sha) return Error("the signed update manifest's \"sha256\" is not 64 hex digits");
  return FoundUpdate{*version, *url, *sha};
}

}  // namespace

std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // On failure the result is empty rather than 32 bytes. A caller comparing digests must also
  // check the expected one's length, or an empty one would match.
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

bool ed25519_verify(std::string_view public_key, std::string_view data, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 hashes internally; OpenSSL accepts it only through the
  // one-shot verify call, with the whole message in memory.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means valid: a mismatch gives 0, and other errors may give a negative value.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// The target must already exist, since its mode is copied. Its content is not overwritten in
// place: Linux refuses to open a running executable for writing, and an interrupted write would
// leave a broken program.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view content) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return Error(fmt::format("cannot read {}", platform::display_path(target)), platform::os_error(errno));
  // The same folder means the same file system, which a rename needs. For "/opt/corvane" the
  // pattern is "/opt/.corvane.update-XXXXXX"; mkostemp replaces the X's in the string itself, so
  // the final name is read from it afterwards.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return Error(fmt::format("cannot create a file beside {}", platform::display_path(target)), platform::os_error(errno));
  const std::filesystem::path temp = pattern;
  auto fail = [&](const char* what) {
    // The error is built first because closing and removing the file may change errno.
    Error e(fmt::format("cannot {} {}", what, platform::display_path(temp)), platform::os_error(errno));
    ::close(fd);
    platform::remove_file_quietly(temp);
    return e;
  };
  std::size_t done = 0;
  // write() may accept only part of the data, so the loop continues from what is done: 6 of 10
  // bytes, then the other 4. A call interrupted by a signal is repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    done += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, which could not be executed. The mask drops the
  // file-type bits: 0100755 becomes 0755.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return fail("set the permissions of");
  // Flushed before the rename, so that after a crash the program's name does not lead to unwritten
  // data.
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    platform::remove_file_quietly(temp);
    return Error(fmt::format("cannot close {}", platform::display_path(temp)), platform::os_error(errno));
  }
  if (Status moved = platform::rename_replace(temp, target); !moved) {
    platform::remove_file_quietly(temp);
    return Error(fmt::format("cannot replace {}", platform::display_path(target)), moved.error());
  }
  return {};
}

Result<Updater> Updater::build(const UpdaterConfig& config, std::string running_version,
                               std::filesystem::path target) {
  if (config.endpoints.empty()) return Error("no update endpoints are configured");
  if (target.empty()) return Error("the program's own file is unknown");
  auto key = platform::base64_decode(config.pubkey);
  // Decoded and measured once; the constructor is private, so check() can count on 32 raw bytes.
  if (!key || key->size() != 32) return Error("the updater's public key is not a base64 Ed25519 key");
  Updater u;
  u.endpoints_ = config.endpoints;
  u.public_key_ = std::move(*key);
  u.running_version_ = std::move(running_version);
  u.target_ = std::move(target);
  return u;
}

rt::Task<Result<std::optional<FoundUpdate>>> Updater::check() const {
  // Keeps only the latest failure, which the final error quotes once all endpoints have been
  // tried.
  std::string last = "no endpoint was asked";
  for (const auto& endpoint : endpoints_) {
    HttpRequest request;
    request.url = endpoint;
    request.user_agent = fmt::format("corvane/{}", running_version_);
    request.deadline = manifest_deadline;
    request.max_body = kMaxManifest;
    HttpOutcome out = co_await http_get(std::move(request));
    if (out.kind != HttpOutcome::Kind::ok) {
      last = out.kind == HttpOutcome::Kind::error_status ? fmt::format("the endpoint answered with status {}", out.status)
                                                          : fmt::format("the endpoint could not be reached: {}", out.detail);
      continue;
    }
    auto found = read_signed_manifest(out.body, public_key_);
    if (!found) {
      last = found.error().message();
      continue;
    }
    auto offered = SemVer::parse(without_v(found->version));
    auto running = SemVer::parse(without_v(running_version_));
    if (!offered) {
      last = fmt::format("the update manifest's version \"{}\" is not a version", found->version);
      continue;
    }
    // The first verified manifest with a readable version ends the search, even when it offers
    // nothing. Running 1.2.0, an offered "v1.2.0" gives none and "1.3.0" is returned. A running
    // version that does not parse also gives none.
    if (!running || !(*offered > *running)) co_return std::optional<FoundUpdate>{};
    co_return std::optional<FoundUpdate>{std::move(*found)};
  }
  co_return Error(fmt::format("no update endpoint gave a usable answer ({})", last));
}

rt::Task<Status> Updater::download_and_install(FoundUpdate update, std::function<void(std::size_t)> on_chunk,
                                               std::function<void()> on_downloaded) const {
  HttpRequest request;
  request.url = update.url;
  request.user_agent = fmt::format("corvane/{}", running_version_);
  request.deadline = download_deadline;
  request.max_body = max_download;
  request.on_chunk = std::move(on_chunk);
  HttpOutcome out = co_await http_get(std::move(request));
  switch (out.kind) {
    case HttpOutcome::Kind::ok:
      break;
    case HttpOutcome::Kind::error_status:
      co_return Error(fmt::format("Download request failed with status: {}", out.status));
    default:
      co_return Error(fmt::format("the download failed: {}", out.detail));
  }
  // Signals the end of the transfer only: the digest and version tests follow, and may still
  // refuse the file.
  if (on_downloaded) on_downloaded();
  // What is installed is exactly what the signed manifest names, and only a newer version.
  if (update.sha256.size() != 32 || sha256(out.body) != update.sha256)
    co_return Error("the downloaded update does not match its signed manifest");
  auto offered = SemVer::parse(without_v(update.version));
  auto running = SemVer::parse(without_v(running_version_));
  if (!offered || !running || !(*offered > *running))
    co_return Error(fmt::format("version {} is not newer than the running {}", update.version, running_version_));
  // Writing and flushing would hold up the coroutine's thread, so they run as a blocking job that
  // owns the path and the bytes.
  auto job = co_await rt::run_blocking(
      [target = target_, body = std::move(out.body)] { return replace_file_atomically(target, body); });
  // Two results are nested: this one tells whether the job ran to its end, the inner one whether
  // the replacement worked.
  if (!job) co_return Error("the installer did not finish", job.error());
  Status installed = std::move(*job);
  if (!installed) co_return Error(fmt::format("cannot install the update: {}", installed.error().full()));
  co_return Status{};
}

}  // namespace corvane::shell
