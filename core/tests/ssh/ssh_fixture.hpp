// Common set-up of the SSH tests: a runtime, a private home with an empty ~/.ssh, a
// client key pair and helpers to run engine tasks to completion.
#pragma once

#include "runtime/runtime.hpp"
#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"
#include "ssh/session.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {

class SshTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{4};
  support::ScopedHome home;
  support::TempDir dir{"corvane-ssh"};
  support::KeyPair client_key = support::make_key_pair(dir.path(), "client");

  // A server that accepts `client_key`.
  std::unique_ptr<support::Sshd> start_server(support::SshdOptions options = {}) {
    options.authorized_keys.push_back(client_key.public_line);
    return std::make_unique<support::Sshd>(std::move(options));
  }

  // A host record for `server` that logs in with `client_key`.
  Host host_for(const support::Sshd& server, const std::string& name) {
    Host h = server.host(name);
    h.identity_file = client_key.private_key.string();
    return h;
  }

  template <class T>
  T run(rt::Task<T> task) {
    return runtime.block_on(std::move(task));
  }

  Result<SshSession> connect(const Host& h, ClientConfigPtr config = nullptr) {
    return run(SshSession::connect(h, std::move(config)));
  }
};

}  // namespace corvane::testing
