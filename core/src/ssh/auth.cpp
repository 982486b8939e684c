#include "ssh/auth.hpp"

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "runtime/blocking.hpp"

#include <libssh/libssh.h>
#include <fmt/format.h>

#include <memory>

namespace corvane {

namespace {

// Asked for the passphrase of an encrypted key: refuses at once. Without it the crypto
// library would prompt on the terminal (and wait for an answer) or on standard error.
int refuse_passphrase(const char*, char*, std::size_t, int, int, void*) { return -1; }

// Reads and decodes a private key without passphrase. Encrypted keys fail here, in
// every format, without a prompt.
Result<std::shared_ptr<ssh_key_struct>> load_private_key(const std::string& path) {
  auto context = fmt::format("load key from {}", path);
  auto text = platform::read_utf8_file(path);
  if (!text) return std::move(text).error().context(context);
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(text->c_str(), nullptr, refuse_passphrase, nullptr, &key);
  if (rc != SSH_OK || key == nullptr) return Error(context, Error("not a usable private key without passphrase"));
  return std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
}

}  // namespace

std::vector<std::filesystem::path> default_identity_files() {
  auto home = platform::home_dir();
  if (!home) return {};
  auto dir = *home / ".ssh";
  return {dir / "id_ed25519", dir / "id_rsa", dir / "id_ecdsa", dir / "id_ecdsa_sk", dir / "id_ed25519_sk"};
}

std::string expand_tilde(std::string_view path) {
  if (path != "~" && !path.starts_with("~/")) return std::string(path);
  auto home = platform::home_dir();
  if (!home) return std::string(path);
  return platform::display_path(*home) + std::string(path.substr(1));
}

rt::Task<Result<bool>> authenticate_with_key(SshHandle connection, std::string user, std::string key_path) {
  auto loaded = co_await rt::run_blocking([key_path] { return load_private_key(key_path); });
  if (!loaded) co_return std::move(loaded).error().context("load private key job");
  if (!*loaded) co_return std::move(*loaded).error();
  co_return co_await connection->auth_publickey(std::move(user), std::move(**loaded));
}

rt::Task<Result<SshHandle>> authenticate(SshHandle connection, Host host) {
  const std::string user = host.user;
  if (host.identity_file) {
    auto r = co_await authenticate_with_key(connection, user, expand_tilde(*host.identity_file));
    if (r.ok() && *r) co_return connection;
  }
  // The default keys that exist (missing or inaccessible ones are skipped), looked for
  // on the blocking pool. A job that could not run leaves none to try.
  auto found = co_await rt::run_blocking([] {
    std::vector<std::string> paths;
    for (const auto& path : default_identity_files()) {
      if (platform::path_exists(path)) paths.push_back(platform::display_path(path));
    }
    return paths;
  });
  for (const auto& path : found ? *found : std::vector<std::string>{}) {
    auto r = co_await authenticate_with_key(connection, user, path);
    if (r.ok() && *r) co_return connection;
  }
  if (host.password) {
    auto r = co_await connection->auth_password(user, *host.password);
    if (r.ok() && *r) co_return connection;
  }
  connection.reset();
  co_return Error(fmt::format("SSH authentication failed for {}", host.name));
}

}  // namespace corvane
