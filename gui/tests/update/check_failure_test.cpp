// check_update against a feed that answers 500: the manual check fails with what went
// wrong, so the page never takes a failed check for "up to date". A program of its own:
// the feed address is read once per process.
#include "update_fixture.hpp"

namespace corvane::gui {
namespace {

using testing::Answer;

class CheckUpdateFailureTest : public testing::UpdateFixture {
 protected:
  support::HttpsServer server{R"({"down": {"status": 500, "body": "{\"tag_name\": \"v99.0.0\"}"}})"};
  void SetUp() override {
    UpdateFixture::SetUp();
    ::setenv("CORVANE_RELEASE_API", server.base("down").c_str(), 1);
  }
};

TEST_F(CheckUpdateFailureTest, AFailedCheckIsAnErrorNamingWhatFailed) {
  ASSERT_STREQ(std::getenv("CORVANE_TEST_ENV"), "1") << "run through scripts/test-env.sh";
  const std::string message = "The update check failed: release request returned an error status: HTTP 500";
  EXPECT_EQ(run("check_update"), (Answer{false, Json{{"message", message}}.dump()}));
}

}  // namespace
}  // namespace corvane::gui
