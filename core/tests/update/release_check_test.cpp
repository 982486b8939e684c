// Whole release-feed checks against a scripted HTTPS server on 127.0.0.1: what is
// offered, and every failure ending in nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "runtime/runtime.hpp"
#include "support/https_server.hpp"
#include "update/update.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Wraps one tag in a scripted 200 answer. The body is itself a JSON string inside the script, so a
// string tag has to arrive with its quotes already escaped, while null or 120 go in bare.
std::string release(const std::string& tag_json) {
  return R"({"status": 200, "body": "{\"url\": \"x\", \"tag_name\": )" + tag_json + R"(, \"assets\": []}"})";
}

class ReleaseCheckTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, so its state carries over from one test to the next in the
  // same process. The keys of this object are the scenario names that the tests pass to base().
  static void SetUpTestSuite() {
    server_ = new support::HttpsServer(std::string("{") +
                                       R"("newer": )" + release(R"(\"v1.2.0\")") + "," +
                                       R"("equal": )" + release(R"(\"v1.1.2\")") + "," +
                                       R"("older": )" + release(R"(\"v1.0.0\")") + "," +
                                       R"("build": )" + release(R"(\"v1.1.2+build.7\")") + "," +
                                       R"("untrusted": )" + release(R"(\"v1.2.0\")") + "," +
                                       R"("null_tag": )" + release("null") + "," +
                                       R"("number_tag": )" + release("120") + "," +
                                       R"("twice": {"status": 200, "body": "{\"tag_name\": \"v1.2.0\", \"tag_name\": \"v1.3.0\"}"},)"
                                       R"("not_json": {"status": 200, "contentType": "text/html", "body": "<html>hi</html>"},)"
                                       R"("s404": {"status": 404, "body": "{\"tag_name\": \"v9.0.0\"}"},)"
                                       R"("s403": {"status": 403, "body": "{\"tag_name\": \"v9.0.0\"}"},)"
                                       R"("s429": {"status": 429, "body": "{\"tag_name\": \"v9.0.0\"}"},)"
                                       R"("s500": {"status": 500, "body": "{\"tag_name\": \"v9.0.0\"}"},)"
                                       R"("s304": {"status": 304, "body": ""},)"
                                       R"("ten_hops": {"redirects": 10, "final": )" + release(R"(\"v1.2.0\")") + "}," +
                                       R"("eleven_hops": {"redirects": 11, "final": )" + release(R"(\"v1.2.0\")") + "}," +
                                       R"("silent": {"hang": true})" + "}");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Runs one check as version 1.1.2 and blocks until it finishes. A failure and an up-to-date
  // answer both come back empty here; the reporting check further down tells them apart.
  std::optional<UpdateInfo> check(const std::string& scenario, std::chrono::milliseconds deadline = 30s) {
    ReleaseFeed feed;
    feed.api_base = server_->base(scenario);
    feed.running_version = "1.1.2";
    feed.deadline = deadline;
    return runtime_.block_on(check_for_update(feed));
  }

  static support::HttpsServer* server_;
  rt::Runtime runtime_{2};
};
support::HttpsServer* ReleaseCheckTest::server_ = nullptr;

TEST_F(ReleaseCheckTest, ANewerTagIsOfferedAndTheRequestIsThePlainGet) {
  auto info = check("newer");
  ASSERT_TRUE(info);
  // The offered version has lost its leading v, while the tag keeps it.
  EXPECT_EQ(*info, (UpdateInfo{"1.2.0", "v1.2.0", false}));
  // The server logs a request as it answers it; the log can reach us after the answer.
  ASSERT_TRUE(server_->wait_for_count("newer", 1, 10s)) << "the request in the server's log";
  auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  // The first path segment is the scenario name, which comes from the base address; the rest is
  // added by the client.
  EXPECT_EQ(requests.back().path, "/newer/repos/vasquill7/corvane/releases/latest");
  EXPECT_EQ(requests.back().user_agent, "corvane/1.1.2");
}

TEST_F(ReleaseCheckTest, BuildMetadataAloneMakesARelease) {
  // 1.1.2+build.7 has the same three numbers as the running 1.1.2, so this offer rests on build
  // metadata ranking above none.
  auto info = check("build");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->latest_version, "1.1.2+build.7");
}

TEST_F(ReleaseCheckTest, TenRedirectsAreFollowed) {
  // The redirect limit is tested from both sides: ten still lead to the final answer, while the
  // eleven in the next test do not.
  auto info = check("ten_hops");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->tag, "v1.2.0");
}

