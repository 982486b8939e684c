// The self-updater: its configuration, the signed manifest (version, platform and the
// build's SHA-256 under one signature), the checks before any change on disk, and the
// atomic replacement of the program file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <future>

#include "dispatch.hpp"
#include "platform/base64.hpp"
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

// One valid set of key, data and signature is checked first, then one part at a time is spoiled,
// so each refusal has a single cause.
TEST(Ed25519Test, VerifiesOnlyTheSignedBytesUnderTheirKey) {
  SigningKey key, other;
  const std::string data = "program bytes";
  const auto pub = *platform::base64_decode(key.public_base64());
  const auto sig = *platform::base64_decode(key.sign_base64(data));
  EXPECT_TRUE(ed25519_verify(pub, data, sig));
  EXPECT_FALSE(ed25519_verify(pub, data + "!", sig));
  EXPECT_FALSE(ed25519_verify(*platform::base64_decode(other.public_base64()), data, sig));
  // An Ed25519 signature has 64 bytes; dropping the first leaves 63, which must give false like
  // any other mismatch.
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
  // The mask drops the file type bits and keeps the permissions. 0751 is an unusual mode, so a
  // replacement created with a common default such as 0644 or 0755 would not pass by chance.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // One entry means the target alone; a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFileTest, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
  // Permission bits do not hold root back, so the write would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  support::TempDir dir;
  const auto target = dir / "corvane";
  support::write_text(target, "old build");
  ::chmod(dir.path().c_str(), 0555);
  // The result is kept and the folder made writable again before anything is asserted, because a
  // failing ASSERT leaves the test at once and the folder would stay read-only.
  auto r = replace_file_atomically(target, "new build");
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(support::read_text(target), "old build");
}

TEST(ReplaceFileTest, AFailedRenameRemovesTheTemporaryFile) {
  support::TempDir dir;
  const auto target = dir / "corvane";
  // A directory stands where the program file should be. A regular file cannot be renamed over a
  // directory, whoever runs the test, so the failure needs no change of permissions.
  std::filesystem::create_directories(target / "inside");
  ASSERT_FALSE(replace_file_atomically(target, "new build").ok());
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  // The iterator does not descend, so "inside" is not counted and the one entry is the target
  // directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Replacement needs a file to replace: a missing one is an error, and none is created in its
// place.
TEST(ReplaceFileTest, AMissingTargetIsAnError) {
  support::TempDir dir;
  EXPECT_FALSE(replace_file_atomically(dir / "absent", "x").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// Each configuration repairs the fault reported before it, which also shows the order of the
// checks: endpoints, then the key, then the program's path. The first one lacks all three and is
// refused for its endpoints.
TEST(UpdaterBuildTest, RefusesNoEndpointsAndBadKeys) {
  EXPECT_EQ(Updater::build(UpdaterConfig{}, "1.1.2", "/x").error().message(), "no update endpoints are configured");
  EXPECT_EQ(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, ""}, "1.1.2", "/x").error().message(),
            "the updater's public key is not a base64 Ed25519 key");
  // This is well-formed base64 but decodes to 5 bytes, while an Ed25519 public key has 32, so the
  // length has to be checked as well as the encoding.
  EXPECT_FALSE(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, base64("short")}, "1.1.2", "/x").ok());
  EXPECT_EQ(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, SigningKey().public_base64()}, "1.1.2", "")
                .error()
                .message(),
            "the program's own file is unknown");
  EXPECT_TRUE(Updater::build(UpdaterConfig{{"https://127.0.0.1:9/m"}, SigningKey().public_base64()}, "1.1.2", "/x").ok());
}

// The lower-case hex SHA-256 of `bytes`, as a manifest names a build.
std::string sha256_hex(std::string_view bytes) {
  std::string hex;
  // Two digits for each byte keep leading zeros: 0x0a becomes "0a", and the 32 bytes of a hash
  // give 64 characters.
  for (unsigned char c : sha256(bytes)) hex += fmt::format("{:02x}", c);
  return hex;
}

