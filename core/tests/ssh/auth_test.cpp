/*
 * Logs in to sshd instances to check which credentials a connection tries and how it moves from
 * one to the next. Each AuthTest case takes a host record from the server, sets the credentials
 * under study and connects; the remote user name or the sshd log then tells which login worked.
 * The last two tests need no server and check tilde expansion and the default key list directly.
 */
#include "ssh/auth.hpp"
#include "ssh_fixture.hpp"

#include <fmt/format.h>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

std::string chain(const Error& e) { return fmt::format("{:#}", e); }

class AuthTest : public SshTest {
 protected:
  void SetUp() override { server = start_server(); }
  // The server's host record without any key of the client.
  Host bare(const std::string& name = "target") { return server->host(name); }
  void install_default_key(const std::string& name, const support::KeyPair& kp) {
    // copy_file creates no directories, so the scoped home's .ssh must already exist. Overwriting
    // lets a test replace a key of the same name.
    fs::copy_file(kp.private_key, home.ssh_dir() / name, fs::copy_options::overwrite_existing);
  }
  std::unique_ptr<support::Sshd> server;
};

TEST_F(AuthTest, HostIdentityFileIsAccepted) {
  auto s = connect(host_for(*server, "t"));
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(*run(s->run_command("id -un")), "root\n");
}

TEST_F(AuthTest, TildeIdentityFileIsExpandedToTheHome) {
  fs::copy_file(client_key.private_key, home.path() / "mykey");
  Host h = bare();
  // The key lies outside .ssh under a name that is not a default one, so the login can succeed
  // only if the tilde is expanded.
  h.identity_file = "~/mykey";
  ASSERT_TRUE(connect(h).ok());
}

TEST_F(AuthTest, DefaultKeyFilesFollowAMissingIdentityFile) {
  install_default_key("id_ecdsa", client_key);
  Host h = bare();
  h.identity_file = (dir.path() / "does-not-exist").string();
  auto s = connect(h);
  ASSERT_TRUE(s.ok()) << chain(s.error());
}

TEST_F(AuthTest, PassphraseProtectedDefaultKeyIsSkippedAndPasswordUsed) {
  auto locked = support::make_key_pair(dir.path(), "locked", "ed25519", "secret");
  // This server does authorize the locked key, so only its passphrase stands in the way. The log
  // line checked at the end proves that the password, not the key, opened the session.
  auto server2 = start_server({.authorized_keys = {locked.public_line}});
  install_default_key("id_ed25519", locked);
  Host h = server2->host("pw");
  h.user = support::kTestUser;
  h.password = support::kTestPassword;
  auto s = connect(h);
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(*run(s->run_command("id -un")), fmt::format("{}\n", support::kTestUser));
  EXPECT_NE(server2->log().find("Accepted password for"), std::string::npos) << server2->log();
}

TEST_F(AuthTest, PasswordLoginWhenNoKeyExists) {
  Host h = bare();
  h.user = support::kTestUser;
  h.password = support::kTestPassword;
  auto s = connect(h);
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(*run(s->run_command("id -un")), fmt::format("{}\n", support::kTestUser));
}

TEST_F(AuthTest, FailureNamesTheHostAndCarriesNoCauseOrSecret) {
  struct Case {
    const char* what;
    std::optional<std::string> password;
    std::optional<std::string> identity;
  } cases[] = {
      {"nothing to try", std::nullopt, std::nullopt},
      {"wrong password", std::string("not-the-password"), std::nullopt},
      {"empty password", std::string(""), std::nullopt},
      {"unknown key", std::nullopt, std::string("unknown")},
  };
  auto unknown = support::make_key_pair(dir.path(), "unknown");
  for (const auto& c : cases) {
    Host h = bare("my-host");
    h.user = support::kTestUser;
    h.password = c.password;
    if (c.identity) h.identity_file = unknown.private_key.string();
    auto s = connect(h);
    ASSERT_FALSE(s.ok()) << c.what;
    // The whole chain is compared, so an added cause, a key path or the password in the text would
    // fail the test. An absent and an empty password must read the same.
    EXPECT_EQ(chain(s.error()), "SSH authentication failed for my-host") << c.what;
  }
}

TEST_F(AuthTest, RefusedIdentityFileFallsBackToTheDefaultKeys) {
  // The host names ~/.ssh/id_ed25519, a key the server does not know; the next default
  // key file (id_rsa here) is accepted.
  auto unknown = support::make_key_pair(dir.path(), "unknown");
  install_default_key("id_ed25519", unknown);
  install_default_key("id_rsa", client_key);
  Host h = bare();
  h.identity_file = (home.ssh_dir() / "id_ed25519").string();
  auto s = connect(h);
  ASSERT_TRUE(s.ok()) << chain(s.error());
}

// Only a lone "~" or a leading "~/" is replaced: with home /h, "~/keys/id" becomes "/h/keys/id".
// Other users' homes, a backslash and a later tilde stay as written.
TEST(ExpandTilde, Forms) {
  support::ScopedHome home;
  const std::string h = home.path().string();
  EXPECT_EQ(expand_tilde("~"), h);
  EXPECT_EQ(expand_tilde("~/keys/id"), h + "/keys/id");
  EXPECT_EQ(expand_tilde("~\\keys"), "~\\keys");
  EXPECT_EQ(expand_tilde("~bob/id"), "~bob/id");
  EXPECT_EQ(expand_tilde(""), "");
  EXPECT_EQ(expand_tilde("/abs/~/x"), "/abs/~/x");
}

TEST(DefaultIdentityFiles, FiveFilesInOrder) {
  support::ScopedHome home;
  auto files = default_identity_files();
  std::vector<fs::path> expected;
  for (const char* n : {"id_ed25519", "id_rsa", "id_ecdsa", "id_ecdsa_sk", "id_ed25519_sk"})
    expected.push_back(home.ssh_dir() / n);
  // Comparing vectors checks the order too. The test creates none of these files, so the list must
  // not depend on their presence.
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace corvane::testing
