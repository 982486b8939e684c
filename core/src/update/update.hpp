// Release-feed check: whether a newer release of the program has been published.
#pragma once

#include "error.hpp"
#include "event/records.hpp"
#include "runtime/task.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The program's repository on the code-hosting service: owner and name.
inline constexpr std::string_view RELEASE_REPO = "vasquill7/corvane";
// The web address of the code-hosting service, where release pages live.
inline constexpr std::string_view kReleaseWebBase = "https://github.com";
// The service's REST API, where the feed of releases is asked.
inline constexpr std::string_view kReleaseApiBase = "https://api.github.com";
// The version of this build, the one a release is compared with.
std::string_view program_version();

// Where and how a check asks, and which version it compares with.
struct ReleaseFeed {
  std::string api_base = std::string(kReleaseApiBase);  // scheme and host, no trailing "/"
  std::string running_version = std::string(program_version());
  std::chrono::milliseconds deadline{30'000};              // for the whole request

  // The feed of this process: the defaults, except that inside the test environment
  // (CORVANE_TEST_ENV=1) a test may point the check at a local server
  // (CORVANE_RELEASE_API) and shorten its deadline (CORVANE_RELEASE_DEADLINE_MS). Read
  // once, at the first call.
  static const ReleaseFeed& process_default();
};

// The decoded answer of the feed: only the tag is read.
struct GithubRelease {
  std::string tag_name;
};

// One request for the latest release. Errors: "failed to build HTTP client",
// "release request failed", "release request returned an error status",
// "failed to decode release JSON" (the client's or reader's description beneath).
rt::Task<Result<GithubRelease>> fetch_latest_release(ReleaseFeed feed);

// The release's JSON decoded: an object whose one "tag_name" member is a string.
Result<GithubRelease> decode_release(std::string_view body);

// The newer release, or none when the published release is not newer (or its tag is
// no version); a failure of the request or of its answer is the error of
// fetch_latest_release. For a check the user asked for, which must tell a failure
// from "up to date".
rt::Task<Result<std::optional<UpdateInfo>>> check_for_update_reporting(ReleaseFeed feed);

// The newer release, or none: when the published release is not newer, and after every
// failure (which is dropped without a word).
rt::Task<std::optional<UpdateInfo>> check_for_update(ReleaseFeed feed);
rt::Task<std::optional<UpdateInfo>> check_for_update();

// The UpdateInfo of `tag_name` when it is a version above `running_version`.
std::optional<UpdateInfo> newer_release(std::string_view tag_name, std::string_view running_version);

}  // namespace corvane