// Manifests and downloads on one server; "{{origin}}" is the server itself.
class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr const char* kNewBuild = "#!/bin/sh\necho new build\n";
  // This text is only signed and served as a download, to stand for bytes that differ from the
  // build a manifest names.
  static constexpr const char* kScript = "#!/bin/sh\nrm -rf \"$HOME/important\"\necho owned\n";

  // The manifest text of a build, and the endpoint's answer: that manifest signed by `key`.
  static std::string manifest_text(const std::string& version, std::string_view build,
                                   std::string_view platform = update_platform()) {
    // The hash is taken from `build`, whatever the download later serves. Passing other bytes here
    // gives a correctly signed manifest that does not match its download.
    return nlohmann::json{{"version", version}, {"platform", platform}, {"sha256", sha256_hex(build)}}.dump();
  }
  static std::string envelope(const std::string& manifest, const std::string& signature, const std::string& url) {
    // Base64 carries the manifest's exact bytes, which the signature depends on. The url stays
    // outside the signature; a changed one is caught by the SHA-256 inside the manifest.
    const std::string body = nlohmann::json{{"manifest", base64(manifest)}, {"signature", signature}, {"url", url}}.dump();
    // The body is dumped twice: once as the JSON the updater receives, and once more as a quoted
    // string inside the server's own JSON script. Doubled braces are fmt's escape for single ones.
    return fmt::format(R"({{"status": 200, "body": {}}})", nlohmann::json(body).dump());
  }
  static std::string signed_by(const SigningKey& key, const std::string& manifest, const std::string& url) {
    return envelope(manifest, key.sign_base64(manifest), url);
  }

  // The key has to exist before the server, whose script holds signatures made with it.
  // InstallUpdateTest inherits this function, so GoogleTest runs it again for that suite, with a
  // new key and a new server.
  static void SetUpTestSuite() {
    key_ = new SigningKey();
    const SigningKey stranger;
    // fmt only interprets braces in its format string. This text is passed as an argument, so its
    // double braces reach the server unchanged.
    const std::string build = "{{origin}}/build/corvane";
    const auto good = [&](const std::string& version, const std::string& url, std::string_view bytes) {
      return signed_by(*key_, manifest_text(version, bytes), url);
    };
    // The way the program was once fooled: a signature over the downloaded bytes alone,
    // in a manifest that claims any version.
    const std::string script_manifest = fmt::format(R"({{"version":"9.9.9","url":"{}","signature":"{}"}})",
                                                    "{{origin}}/script/corvane", key_->sign_base64(kScript));
    // A signed manifest of an older build, its version then raised by hand.
    const std::string older = manifest_text("1.0.0", kNewBuild);
    // It differs from `older` in the version alone. The "raised" scenario sends this text with the
    // signature of the other, so the edit has to break the signature.
    const std::string raised = manifest_text("9.9.9", kNewBuild);
    // Each key is a scenario that base() turns into an address. "mismatch" names the hash of other
    // bytes than /build serves, "script_swapped" names the right hash but points to /script, and
    // "gone" points to a path with no entry. Every entry but the last brings its own comma, so a
    // new one belongs before "build".
    server_ = new support::HttpsServer(
        "{" +
        fmt::format(R"("newer": {},)", good("2.0.0", build, kNewBuild)) +
        fmt::format(R"("same": {},)", good("1.1.2", build, kNewBuild)) +
        fmt::format(R"("older": {},)", good("v1.0.0", build, kNewBuild)) +
        fmt::format(R"("no_version": {},)", good("latest", build, kNewBuild)) +
        fmt::format(R"("mismatch": {},)", good("2.0.0", build, "something else")) +
        fmt::format(R"("script_swapped": {},)", good("9.9.9", "{{origin}}/script/corvane", kNewBuild)) +
        fmt::format(R"("gone": {},)", good("2.0.0", "{{origin}}/missing/corvane", kNewBuild)) +
        fmt::format(R"("unsigned_script": {{"status": 200, "body": {}}},)", nlohmann::json(script_manifest).dump()) +
        fmt::format(R"("raised": {},)", envelope(raised, key_->sign_base64(older), build)) +
        fmt::format(R"("stranger": {},)", signed_by(stranger, manifest_text("2.0.0", kNewBuild), build)) +
        fmt::format(R"("other_platform": {},)",
                    signed_by(*key_, manifest_text("2.0.0", kNewBuild, "windows-x86_64"), build)) +
        R"("garbage": {"status": 200, "body": "<html>"},)"
        R"("down": {"status": 503, "body": ""},)" +
        fmt::format(R"("script": {{"status": 200, "bodyBase64": "{}"}},)", base64(kScript)) +
        fmt::format(R"("build": {{"status": 200, "bodyBase64": "{}"}})", base64(kNewBuild)) + "}");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
  }

  // Each test gets a new folder holding only this old program file, which is why the tests can
  // expect exactly one entry in it afterwards.
  void SetUp() override {
    target_ = dir_ / "corvane";
    support::write_text(target_, "old build");
    ::chmod(target_.c_str(), 0755);
  }

  Updater updater(std::vector<std::string> scenarios) {
    UpdaterConfig config;
    // Endpoints keep the order of `scenarios`, which is the order in which check() has to try
    // them.
    for (auto& s : scenarios) config.endpoints.push_back(server_->base(s) + "/manifest.json");
    config.pubkey = key_->public_base64();
    // The running version is fixed at 1.1.2, so 2.0.0 counts as newer and 1.0.0 as older. The
    // result is dereferenced unchecked, since this configuration is always complete.
    return *Updater::build(config, "1.1.2", target_);
  }

  // Shared by the tests of a suite, so that the server is started once for all of them;
  // SetUpTestSuite fills both pointers and TearDownTestSuite deletes what they own.
  static SigningKey* key_;
  static support::HttpsServer* server_;
  support::TempDir dir_;
  std::filesystem::path target_;
  rt::Runtime runtime_{2};
};
SigningKey* UpdaterTest::key_ = nullptr;
support::HttpsServer* UpdaterTest::server_ = nullptr;

