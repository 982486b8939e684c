// A real OpenSSH server on 127.0.0.1 that lets a fresh client key in, in a private
// home, for the command tests that reach a host.
#pragma once

#include <memory>
#include <string>

#include "config/host.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui::testing {

struct ServedHost {
  explicit ServedHost(const std::string& dir_prefix) : dir(dir_prefix) {}

  // A host entry named `name` for the server, signing in with the client key.
  Host served_host(const std::string& name) const {
    Host h = server->host(name);
    h.identity_file = client_key.private_key.string();
    return h;
  }

  support::ScopedHome home;
  support::TempDir dir;
  support::KeyPair client_key = support::make_key_pair(dir.path(), "client");
  std::unique_ptr<support::Sshd> server =
      std::make_unique<support::Sshd>(support::SshdOptions{.authorized_keys = {client_key.public_line}});
};

}  // namespace corvane::gui::testing
