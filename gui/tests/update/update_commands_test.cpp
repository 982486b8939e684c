// load_update_config, save_update_config and check_update with the real settings file
// and a scripted release feed.
#include <fmt/format.h>

#include "support/https_server.hpp"
#include "update_fixture.hpp"

namespace corvane::gui {
namespace {

using testing::Answer;
using namespace std::chrono_literals;

// Every test runs commands through dispatch() against a settings file in its own temporary folder,
// which SetUp names in XDG_CONFIG_HOME, and compares the Answer, a success flag with JSON text.
class UpdateConfigTest : public testing::UpdateFixture {};

TEST_F(UpdateConfigTest, LoadGivesTheDefaultsForMissingFileSectionAndKeys) {
  const Answer defaults{true, R"({"checkOnStartup":true,"skipVersion":""})"};
  EXPECT_EQ(run("load_update_config"), defaults);
  write_config("[general]\nrefresh_interval = 10\n");
  EXPECT_EQ(run("load_update_config"), defaults);
  // From here each file sets one key alone, so the other one has to take its default by itself.
  write_config("[update]\ncheck_on_startup = false\n");
  EXPECT_EQ(run("load_update_config"), (Answer{true, R"({"checkOnStartup":false,"skipVersion":""})"}));
  write_config("[update]\nskip_version = \"1.2.0\"\n");
  EXPECT_EQ(run("load_update_config"), (Answer{true, R"({"checkOnStartup":true,"skipVersion":"1.2.0"})"}));
}

TEST_F(UpdateConfigTest, ABrokenFileIsReportedByItsOwnMessageAndNeverOverwritten) {
  write_config("[update\ncheck_on_startup = ");
  const Answer refused{false, Json{{"message", fmt::format("Failed to parse config: {}", config_file().string())}}.dump()};
  EXPECT_EQ(run("load_update_config"), refused);
  // These arguments are valid, so the refusal comes from the file: saving has to parse it first in
  // order to keep its other sections, and fails just as loading does.
  EXPECT_EQ(run("save_update_config", R"({"config":{"checkOnStartup":false,"skipVersion":"1.2.0"}})"), refused);
  EXPECT_EQ(read_config(), "[update\ncheck_on_startup = ");
}

TEST_F(UpdateConfigTest, SaveThenLoadAndOtherSectionsKept) {
  write_config("[general]\nrefresh_interval = 10\n");
  // The unknown key "extra" does not refuse the call and does not come back from the load below.
  EXPECT_EQ(run("save_update_config", R"({"config":{"checkOnStartup":false,"skipVersion":"1.2.0","extra":1}})"),
            (Answer{true, "null"}));
  EXPECT_EQ(run("load_update_config"), (Answer{true, R"({"checkOnStartup":false,"skipVersion":"1.2.0"})"}));
  // Only the foreign setting is searched for, which leaves the layout of the rewritten file open.
  EXPECT_NE(read_config().find("refresh_interval = 10"), std::string::npos);
  // The array form, and the empty text that clears the skip.
  EXPECT_EQ(run("save_update_config", R"({"config":[true,""]})"), (Answer{true, "null"}));
  EXPECT_EQ(run("load_update_config"), (Answer{true, R"({"checkOnStartup":true,"skipVersion":""})"}));
  // The text is kept exactly as given.
  EXPECT_EQ(run("save_update_config", R"({"config":{"checkOnStartup":true,"skipVersion":" v1.2.0 "}})"),
            (Answer{true, "null"}));
  EXPECT_EQ(run("load_update_config"), (Answer{true, R"({"checkOnStartup":true,"skipVersion":" v1.2.0 "})"}));
}

TEST_F(UpdateConfigTest, RefusedArgumentsWriteNothing) {
  // In turn: no config, a null one, a null field, an absent field, text for a boolean, a repeated
  // key, and arrays one element too short and one too long.
  const char* refused[] = {
      R"({})",
      R"({"config":null})",
      R"({"config":{"checkOnStartup":true,"skipVersion":null}})",
      R"({"config":{"checkOnStartup":true}})",
      R"({"config":{"checkOnStartup":"true","skipVersion":""}})",
      R"({"config":{"checkOnStartup":true,"skipVersion":"","skipVersion":"1.2.0"}})",
      R"({"config":[true]})",
      R"({"config":[true,"",1]})",
  };
  for (const char* args : refused) {
    Answer a = run("save_update_config", args);
    EXPECT_FALSE(a.ok) << args;
    // The shell's own text (a JSON string), naming the key and the command.
    EXPECT_TRUE(a.json.find("save_update_config") != std::string::npos && a.json.front() == '"') << a.json;
  }
  // No test step wrote the file, so its absence after all the calls shows that none of them got as
  // far as saving.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

class CheckUpdateTest : public testing::UpdateFixture {};

TEST_F(CheckUpdateTest, AnswersTheNewerReleaseWhateverThePreferences) {
  ASSERT_STREQ(std::getenv("CORVANE_TEST_ENV"), "1") << "run through scripts/test-env.sh";
  // This must come before check_update: the first call puts the server's address into
  // CORVANE_RELEASE_API, which the first check of the process reads.
  auto& server = testing::feed_server();
  // Both preferences speak against an answer: startup checks are off and the skipped version is
  // the very one the feed publishes.
  write_config("[update]\ncheck_on_startup = false\nskip_version = \"99.0.0\"\n");
  // The server is shared by the whole process, so requests are counted from here and not from
  // zero.
  const auto before = server.count("feed");
  EXPECT_EQ(run("check_update"),
            (Answer{true, R"({"version":"99.0.0","url":"https://github.com/vasquill7/corvane/releases/tag/v99.0.0",)"
                          R"("tag":"v99.0.0","canSelfUpdate":false})"}));
  EXPECT_TRUE(server.wait_for_count("feed", before + 1, 10s)) << "the feed request";
}

}  // namespace
}  // namespace corvane::gui