// Finding nothing newer is a success holding an empty optional, not an error. 1.1.2 equals the
// running version, and "v1.0.0" is older and shows that a leading v is accepted.
TEST_F(UpdaterTest, NoNewerBuildIsNoUpdate) {
  for (const char* s : {"same", "older"}) {
    auto found = runtime_.block_on(updater({s}).check());
    ASSERT_TRUE(found.ok()) << s << ": " << found.error().full();
    EXPECT_FALSE(found->has_value()) << s;
  }
}

TEST_F(UpdaterTest, UnusableEndpointsAreAnErrorAndTheNextEndpointIsAsked) {
  // Each scenario is the only endpoint, so one unusable answer fails the whole check.
  // "nothing_here" has no entry in the server's script.
  for (const char* s : {"garbage", "down", "no_version", "nothing_here", "unsigned_script", "raised", "stranger",
                        "other_platform"}) {
    auto found = runtime_.block_on(updater({s}).check());
    ASSERT_FALSE(found.ok()) << s;
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // reason in parentheses open.
    EXPECT_EQ(found.error().message().rfind("no update endpoint gave a usable answer (", 0), 0u) << found.error().message();
  }
  // Two endpoints fail in different ways before the third answers, and their errors must not show
  // in the result.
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
  // The first callback gets the size of each piece, not a running total, so the sum has to equal
  // the size of the build. The second must be called once.
  auto done = runtime_.block_on(
      u.download_and_install(**found, [&](std::size_t n) { received += n; }, [&] { ++finished; }));
  ASSERT_TRUE(done.ok()) << done.error().full();
  EXPECT_EQ(support::read_text(target_), kNewBuild);
  EXPECT_EQ(received, std::string_view(kNewBuild).size());
  EXPECT_EQ(finished, 1);
  struct stat st {};
  ::stat(target_.c_str(), &st);
  // SetUp gave the old file mode 0755, and the new build has to take it over to remain executable.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(UpdaterTest, AFailedDownloadOrABuildThatIsNotTheSignedOneChangesNothing) {
  struct Case {
    const char* scenario;
    const char* message;
  } cases[] = {
      {"gone", "Download request failed with status: 404"},
      {"mismatch", "the downloaded update does not match its signed manifest"},
      {"script_swapped", "the downloaded update does not match its signed manifest"},
  };
  for (const auto& c : cases) {
    auto u = updater({c.scenario});
    auto found = runtime_.block_on(u.check());
    // All three manifests are rightly signed and newer, so check() accepts them; the trouble only
    // shows once the download is asked for.
    ASSERT_TRUE(found.ok() && found->has_value()) << c.scenario;
    // Both callbacks may be null when nobody follows the progress.
    auto done = runtime_.block_on(u.download_and_install(**found, nullptr, nullptr));
    ASSERT_FALSE(done.ok()) << c.scenario;
    EXPECT_EQ(done.error().message(), c.message);
    EXPECT_EQ(support::read_text(target_), "old build");
    // The failed download must leave no partial file beside the program either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  }
}

TEST_F(UpdaterTest, WhatTheDecisionRestsOnIsSignedTogether) {
  // A refusal names why: each part of the manifest is only read under a valid signature.
  struct Case {
    const char* scenario;
    std::string reason;
  } cases[] = {
      {"unsigned_script", "the update answer lacks a signed \"manifest\" and its \"signature\""},
      {"raised", "the signature of the update manifest is not valid"},
      {"stranger", "the signature of the update manifest is not valid"},
      {"other_platform", fmt::format("the signed update is for platform \"windows-x86_64\", not \"{}\"", update_platform())},
  };
  for (const auto& c : cases) {
    // With a single endpoint the parentheses hold its reason alone, so the whole message can be
    // compared.
    auto found = runtime_.block_on(updater({c.scenario}).check());
    ASSERT_FALSE(found.ok()) << c.scenario;
    EXPECT_EQ(found.error().message(), fmt::format("no update endpoint gave a usable answer ({})", c.reason));
  }
  // An update found by check() still has to be newer when it is installed.
  auto u = updater({"newer"});
  // The update is made by hand, without check(). Its address and hash fit the build that is
  // served, so the version is the only ground for refusal: 1.0.0 is below 1.1.2.
  auto done = runtime_.block_on(u.download_and_install(FoundUpdate{"1.0.0", server_->base("build") + "/corvane",
                                                                   sha256(kNewBuild)},
                                                       nullptr, nullptr));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "version 1.0.0 is not newer than the running 1.1.2");
  EXPECT_EQ(support::read_text(target_), "old build");
}

