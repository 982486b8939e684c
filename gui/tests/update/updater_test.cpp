// The self-updater: its configuration, the manifest, the signature check before any
// change on disk, and the atomic replacement of the program file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <future>

#include "commands/commands.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_core.hpp"
#include "shell/app_handle.hpp"
#include "support.hpp"
#include "shell/updater.hpp"
#include "signing.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane::shell {
namespace {

using gui::testing::base64;
using gui::testing::SigningKey;

TEST(Base64Test, DecodesStrictly) {
  EXPECT_EQ(decode_base64(""), std::string());
  EXPECT_EQ(decode_base64("YQ=="), "a");
  EXPECT_EQ(decode_base64("YWI="), "ab");
  EXPECT_EQ(decode_base64("YWJj"), "abc");
  EXPECT_EQ(decode_base64(base64(std::string("\0\xff\x10", 3))), std::string("\0\xff\x10", 3));
  for (const char* bad : {"YQ=", "Y===", "YW J", "YWJ\n", "YW*j", "=YWJ"}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(Ed25519Test, VerifiesOnlyTheSignedBytesUnderTheirKey) {
  SigningKey key, other;
  const std::string data = "program bytes";
  const auto pub = *decode_base64(key.public_base64());
  const auto sig = *decode_base64(key.sign_base64(data));
  EXPECT_TRUE(ed25519_verify(pub, data, sig));
  EXPECT_FALSE(ed25519_verify(pub, data + "!", sig));
  EXPECT_FALSE(ed25519_verify(*decode_base64(other.public_base64()), data, sig));
  EXPECT_FALSE(ed25519_verify(pub, data, sig.substr(1)));
  EXPECT_FALSE(ed25519_verify("", data, sig));
}

TEST(ReplaceFileTest, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  support::TempDir dir;
  const auto target = dir / "corvane";
  support::write_text(target, "old build");
  ::chmod(target.c_str(), 0751);
  ASSERT_TRUE(replace_file_atomically(target, "new build").ok());
  EXPECT_EQ(support::read_text(target), "new build");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFileTest, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  support::TempDir dir;
  const auto target = dir / "corvane";
  support::write_text(target, "old build");
  ::chmod(dir.path().c_str(), 0555);
  auto r = replace_file_atomically(target, "new build");
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(support::read_text(target), "old build");
}

TEST(ReplaceFileTest, AFailedRenameRemovesTheTemporaryFile) {
  support::TempDir dir;
  const auto target = dir / "corvane";
  std::filesystem::create_directories(target / "inside");
  ASSERT_FALSE(replace_file_atomically(target, "new build").ok());
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFileTest, AMissingTargetIsAnError) {
  support::TempDir dir;
  EXPECT_FALSE(replace_file_atomically(dir / "absent", "x").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(UpdaterBuildTest, RefusesNoEndpointsAndBadKeys) {
  EXPECT_EQ(Updater::build(UpdaterConfig{}, "1.1.2", "/x").error().message(), "no update endpoints are configured");
  EXPECT_EQ(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, ""}, "1.1.2", "/x").error().message(),
            "the updater's public key is not a base64 Ed25519 key");
  EXPECT_FALSE(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, base64("short")}, "1.1.2", "/x").ok());
  EXPECT_EQ(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, SigningKey().public_base64()}, "1.1.2", "")
                .error()
                .message(),
            "the program's own file is unknown");
  EXPECT_TRUE(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, SigningKey().public_base64()}, "1.1.2", "/x").ok());
}

// Manifests and downloads on one server; "{{origin}}" is the server itself.
class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr const char* kNewBuild = "#!/bin/sh\necho new build\n";

  static void SetUpTestSuite() {
    key_ = new SigningKey();
    const std::string good = key_->sign_base64(kNewBuild);
    const std::string wrong = key_->sign_base64("something else");
    auto manifest = [](const std::string& version, const std::string& url, const std::string& sig) {
      const std::string json = fmt::format(R"({{"version":"{}","url":"{}","signature":"{}"}})", version, url, sig);
      return fmt::format(R"({{"status": 200, "body": {}}})", nlohmann::json(json).dump());
    };
    server_ = new support::HttpsServer(
        "{" +
        fmt::format(R"("newer": {},)", manifest("2.0.0", "{{origin}}/build/corvane", good)) +
        fmt::format(R"("same": {},)", manifest("1.1.2", "{{origin}}/build/corvane", good)) +
        fmt::format(R"("older": {},)", manifest("v1.0.0", "{{origin}}/build/corvane", good)) +
        fmt::format(R"("no_version": {},)", manifest("latest", "{{origin}}/build/corvane", good)) +
        fmt::format(R"("bad_sig": {},)", manifest("2.0.0", "{{origin}}/build/corvane", wrong)) +
        fmt::format(R"("gone": {},)", manifest("2.0.0", "{{origin}}/missing/corvane", good)) +
        R"("garbage": {"status": 200, "body": "<html>"},)"
        R"("down": {"status": 503, "body": ""},)" +
        fmt::format(R"("build": {{"status": 200, "bodyBase64": "{}"}})", base64(kNewBuild)) + "}");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
  }

  void SetUp() override {
    target_ = dir_ / "corvane";
    support::write_text(target_, "old build");
    ::chmod(target_.c_str(), 0755);
  }

  Updater updater(std::vector<std::string> scenarios) {
    UpdaterConfig config;
    for (auto& s : scenarios) config.endpoints.push_back(server_->base(s) + "/manifest.json");
    config.pubkey = key_->public_base64();
    return *Updater::build(config, "1.1.2", target_);
  }

  static SigningKey* key_;
  static support::HttpsServer* server_;
  support::TempDir dir_;
  std::filesystem::path target_;
  rt::Runtime runtime_{2};
};
SigningKey* UpdaterTest::key_ = nullptr;
support::HttpsServer* UpdaterTest::server_ = nullptr;

