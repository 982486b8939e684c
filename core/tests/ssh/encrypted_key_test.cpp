// Passphrase-protected private keys count as failed attempts at once: no prompt on the
// terminal or on standard error, no wait for an answer. ctest runs these tests also
// without a controlling terminal (setsid) and with one (script), see CMakeLists.txt.
#include "runtime/time.hpp"
#include "ssh/auth.hpp"
#include "ssh_fixture.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct LockedKey {
  std::string label;
  std::string type;
  bool pem;  // re-written in the old PEM format (else OpenSSH's own format)
};

const std::vector<LockedKey> kLockedKeys = {
    {"RSA in PEM", "rsa", true},
    {"ECDSA in PEM", "ecdsa", true},
    {"Ed25519 in the OpenSSH format", "ed25519", false},
};

class EncryptedKeyTest : public SshTest {
 protected:
  support::KeyPair locked(const LockedKey& k) {
    auto kp = support::make_key_pair(dir.path(), "locked-" + k.type, k.type, "secret");
    if (k.pem &&
        support::run_program({"ssh-keygen", "-q", "-p", "-m", "PEM", "-P", "secret", "-N", "secret", "-f",
                              kp.private_key.string()}) != 0)
      throw std::runtime_error("ssh-keygen could not rewrite the key in PEM");
    return kp;
  }
};

TEST_F(EncryptedKeyTest, LoadingALockedKeyFailsAtOnceWithoutAPrompt) {
  // The server would take every one of these keys, were it loaded.
  std::vector<support::KeyPair> keys;
  support::SshdOptions options;
  for (const auto& k : kLockedKeys) {
    keys.push_back(locked(k));
    options.authorized_keys.push_back(keys.back().public_line);
  }
  auto server = start_server(options);
  auto conn = connect(host_for(*server, "opened"));
  ASSERT_TRUE(conn.ok()) << fmt::format("{:#}", conn.error());
  for (std::size_t i = 0; i < kLockedKeys.size(); ++i) {
    SCOPED_TRACE(kLockedKeys[i].label);
    const auto path = keys[i].private_key.string();
    ASSERT_NE(support::read_text(keys[i].private_key).find(kLockedKeys[i].pem ? "ENCRYPTED" : "OPENSSH PRIVATE KEY"),
              std::string::npos);
    ::testing::internal::CaptureStderr();
    auto r = run(rt::with_timeout(30s, authenticate_with_key(conn->handle, "root", path)));
    const auto said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << "loading the key waited for an answer (30 s)";
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error().message(), fmt::format("load key from {}", path));
    EXPECT_EQ(said.find("phrase"), std::string::npos) << "a prompt was written: " << said;
  }
}

TEST_F(EncryptedKeyTest, ALockedIdentityFileIsAFailedAttemptAndTheDefaultKeyFollows) {
  auto server = start_server();
  fs::copy_file(client_key.private_key, home.ssh_dir() / "id_ed25519");
  for (const auto& k : kLockedKeys) {
    SCOPED_TRACE(k.label);
    auto key = locked(k);
    Host h = server->host("locked");
    h.identity_file = key.private_key.string();
    ::testing::internal::CaptureStderr();
    auto s = run(rt::with_timeout(30s, SshSession::connect(h)));
    const auto said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.has_value()) << "the connect waited for an answer (30 s)";
    ASSERT_TRUE(s->ok()) << fmt::format("{:#}", s->error());
    EXPECT_EQ(said.find("phrase"), std::string::npos) << "a prompt was written: " << said;
  }
}

}  // namespace
}  // namespace corvane::testing