TEST_F(ReleaseCheckTest, EveryOtherAnswerGivesNothing) {
  // Four of the error statuses come with a body naming v9.0.0, so a client that decoded the body
  // without looking at the status would offer an update and fail here.
  for (const char* scenario : {"equal", "older", "null_tag", "number_tag", "twice", "not_json", "s404", "s403", "s429",
                               "s500", "s304", "eleven_hops", "no_such_scenario"}) {
    EXPECT_FALSE(check(scenario).has_value()) << scenario;
  }
  // Exactly eleven hops were taken before the client gave up.
  EXPECT_TRUE(server_->wait_for_count("eleven_hops", 11, 10s)) << "eleven requests of the redirect chain";
  // The wait gives late log entries time to arrive before this exact comparison. Eleven is the
  // first request plus ten followed redirects; the final answer of this chain would take a
  // twelfth.
  EXPECT_EQ(server_->count("eleven_hops"), 11u);
}

TEST_F(ReleaseCheckTest, TheFailuresCarryTheirOwnPhrases) {
  // Calls the fetch step directly, since check_for_update turns its errors into an empty result.
  // No running version is set because nothing is compared.
  auto fetch = [&](const std::string& scenario) {
    ReleaseFeed feed;
    feed.api_base = server_->base(scenario);
    return runtime_.block_on(fetch_latest_release(feed));
  };
  EXPECT_EQ(fetch("s404").error().message(), "release request returned an error status");
  EXPECT_EQ(fetch("eleven_hops").error().message(), "release request failed");
  EXPECT_EQ(fetch("not_json").error().message(), "failed to decode release JSON");
  EXPECT_EQ(fetch("twice").error().message(), "failed to decode release JSON");
  // The outer message is the same for both undecodable bodies; the detail that decode_release
  // reports sits in the first cause.
  EXPECT_EQ(fetch("twice").error().causes().front(), "duplicate field `tag_name`");
}

TEST_F(ReleaseCheckTest, AServerThatNeverAnswersEndsAtTheDeadline) {
  // This scenario hangs, so the check lasts as long as its deadline; 700ms replaces the 30s
  // default to keep the test short.
  EXPECT_FALSE(check("silent", 700ms).has_value());
  // Shows that the request did arrive, so the empty result came from the deadline and not from a
  // failed connection.
  EXPECT_TRUE(server_->wait_for_count("silent", 1, 10s)) << "the request to the silent server";
}

TEST_F(ReleaseCheckTest, NoServerAndNoPlainHttpGiveNothing) {
  ReleaseFeed feed;
  feed.running_version = "1.1.2";
  feed.api_base = "https://127.0.0.1:1";
  EXPECT_FALSE(runtime_.block_on(check_for_update(feed)).has_value());
  // The same server and a scenario that offers v1.2.0 over HTTPS: with the http scheme the answer
  // has to be empty.
  feed.api_base = "http://127.0.0.1:" + std::to_string(server_->port()) + "/newer";
  EXPECT_FALSE(runtime_.block_on(check_for_update(feed)).has_value());
}

TEST_F(ReleaseCheckTest, AServerTheSystemDoesNotTrustGivesNothing) {
  // Copied into a string because the pointer from getenv may not stay valid across unsetenv, and
  // the value is put back below.
  const std::string ca = std::getenv("CURL_CA_BUNDLE");
  ::unsetenv("CURL_CA_BUNDLE");
  // The scenario would offer v1.2.0, as the second check confirms, so the empty answer here comes
  // from the missing CA bundle.
  EXPECT_FALSE(check("untrusted").has_value());
  ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  // The connection ended in the handshake: no request reached the server.
  EXPECT_TRUE(check("untrusted").has_value());
  EXPECT_TRUE(server_->wait_for_count("untrusted", 1, 10s)) << "the trusted request";
  // Two checks ran but one request is logged; the count would be 2 had the first got past the
  // handshake.
  EXPECT_EQ(server_->count("untrusted"), 1u);
}


TEST_F(ReleaseCheckTest, TheReportingCheckTellsAFailureFromUpToDate) {
  // The result has two layers: an error when the check failed, otherwise an optional that is empty
  // when there is nothing newer.
  auto reporting = [&](const std::string& scenario) {
    ReleaseFeed feed;
    feed.api_base = server_->base(scenario);
    feed.running_version = "1.1.2";
    // Kept short because the silent case has to wait it out in full.
    feed.deadline = 700ms;
    return runtime_.block_on(check_for_update_reporting(feed));
  };
  auto newer = reporting("newer");
  ASSERT_TRUE(newer.ok()) << fmt::format("{:#}", newer.error());
  EXPECT_EQ(*newer, (UpdateInfo{"1.2.0", "v1.2.0", false}));
  for (const char* up_to_date : {"equal", "older"}) {
    auto r = reporting(up_to_date);
    ASSERT_TRUE(r.ok()) << up_to_date;
    EXPECT_FALSE(r->has_value()) << up_to_date;
  }
  struct Case {
    const char* scenario;
    const char* message;
  } failures[] = {
      {"s500", "release request returned an error status"},
      {"not_json", "failed to decode release JSON"},
      {"silent", "release request failed"},
  };
  for (const auto& c : failures) {
    auto r = reporting(c.scenario);
    ASSERT_FALSE(r.ok()) << c.scenario;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace corvane
