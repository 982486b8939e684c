#include "ssh/host_key.hpp"

#include <libssh/libssh.h>

#include <cstdint>

#include "platform/base64.hpp"

namespace corvane {

std::string_view key_type_name(std::string_view blob) {
  // The encoding starts with the key's type name as an SSH string.
  if (blob.size() < 4) return {};
  std::uint32_t name_len = (std::uint32_t(std::uint8_t(blob[0])) << 24) | (std::uint32_t(std::uint8_t(blob[1])) << 16) |
                           (std::uint32_t(std::uint8_t(blob[2])) << 8) | std::uint32_t(std::uint8_t(blob[3]));
  if (name_len > blob.size() - 4) return {};
  return blob.substr(4, name_len);
}

Result<HostKey> HostKey::from_blob(std::string_view blob, std::string_view rsa_name) {
  std::string type_name(key_type_name(blob));
  if (type_name.empty()) return Error("unreadable public key");
  auto type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return Error(fmt::format("unsupported key type {}", type_name));
  ssh_key key = nullptr;
  int rc = ssh_pki_import_pubkey_base64(platform::base64_encode(blob).c_str(), type, &key);
  if (rc != SSH_OK || key == nullptr) return Error("unreadable public key");
  HostKey out;
  out.key_ = std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
  out.blob_ = std::string(blob);
  switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
      out.kind_ = KeyKind::ed25519;
      out.name_ = "ssh-ed25519";
      break;
    case SSH_KEYTYPE_ECDSA_P256:
      out.kind_ = KeyKind::ecdsa_p256;
      out.name_ = "ecdsa-sha2-nistp256";
      break;
    case SSH_KEYTYPE_ECDSA_P384:
      out.kind_ = KeyKind::ecdsa_p384;
      out.name_ = "ecdsa-sha2-nistp384";
      break;
    case SSH_KEYTYPE_ECDSA_P521:
      out.kind_ = KeyKind::ecdsa_p521;
      out.name_ = "ecdsa-sha2-nistp521";
      break;
    case SSH_KEYTYPE_RSA:
      out.kind_ = KeyKind::rsa;
      out.name_ = std::string(rsa_name);
      break;
    default:
      return Error(fmt::format("unsupported key type {}", ssh_key_type_to_char(ssh_key_type(key))));
  }
  return out;
}

Result<HostKey> HostKey::from_base64(std::string_view text) {
  auto blob = platform::base64_decode(text, platform::Base64LineBreaks::skipped);
  if (!blob) return std::move(blob).error();
  return from_blob(*blob);
}

bool HostKey::equals(const HostKey& other) const {
  if (!same_kind(other)) return false;
  return ssh_key_cmp(key_.get(), other.key_.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace corvane
