#include "ssh/host_key.hpp"

#include <libssh/libssh.h>

#include <array>
#include <cstdint>

namespace corvane {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0) return Error("invalid base64 length");
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    bool last = i + 4 == clean.size();
    int pad = 0;
    std::array<int, 4> v{};
    for (int j = 0; j < 4; ++j) {
      char c = clean[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return Error("invalid base64 padding");
      v[j] = sextet(c);
      if (v[j] < 0) return Error("invalid base64 character");
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += char(n >> 16);
    if (pad < 2) out += char((n >> 8) & 0xff);
    if (pad < 1) out += char(n & 0xff);
  }
  return out;
}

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
  int rc = ssh_pki_import_pubkey_base64(base64_encode(blob).c_str(), type, &key);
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
  auto blob = base64_decode(text);
  if (!blob) return std::move(blob).error();
  return from_blob(*blob);
}

bool HostKey::equals(const HostKey& other) const {
  if (!same_kind(other)) return false;
  return ssh_key_cmp(key_.get(), other.key_.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace corvane
