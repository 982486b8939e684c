// The SSH client settings shared by every connection of one connect call (a target
// and its jump hops): algorithm lists, keepalive and the deadlines of dialling and of
// one-shot commands. Immutable once built; held by reference count.
#pragma once

#include "runtime/task.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

struct ClientConfig {
  // Keepalive: a "keepalive@openssh.com" request after this much silence; the
  // connection ends when more than `keepalive_max` of them in a row got no packet back.
  rt::Duration keepalive_interval = std::chrono::seconds(15);
  unsigned keepalive_max = 3;
  // The deadline of each dial step (TCP + handshake, or tunnel open, or handshake).
  rt::Duration connect_timeout = std::chrono::seconds(10);
  // The deadline of one one-shot command, from the moment its "exec" is handed over.
  rt::Duration command_timeout = std::chrono::seconds(30);

  std::uint64_t rekey_bytes = 1ull << 30;
  std::uint32_t rekey_seconds = 3600;

  // Comma-separated algorithm lists, in order of preference.
  std::string key_exchange = "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
  std::string host_keys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512";
  std::string ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
  std::string macs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256,hmac-sha1-etm@openssh.com,hmac-sha1";
  std::string compression = "none,zlib,zlib@openssh.com";
};

using ClientConfigPtr = std::shared_ptr<const ClientConfig>;

// The settings of the table above (a new object, reference count one). Inside the test
// environment (CORVANE_TEST_ENV=1) a test may shorten the keepalive interval of every
// connection of the process (CORVANE_SSH_KEEPALIVE_MS), so that a silent server is
// given up on in seconds; read once, at the first call.
ClientConfigPtr build_client_config();

// "10 s" for whole seconds, else e.g. "0.25 s": how deadlines appear in messages.
std::string format_duration(rt::Duration d);

}  // namespace corvane
