#include "ssh/known_hosts.hpp"

#include "platform/base64.hpp"

#include "support/keys.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A public key made by ssh-keygen: its file fields and the engine's value.
struct Key {
  std::string type;
  std::string base64;
  HostKey key;
};

Key make_key(const fs::path& dir, const std::string& name, const std::string& type = "ed25519") {
  auto kp = support::make_key_pair(dir, name, type);
  auto a = kp.public_line.find(' ');
  auto b = kp.public_line.find(' ', a + 1);
  std::string word = kp.public_line.substr(0, a);
  std::string b64 = kp.public_line.substr(a + 1, b - a - 1);
  auto blob = platform::base64_decode(b64);
  auto key = HostKey::from_blob(*blob, "rsa-sha2-256");
  if (!key) throw std::runtime_error(key.error().full());
  return {word, b64, *key};
}

class KnownHostsTest : public ::testing::Test {
 protected:
  support::ScopedHome home;
  support::TempDir keys_dir{"corvane-keys"};
  Key ed = make_key(keys_dir.path(), "ed");
  Key ed_other = make_key(keys_dir.path(), "ed2");
  fs::path file = home.ssh_dir() / "known_hosts";

  bool verify(const std::string& host, std::uint16_t port, const HostKey& key) {
    return SessionHandler{host, port}.verify_host_key(key);
  }
  void write(const std::string& text) { support::write_text(file, text); }
  std::string content() { return support::read_text(file); }
};

TEST_F(KnownHostsTest, FirstUseCreatesFolderAndFileThenAcceptsWithoutChange) {
  fs::remove_all(home.ssh_dir());
  EXPECT_TRUE(verify("server.example", 22, ed.key));
  const std::string entry = fmt::format("\nserver.example ssh-ed25519 {}\n\n", ed.base64);
  EXPECT_EQ(content(), entry);
  EXPECT_TRUE(verify("server.example", 22, ed.key));
  EXPECT_EQ(content(), entry);
}

