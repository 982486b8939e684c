// Ed25519 keys and signatures for the updater tests, and base64.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::gui::testing {

// Makes throwaway Ed25519 key pairs and hands out the raw public key and detached signatures as
// padded base64. Each SigningKey generates its own pair, so a signature verifies only against
// public_base64() of the same object.
inline std::string base64(std::string_view bytes) {
  // Four characters per started group of three bytes: a 64-byte signature gives 4 * 22 = 88.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own terminator;
  // n leaves it out.
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("cannot make an Ed25519 key");
  }
  // The public half as the updater's configuration takes it.
  std::string public_base64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
    return base64(std::string_view(reinterpret_cast<char*>(raw), len));
  }
  std::string sign_base64(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t len = sizeof sig;
    // The digest stays null because Ed25519 hashes internally; it signs only in one shot, without
    // update calls.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
      throw std::runtime_error("cannot sign");
    return base64(std::string_view(reinterpret_cast<char*>(sig), len));
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace corvane::gui::testing