// install_update through an application handle whose updater has `config`.
class InstallUpdateTest : public UpdaterTest {
 protected:
  // A default Outcome means that no answer came; `ok` and `json` have a meaning only when
  // `answered` is true.
  struct Outcome {
    bool answered = false;
    bool ok = false;
    std::string json;
  };

  Outcome install(std::optional<UpdaterConfig> config) {
    // A new core for each call starts with its own restart flag, so one case cannot affect the
    // next.
    core_ = std::make_shared<detail::AppCore>();
    core_->updater = std::move(config);
    core_->context.config.version = "1.1.2";
    core_->executable = target_;
    auto handle = std::make_shared<const AppHandle>(core_);
    // A promise cannot be copied, and both callbacks of the responder need it. Shared ownership
    // also keeps it alive if the task answers after this function has given up waiting.
    auto answer = std::make_shared<std::promise<Outcome>>();
    auto answered = answer->get_future();
    gui::Responder reply([answer](gui::Json v) { answer->set_value({true, true, v.dump()}); },
                         [answer](gui::Json e) { answer->set_value({true, false, e.dump()}); });
    gui::CommandContext context{fx_.app(), runtime_.executor(), nullptr, handle};
    EXPECT_TRUE(gui::dispatch(context, "install_update", gui::Json::object(), reply));
    // The task either answers or restarts the program without an answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each round waits up to 5 ms for the answer and then looks at the restart flag, because a
    // successful install sets the flag and never fulfils the promise.
    while (answered.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && !core_->restart.load()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no answer and no restart from install_update within 60 s";
        return {};
      }
    }
    // The loop may have ended on the restart flag, and get() would then block forever. A wait of
    // zero seconds asks whether an answer is there without waiting for one.
    return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? answered.get() : Outcome{};
  }

  UpdaterConfig configured(const char* scenario) {
    return UpdaterConfig{{server_->base(scenario) + "/manifest.json"}, key_->public_base64()};
  }

  static std::string message(const std::string& text) { return gui::Json{{"message", text}}.dump(); }

  gui::testing::Fixture fx_;
  // Kept after install() returns, so that the tests can read the restart flag.
  std::shared_ptr<detail::AppCore> core_;
};

TEST_F(InstallUpdateTest, EachOutcomeHasItsOwnAnswer) {
  // The prefix tells how far the command got: "Self-update is not available yet" when building the
  // updater or checking fails, "Update failed" once an update was found but not installed. Having
  // nothing newer gets a sentence of its own.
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
      {configured("mismatch"), "Update failed: the downloaded update does not match its signed manifest"},
      // The script under a manifest that claims 9.9.9, and an older signed build.
      {configured("unsigned_script"),
       "Self-update is not available yet: no update endpoint gave a usable answer (the update answer lacks a signed "
       "\"manifest\" and its \"signature\")"},
      {configured("older"), "No update is currently available to install."},
  };
  for (auto& c : cases) {
    Outcome out = install(c.config);
    EXPECT_TRUE(out.answered && !out.ok) << c.message;
    EXPECT_EQ(out.json, message(c.message));
    // All cases share one target file, so it has to come through every one of them unchanged.
    EXPECT_EQ(support::read_text(target_), "old build");  // byte for byte
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
    // A refused or failed update must leave the running program alone.
    EXPECT_FALSE(core_->restart.load());
  }
}

TEST_F(InstallUpdateTest, AnInstalledBuildRestartsWithoutAnAnswer) {
  Outcome out = install(configured("newer"));
  // Success is told by the restart alone, so install() returned its default Outcome after seeing
  // the flag.
  EXPECT_FALSE(out.answered);
  EXPECT_EQ(support::read_text(target_), kNewBuild);
  // In this test the restart is no more than a flag on the core; the test process itself goes on.
  EXPECT_TRUE(core_->restart.load());
}

}  // namespace
}  // namespace corvane::shell
