/*
 * Turns SSH public-key encodings into HostKey values and compares them. Base64 input is only
 * decoded and then takes the same path as raw bytes: the leading type name is read, libssh parses
 * the material, and the parsed type must appear in the table of accepted kinds. The original bytes
 * stay beside the parsed key, so storing a key needs no re-encoding while comparison works on the
 * parsed form.
 */
#include "ssh/host_key.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/base64.hpp"

namespace corvane {

std::string_view key_type_name(std::string_view blob) {
  // The encoding starts with the key's type name as an SSH string.
  if (blob.size() < 4) return {};
  std::uint32_t name_len = (std::uint32_t(std::uint8_t(blob[0])) << 24) | (std::uint32_t(std::uint8_t(blob[1])) << 16) |
                           (std::uint32_t(std::uint8_t(blob[2])) << 8) | std::uint32_t(std::uint8_t(blob[3]));
  // The size check above keeps this subtraction from wrapping, and 4 + name_len is never computed,
  // so a huge length cannot overflow. Bytes 00 00 00 0b give 11, so "ssh-ed25519" needs a blob of
  // at least 15 bytes.
  if (name_len > blob.size() - 4) return {};
  return blob.substr(4, name_len);
}

namespace {

// The key types we accept, with the name each goes by (an RSA key's depends on the
// signature it was offered with: the caller names it).
struct KnownKind {
  ssh_keytypes_e type;
  KeyKind kind;
  std::string_view name;
};
constexpr KnownKind kKinds[] = {
    {SSH_KEYTYPE_ED25519, KeyKind::ed25519, "ssh-ed25519"},
    {SSH_KEYTYPE_ECDSA_P256, KeyKind::ecdsa_p256, "ecdsa-sha2-nistp256"},
    {SSH_KEYTYPE_ECDSA_P384, KeyKind::ecdsa_p384, "ecdsa-sha2-nistp384"},
    {SSH_KEYTYPE_ECDSA_P521, KeyKind::ecdsa_p521, "ecdsa-sha2-nistp521"},
    {SSH_KEYTYPE_RSA, KeyKind::rsa, {}},
};

}  // namespace

Result<HostKey> HostKey::from_blob(std::string_view blob, std::string_view rsa_name) {
  std::string type_name(key_type_name(blob));
  if (type_name.empty()) return Error("unreadable public key");
  auto type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return Error(fmt::format("unsupported key type {}", type_name));
  ssh_key key = nullptr;
  int rc = ssh_pki_import_pubkey_base64(platform::base64_encode(blob).c_str(), type, &key);
  if (rc != SSH_OK || key == nullptr) return Error("unreadable public key");
  HostKey out;
  // Ownership passes to the shared pointer before the kind check, so the error return below still
  // frees the libssh key.
  out.key_ = std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
  out.blob_ = std::string(blob);
  const auto* known = std::ranges::find(kKinds, ssh_key_type(key), &KnownKind::type);
  if (known == std::end(kKinds)) {
    return Error(fmt::format("unsupported key type {}", ssh_key_type_to_char(ssh_key_type(key))));
  }
  out.kind_ = known->kind;
  out.name_ = known->kind == KeyKind::rsa ? std::string(rsa_name) : std::string(known->name);
  return out;
}

Result<HostKey> HostKey::from_base64(std::string_view text) {
  auto blob = platform::base64_decode(text, platform::Base64LineBreaks::skipped);
  if (!blob) return std::move(blob).error();
  // No RSA name is passed, so an RSA key read here is named "ssh-rsa"; equality ignores names.
  return from_blob(*blob);
}

bool HostKey::equals(const HostKey& other) const {
  if (!same_kind(other)) return false;
  return ssh_key_cmp(key_.get(), other.key_.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace corvane