TEST_F(UpdaterTest, NoNewerBuildIsNoUpdate) {
  for (const char* s : {"same", "older"}) {
    auto found = runtime_.block_on(updater({s}).check());
    ASSERT_TRUE(found.ok()) << s << ": " << found.error().full();
    EXPECT_FALSE(found->has_value()) << s;
  }
}

TEST_F(UpdaterTest, UnusableEndpointsAreAnErrorAndTheNextEndpointIsAsked) {
  for (const char* s : {"garbage", "down", "no_version", "nothing_here"}) {
    auto found = runtime_.block_on(updater({s}).check());
    ASSERT_FALSE(found.ok()) << s;
    EXPECT_EQ(found.error().message().rfind("no update endpoint gave a usable answer (", 0), 0u) << found.error().message();
  }
  auto found = runtime_.block_on(updater({"down", "garbage", "newer"}).check());
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->version, "2.0.0");
}

TEST_F(UpdaterTest, AGoodBuildReplacesTheProgramAndReportsItsDownload) {
  auto u = updater({"newer"});
  auto found = runtime_.block_on(u.check());
  ASSERT_TRUE(found.ok() && found->has_value());
  std::size_t received = 0;
  int finished = 0;
  auto done = runtime_.block_on(
      u.download_and_install(**found, [&](std::size_t n) { received += n; }, [&] { ++finished; }));
  ASSERT_TRUE(done.ok()) << done.error().full();
  EXPECT_EQ(support::read_text(target_), kNewBuild);
  EXPECT_EQ(received, std::string_view(kNewBuild).size());
  EXPECT_EQ(finished, 1);
  struct stat st {};
  ::stat(target_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(UpdaterTest, AFailedDownloadOrABadSignatureChangesNothing) {
  struct Case {
    const char* scenario;
    const char* message;
  } cases[] = {
      {"gone", "Download request failed with status: 404"},
      {"bad_sig", "the signature of the downloaded update is not valid"},
  };
  for (const auto& c : cases) {
    auto u = updater({c.scenario});
    auto found = runtime_.block_on(u.check());
    ASSERT_TRUE(found.ok() && found->has_value()) << c.scenario;
    auto done = runtime_.block_on(u.download_and_install(**found, nullptr, nullptr));
    ASSERT_FALSE(done.ok()) << c.scenario;
    EXPECT_EQ(done.error().message(), c.message);
    EXPECT_EQ(support::read_text(target_), "old build");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  }
}

// install_update through an application handle whose updater has `config`.
class InstallUpdateTest : public UpdaterTest {
 protected:
  struct Outcome {
    bool answered = false;
    bool ok = false;
    std::string json;
  };

  Outcome install(std::optional<UpdaterConfig> config) {
    core_ = std::make_shared<detail::AppCore>();
    core_->updater = std::move(config);
    core_->context.config.version = "1.1.2";
    core_->executable = target_;
    auto handle = std::make_shared<const AppHandle>(core_);
    auto out = std::make_shared<Outcome>();
    gui::Responder reply([out](gui::Json v) { *out = {true, true, v.dump()}; },
                         [out](gui::Json e) { *out = {true, false, e.dump()}; });
    gui::CommandContext context{fx_.app(), runtime_.executor(), nullptr, handle};
    runtime_.block_on(gui::commands::install_update(context, gui::Json::object(), reply));
    return *out;
  }

  UpdaterConfig configured(const char* scenario) {
    return UpdaterConfig{{server_->base(scenario) + "/manifest.json"}, key_->public_base64()};
  }

  static std::string message(const std::string& text) { return gui::Json{{"message", text}}.dump(); }

  gui::testing::Fixture fx_;
  std::shared_ptr<detail::AppCore> core_;
};

TEST_F(InstallUpdateTest, EachOutcomeHasItsOwnAnswer) {
  struct Case {
    std::optional<UpdaterConfig> config;
    std::string message;
  } cases[] = {
      {std::nullopt, "Self-update is not available yet: the updater plugin is not registered"},
      {UpdaterConfig{}, "Self-update is not available yet: no update endpoints are configured"},
      {configured("same"), "No update is currently available to install."},
      {configured("down"),
       "Self-update is not available yet: no update endpoint gave a usable answer (the endpoint answered with status 503)"},
      {configured("gone"), "Update failed: Download request failed with status: 404"},
      {configured("bad_sig"), "Update failed: the signature of the downloaded update is not valid"},
  };
  for (auto& c : cases) {
    Outcome out = install(c.config);
    EXPECT_TRUE(out.answered && !out.ok) << c.message;
    EXPECT_EQ(out.json, message(c.message));
    EXPECT_EQ(support::read_text(target_), "old build");
    EXPECT_FALSE(core_->restart.load());
  }
}

TEST_F(InstallUpdateTest, AnInstalledBuildRestartsWithoutAnAnswer) {
  Outcome out = install(configured("newer"));
  EXPECT_FALSE(out.answered);
  EXPECT_EQ(support::read_text(target_), kNewBuild);
  EXPECT_TRUE(core_->restart.load());
}

}  // namespace
}  // namespace corvane::shell
