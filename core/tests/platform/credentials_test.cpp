// Runs against the Secret Service of the private D-Bus session set up by
// scripts/test-env.sh (an unlocked gnome-keyring), never the user's own keyring.
#include "platform/credentials.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace corvane::platform {
namespace {

std::optional<std::string> lookup(std::string_view host) {
  auto found = lookup_password(host);
  EXPECT_TRUE(found.ok()) << fmt::format("{:#}", found.error());
  return found.ok() ? *found : std::nullopt;
}

TEST(CredentialStore, StoreReplaceLookUpAndRemove) {
  const std::string host = "cred-test-web";
  ASSERT_TRUE(remove_password(host).ok());
  EXPECT_EQ(lookup(host), std::nullopt);

  ASSERT_TRUE(store_password(host, "first secret").ok());
  EXPECT_EQ(lookup(host), "first secret");
  ASSERT_TRUE(store_password(host, "second secret").ok());  // replaces, no second entry
  EXPECT_EQ(lookup(host), "second secret");

  ASSERT_TRUE(remove_password(host).ok());
  EXPECT_EQ(lookup(host), std::nullopt);
  EXPECT_TRUE(remove_password(host).ok());  // a missing entry is no error
}

TEST(CredentialStore, EntriesAreKeyedByTheExactHostName) {
  const std::pair<std::string, std::string> entries[] = {
      {"cred-test-a", "pa"},
      {"cred-test-A", "pA"},                         // case matters
      {"cred-test a b", "p with spaces"},
      {"cred-test-\xC3\xBC", "p\xC3\xA4\xC3\xB6 \xE2\x82\xAC"},  // non-ASCII name and secret
      {"cred-test-empty", ""},
  };
  for (const auto& [host, secret] : entries) ASSERT_TRUE(store_password(host, secret).ok()) << host;
  for (const auto& [host, secret] : entries) EXPECT_EQ(lookup(host), secret) << host;
  ASSERT_TRUE(remove_password("cred-test-a").ok());
  EXPECT_EQ(lookup("cred-test-a"), std::nullopt);
  EXPECT_EQ(lookup("cred-test-A"), "pA");
  for (const auto& [host, secret] : entries) EXPECT_TRUE(remove_password(host).ok());
}

TEST(CredentialStore, AllEntriesInOneLookup) {
  const std::pair<std::string, std::string> entries[] = {
      {"cred-all-a", "pa"}, {"cred-all-b", "p b"}, {"cred-all-\xC3\xBC", "p\xC3\xA4"}, {"cred-all-empty", ""}};
  for (const auto& [host, secret] : entries) ASSERT_TRUE(store_password(host, secret).ok()) << host;
  ASSERT_TRUE(store_password("cred-all-b", "replaced").ok());
  ASSERT_TRUE(remove_password("cred-all-gone").ok());
  // Tests running beside this one add and remove entries of the same store; one that
  // vanishes mid-read fails a whole request (after its own retries), so ask again.
  auto all_now = [] {
    auto all = lookup_all_passwords();
    for (int i = 0; !all.ok() && i < 50; ++i) all = lookup_all_passwords();
    return all;
  };
  auto all = all_now();
  ASSERT_TRUE(all.ok()) << fmt::format("{:#}", all.error());
  EXPECT_EQ(all->at("cred-all-a"), "pa");
  EXPECT_EQ(all->at("cred-all-b"), "replaced");
  EXPECT_EQ(all->at("cred-all-\xC3\xBC"), "p\xC3\xA4");
  EXPECT_EQ(all->at("cred-all-empty"), "");
  EXPECT_FALSE(all->contains("cred-all-gone"));
  // What one lookup per host finds (of this test's own entries: other tests share the store).
  for (const auto& [host, secret] : entries) EXPECT_EQ(lookup(host), all->at(host)) << host;
  for (const auto& [host, secret] : entries) EXPECT_TRUE(remove_password(host).ok());
  all = all_now();
  ASSERT_TRUE(all.ok()) << fmt::format("{:#}", all.error());
  EXPECT_FALSE(all->contains("cred-all-a"));
}

// The entry carries our own schema name, so other programs' secrets with a "host"
// attribute are never read or removed by us.
TEST(CredentialStore, EntriesUseTheProgramsOwnSchema) {
  ASSERT_TRUE(store_password("cred-test-schema", "s").ok());
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      ::popen("secret-tool search --all host cred-test-schema 2>&1", "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  EXPECT_NE(out.find("schema = org.corvane.Desktop.HostPassword"), std::string::npos) << out;
  EXPECT_TRUE(remove_password("cred-test-schema").ok());
}

}  // namespace
}  // namespace corvane::platform