// The folder holds private keys too: a new one is the user's alone; an existing one
// keeps whatever mode its owner gave it.
TEST_F(KnownHostsTest, NewSshFolderIsPrivateAndAnExistingOneKeepsItsMode) {
  const mode_t old_mask = ::umask(022);
  fs::remove_all(home.ssh_dir());
  EXPECT_TRUE(verify("server.example", 22, ed.key));
  EXPECT_EQ(fs::status(home.ssh_dir()).permissions(), fs::perms::owner_all);

  fs::remove_all(home.ssh_dir());
  fs::create_directory(home.ssh_dir());
  fs::permissions(home.ssh_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(verify("server.example", 22, ed.key));
  EXPECT_EQ(fs::status(home.ssh_dir()).permissions(), fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec);
  EXPECT_EQ(content(), fmt::format("\nserver.example ssh-ed25519 {}\n\n", ed.base64));
  ::umask(old_mask);
}

TEST_F(KnownHostsTest, NonDefaultPortIsBracketedAndPortsNeverCrossMatch) {
  EXPECT_TRUE(verify("h", 2222, ed.key));
  EXPECT_EQ(content(), fmt::format("\n[h]:2222 ssh-ed25519 {}\n\n", ed.base64));
  // A bracketed port-22 entry never matches port 22, a plain name never another port:
  // the host counts as new, so the key is appended rather than refused.
  write(fmt::format("[h]:22 ssh-ed25519 {}\n", ed_other.base64));
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_NE(content().find(fmt::format("\nh ssh-ed25519 {}\n", ed.base64)), std::string::npos);
  write(fmt::format("h ssh-ed25519 {}\n", ed_other.base64));
  EXPECT_TRUE(verify("h", 2200, ed.key));
  EXPECT_NE(content().find(fmt::format("\n[h]:2200 ssh-ed25519 {}\n", ed.base64)), std::string::npos);
  EXPECT_FALSE(verify("h", 22, ed.key));
}

TEST_F(KnownHostsTest, LineFeedBeforeEntryOnlyWhenFileDoesNotEndWithOne) {
  write("# no line feed at the end");
  EXPECT_TRUE(verify("a", 22, ed.key));
  EXPECT_EQ(content(), fmt::format("# no line feed at the end\na ssh-ed25519 {}\n\n", ed.base64));
  write("# ends with one\n");
  EXPECT_TRUE(verify("a", 22, ed.key));
  EXPECT_EQ(content(), fmt::format("# ends with one\na ssh-ed25519 {}\n\n", ed.base64));
}

TEST_F(KnownHostsTest, HostListElementsAliasesAndOpenSshHashedNames) {
  write(fmt::format("alias,h ssh-ed25519 {}\n", ed.base64));
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_FALSE(verify("h", 22, ed_other.key));
  // Let OpenSSH hash an entry for [hashed]:2222 and check that it matches.
  write(fmt::format("[hashed]:2222 ssh-ed25519 {}\n", ed.base64));
  ASSERT_EQ(support::run_program({"ssh-keygen", "-q", "-H", "-f", file.string()}), 0);
  ASSERT_TRUE(content().starts_with("|1|")) << content();
  std::string hashed = content();
  EXPECT_FALSE(verify("hashed", 2222, ed_other.key));
  EXPECT_EQ(content(), hashed);
  EXPECT_TRUE(verify("hashed", 2222, ed.key));
  EXPECT_EQ(content(), hashed);
}

TEST_F(KnownHostsTest, PatternsAndCaseAreLiteral) {
  write(fmt::format("h* ssh-ed25519 {}\nHOST ssh-ed25519 {}\n", ed_other.base64, ed_other.base64));
  EXPECT_TRUE(verify("hx", 22, ed.key));    // no pattern matching: new host
  EXPECT_TRUE(verify("host", 22, ed.key));  // other case: new host
  EXPECT_FALSE(verify("h*", 22, ed.key));   // literally the same name: changed key
}

TEST_F(KnownHostsTest, FieldsAreSeparatedByRunsOfSpacesAndTabs) {
  // An entry written with tabs is read: the stored key is checked, nothing is appended.
  const std::string tabbed = fmt::format("tabbed\tssh-ed25519\t{}\n", ed_other.base64);
  write(tabbed);
  EXPECT_FALSE(verify("tabbed", 22, ed.key));
  EXPECT_TRUE(verify("tabbed", 22, ed_other.key));
  EXPECT_EQ(content(), tabbed);
  // Leading blanks, mixed runs and a trailing comment.
  const std::string spaced = fmt::format(" \t spaced  \t ssh-ed25519 \t\t{} \t a comment\t\n", ed.base64);
  write(spaced);
  EXPECT_TRUE(verify("spaced", 22, ed.key));
  EXPECT_FALSE(verify("spaced", 22, ed_other.key));
  EXPECT_EQ(content(), spaced);
  // A comment after leading blanks is still a comment; a line of blanks is no entry.
  write(fmt::format("  \t# spaced ssh-ed25519 {}\n \t \n", ed_other.base64));
  EXPECT_TRUE(verify("spaced", 22, ed.key));
  EXPECT_NE(content().find(fmt::format("\nspaced ssh-ed25519 {}\n", ed.base64)), std::string::npos);
}

TEST_F(KnownHostsTest, KeyKindsAreCheckedSeparately) {
  auto ecdsa = make_key(keys_dir.path(), "ec", "ecdsa");
  // A host with keys of another kind only: the presented kind is refused, not learnt.
  const std::string ecdsa_only = fmt::format("h {} {}\n", ecdsa.type, ecdsa.base64);
  write(ecdsa_only);
  EXPECT_FALSE(verify("h", 22, ed.key));
  EXPECT_EQ(content(), ecdsa_only);
  EXPECT_TRUE(verify("h", 22, ecdsa.key));
  // With keys of both kinds on file each is checked against its own kind.
  write(fmt::format("h {} {}\nh ssh-ed25519 {}\n", ecdsa.type, ecdsa.base64, ed.base64));
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_TRUE(verify("h", 22, ecdsa.key));
  EXPECT_FALSE(verify("h", 22, ed_other.key));

  write(fmt::format("h ssh-ed25519 {}\nh ssh-ed25519 {}\n", ed_other.base64, ed.base64));
  EXPECT_FALSE(verify("h", 22, ed.key));  // a different key of the same kind wins
  write(fmt::format("h ssh-ed25519 {}\nh ssh-ed25519 {}\n", ed.base64, ed.base64));
  EXPECT_TRUE(verify("h", 22, ed.key));
}

TEST_F(KnownHostsTest, KindsOnFileAreOfferedFirstInTheConfiguredOrder) {
  const std::string configured = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512";
  auto ecdsa = make_key(keys_dir.path(), "ec", "ecdsa");
  auto rsa = make_key(keys_dir.path(), "rsa", "rsa");
  struct Case {
    std::string file;
    std::string offered;
  };
  const std::vector<Case> cases = {
      {"", configured},
      {fmt::format("[h]:2222 {} {}\n", ecdsa.type, ecdsa.base64),
       "ecdsa-sha2-nistp256,ssh-ed25519,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512"},
      // Every RSA signature name stands for the one RSA kind.
      {fmt::format("[h]:2222 ssh-rsa {}\n[h]:2222 {} {}\n", rsa.base64, ecdsa.type, ecdsa.base64),
       "ecdsa-sha2-nistp256,rsa-sha2-256,rsa-sha2-512,ssh-ed25519,ecdsa-sha2-nistp521"},
      {fmt::format("[h]:2222 ssh-ed25519 {}\n", ed.base64), configured},
      // Keys of other hosts, revoked keys and certificate authorities change nothing.
      {fmt::format("h {0} {1}\n@revoked [h]:2222 {0} {1}\n@cert-authority [h]:2222 {0} {1}\n", ecdsa.type,
                   ecdsa.base64),
       configured},
      // A file the check refuses anyway leaves the offer as configured.
      {fmt::format("[h]:2222 {} {}\nbad\xff\n", ecdsa.type, ecdsa.base64), configured},
  };
  for (const auto& c : cases) {
    write(c.file);
    EXPECT_EQ(SessionHandler({"h", 2222}).host_key_algorithms(configured), c.offered) << c.file;
  }
}

TEST_F(KnownHostsTest, RsaKeysMatchWhateverTheirTypeWord) {
  auto rsa = make_key(keys_dir.path(), "rsa", "rsa");
  auto rsa_other = make_key(keys_dir.path(), "rsa2", "rsa");
  for (const char* word : {"ssh-rsa", "rsa-sha2-256", "rsa-sha2-512"}) {
    write(fmt::format("h {} {}\n", word, rsa.base64));
    EXPECT_TRUE(verify("h", 22, rsa.key)) << word;
    EXPECT_FALSE(verify("h", 22, rsa_other.key)) << word;
  }
  fs::remove(file);
  EXPECT_TRUE(verify("h", 22, rsa.key));
  EXPECT_EQ(content(), fmt::format("\nh rsa-sha2-256 {}\n\n", rsa.base64));
}

TEST_F(KnownHostsTest, UnreadableFileContentRefuses) {
  write(fmt::format("other ssh-ed25519 {}\nbad\xff line x y\n", ed.base64));
  EXPECT_FALSE(verify("h", 22, ed.key));
  // A stored key of a kind the engine cannot read (DSA) for this host.
  std::string dss_blob = std::string("\0\0\0\7ssh-dss", 11) + std::string("\0\0\0\1\1\0\0\0\1\1\0\0\0\1\1\0\0\0\1\1", 20);
  write(fmt::format("h ssh-dss {}\n", platform::base64_encode(dss_blob)));
  EXPECT_FALSE(verify("h", 22, ed.key));
  EXPECT_TRUE(verify("someone-else", 22, ed.key));  // lines of other hosts are never decoded
}

TEST_F(KnownHostsTest, CommentAndCertificateAuthorityLinesMatchNothing) {
  write(fmt::format("#h ssh-ed25519 {}\n@cert-authority h ssh-ed25519 {}\n", ed_other.base64, ed_other.base64));
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_NE(content().find(fmt::format("\nh ssh-ed25519 {}\n", ed.base64)), std::string::npos);
}

TEST_F(KnownHostsTest, RevokedKeysAreRefusedAndNeverStored) {
  auto rsa = make_key(keys_dir.path(), "rsa", "rsa");
  const std::string dss_blob =
      std::string("\0\0\0\7ssh-dss", 11) + std::string("\0\0\0\1\1\0\0\0\1\1\0\0\0\1\1\0\0\0\1\1", 20);
  struct Case {
    std::string file;
    const HostKey* presented;
    bool accepted;
    bool appended;
  };
  const std::vector<Case> cases = {
      // The presented key is revoked for the host: refused, even when also trusted.
      {fmt::format("@revoked h ssh-ed25519 {}\n", ed.base64), &ed.key, false, false},
      {fmt::format("h ssh-ed25519 {0}\n@revoked\th  ssh-ed25519 {0}\n", ed.base64), &ed.key, false, false},
      {fmt::format("@revoked alias,h ssh-ed25519 {}\n", ed.base64), &ed.key, false, false},
      // An RSA key is revoked whatever signature name either side carries.
      {fmt::format("@revoked h rsa-sha2-512 {}\n", rsa.base64), &rsa.key, false, false},
      // A revoked key of another host, or another revoked key of this host, changes nothing.
      {fmt::format("@revoked other ssh-ed25519 {}\nh ssh-ed25519 {}\n", ed.base64, ed.base64), &ed.key, true, false},
      {fmt::format("@revoked h ssh-ed25519 {}\n", ed_other.base64), &ed.key, true, true},
      // A revoked entry is no key on file: the host is still new for other keys.
      {fmt::format("@revoked h ssh-ed25519 {}\n", ed_other.base64), &rsa.key, true, true},
      // An unreadable key under the marker for this host is an unreadable file.
      {"@revoked h ssh-ed25519 not-base64\n", &ed.key, false, false},
      // Revoked host lists are read as OpenSSH reads them: wildcards, any letter case,
      // and "!" ruling a name out.
      {fmt::format("@revoked * ssh-ed25519 {}\n", ed.base64), &ed.key, false, false},
      {fmt::format("@revoked other,? ssh-ed25519 {}\n", ed.base64), &ed.key, false, false},
      {fmt::format("@revoked H ssh-ed25519 {}\n", ed.base64), &ed.key, false, false},
      {fmt::format("@revoked *,!h ssh-ed25519 {}\n", ed.base64), &ed.key, true, true},
      {fmt::format("@revoked h?* ssh-ed25519 {}\n", ed.base64), &ed.key, true, true},
      // A revoked key of a kind never accepted (DSA) can name no presented key.
      {fmt::format("@revoked * ssh-dss {}\n", platform::base64_encode(dss_blob)), &ed.key, true, true},
  };
  for (const auto& c : cases) {
    write(c.file);
    EXPECT_EQ(verify("h", 22, *c.presented), c.accepted) << c.file;
    EXPECT_EQ(content() != c.file, c.appended) << c.file;
  }
  // A revoked line hashed by OpenSSH for the host.
  write(fmt::format("h ssh-ed25519 {}\n", ed.base64));
  ASSERT_EQ(support::run_program({"ssh-keygen", "-q", "-H", "-f", file.string()}), 0);
  write("@revoked " + content());
  std::string hashed = content();
  EXPECT_FALSE(verify("h", 22, ed.key));
  EXPECT_EQ(content(), hashed);
}

TEST_F(KnownHostsTest, UnwritableLocationAcceptsWithoutStoring) {
  // ".ssh" is a regular file: nothing can be read or created below it.
  fs::remove_all(home.ssh_dir());
  support::write_text(home.ssh_dir(), "not a folder");
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_TRUE(verify("h", 22, ed_other.key));
  EXPECT_EQ(support::read_text(home.ssh_dir()), "not a folder");
  // "known_hosts" is a folder: no stored keys, nothing appended.
  fs::remove(home.ssh_dir());
  fs::create_directories(file);
  EXPECT_TRUE(verify("h", 22, ed.key));
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
}  // namespace corvane
