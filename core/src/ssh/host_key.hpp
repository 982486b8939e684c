// A server host key as the engine compares and stores it: its kind, the type word an
// appended known-hosts entry carries, and its SSH public-key encoding (RFC 4253 6.6).
#pragma once

#include "error.hpp"

#include <memory>
#include <string>
#include <string_view>

struct ssh_key_struct;

namespace corvane {

enum class KeyKind { ed25519, ecdsa_p256, ecdsa_p384, ecdsa_p521, rsa };

class HostKey {
 public:
  // Reads an SSH public-key encoding. Only Ed25519, ECDSA on P-256/P-384/P-521 and RSA
  // keys are accepted; DSA, security-key and certificate kinds are errors.
  // `rsa_name` is the type word used for an RSA key (the negotiated signature algorithm).
  static Result<HostKey> from_blob(std::string_view blob, std::string_view rsa_name = "ssh-rsa");
  // Reads the base64 text of an SSH public-key encoding (CR and LF in it are skipped).
  static Result<HostKey> from_base64(std::string_view text);

  KeyKind kind() const { return kind_; }
  // "ssh-ed25519", "ecdsa-sha2-nistp256", ..., or the RSA signature algorithm name.
  const std::string& name() const { return name_; }
  // The SSH public-key encoding.
  const std::string& blob() const { return blob_; }

  // Same kind (all RSA keys are one kind whatever their name).
  bool same_kind(const HostKey& other) const { return kind_ == other.kind_; }
  // Same kind and same key material.
  bool equals(const HostKey& other) const;

 private:
  KeyKind kind_ = KeyKind::ed25519;
  std::string name_;
  std::string blob_;
  std::shared_ptr<ssh_key_struct> key_;
};

// The type name an SSH public-key encoding starts with; empty when it is cut short.
std::string_view key_type_name(std::string_view blob);

}  // namespace corvane
