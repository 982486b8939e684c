/*
 * Asks a release feed for its latest release and decides whether the tag ranks above the running
 * version. fetch_latest_release makes the request, turns each failed outcome into an error and
 * passes a good body to decode_release, which streams it through TagReader. newer_release then
 * compares the two versions. The reporting check hands errors on, while the quiet one turns them
 * into an empty result. Feeds are passed by value, so each coroutine keeps its own copy across
 * suspensions.
 */
#include "update/update.hpp"

#include "platform/env.hpp"
#include "update/http.hpp"
#include "update/semver.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace corvane {

namespace {

// Reads only what the check needs, without building a document: the top level must be
// an object, and its "tag_name" must be there once, as a string. Nested values are
// passed over whatever they hold.
class TagReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> tag;
  // Set by fail() and parse_error(); decode_release uses it as the error text.
  std::string problem;

  bool null() override { return value(std::nullopt, "null"); }
  bool boolean(bool) override { return value(std::nullopt, "a boolean"); }
  bool number_integer(number_integer_t) override { return value(std::nullopt, "a number"); }
  bool number_unsigned(number_unsigned_t) override { return value(std::nullopt, "a number"); }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt, "a number"); }
  bool string(string_t& s) override { return value(std::move(s), ""); }
  bool binary(binary_t&) override { return value(std::nullopt, "binary"); }
  // The mark must be set before enter(), which refuses any container at depth 0 without it.
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object_ = true;
    if (!enter("an object")) return false;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter("an array"); }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Depth 1 is directly inside the top object, so a "tag_name" in a nested object is ignored. For
  // {"tag_name":"v1.2.0"} the key sets both marks, then the string reaches value(), which clears
  // want_ and fills tag. seen_ stays set, so a second such key fails.
  bool key(string_t& k) override {
    if (depth_ == 1 && k == "tag_name") {
      if (seen_) return fail("duplicate field `tag_name`");
      seen_ = true;
      want_ = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    problem = e.what();
    return false;
  }

 private:
  bool fail(std::string why) {
    problem = std::move(why);
    return false;
  }
  // Runs for each opening brace or bracket. A top-level array fails here, as does a container
  // given as the tag; others only raise the depth, which the matching end call lowers again.
  bool enter(const char* what) {
    if (depth_ == 0 && !top_is_object_) return fail(fmt::format("invalid type: {}, expected an object", what));
    if (depth_ == 1 && want_) return fail(fmt::format("invalid type: {}, expected a string for `tag_name`", what));
    ++depth_;
    return true;
  }
  // Takes each scalar; `s` is empty for anything but a string. Returning false stops the parser,
  // so the first problem is the one kept.
  bool value(std::optional<std::string> s, const char* what) {
    if (depth_ == 0) return fail(fmt::format("invalid type: {}, expected an object", s ? "a string" : what));
    if (depth_ == 1 && want_) {
      want_ = false;
      if (!s) return fail(fmt::format("invalid type: {}, expected a string for `tag_name`", what));
      tag = std::move(*s);
    }
    return true;
  }

  // Number of containers open at this point of the text.
  int depth_ = 0;
  bool top_is_object_ = false;
  bool seen_ = false;
  // True only between the "tag_name" key and its value.
  bool want_ = false;
};

// An empty variable counts as unset.
std::optional<std::string> env_text(const char* name) {
  auto v = platform::env_var_utf8(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view program_version() { return CORVANE_PROGRAM_VERSION; }

const ReleaseFeed& ReleaseFeed::process_default() {
  static const ReleaseFeed feed = [] {
    ReleaseFeed f;
    if (platform::env_var("CORVANE_TEST_ENV").value_or("") != "1") return f;
    if (auto base = env_text("CORVANE_RELEASE_API")) {
      while (!base->empty() && base->back() == '/') base->pop_back();
      f.api_base = *base;
    }
    if (auto ms = env_text("CORVANE_RELEASE_DEADLINE_MS")) {
      long long value = 0;
      auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
      // The whole text must be a positive number: "250" is taken, while "250ms", "0" and "-5"
      // leave the default deadline.
      if (ec == std::errc() && end == ms->data() + ms->size() && value > 0) f.deadline = std::chrono::milliseconds(value);
    }
    return f;
  }();
  return feed;
}

Result<GithubRelease> decode_release(std::string_view body) {
  TagReader reader;
  // The last argument makes parsing strict: anything but whitespace after the JSON value is an
  // error.
  const bool ok = nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json, true);
  if (!ok) return Error(reader.problem.empty() ? "invalid JSON" : reader.problem);
  if (!reader.tag) return Error("missing field `tag_name`");
  return GithubRelease{std::move(*reader.tag)};
}

rt::Task<Result<GithubRelease>> fetch_latest_release(ReleaseFeed feed) {
  HttpRequest request;
  request.url = fmt::format("{}/repos/{}/releases/latest", feed.api_base, RELEASE_REPO);
  request.user_agent = fmt::format("corvane/{}", feed.running_version);
  request.deadline = feed.deadline;
  HttpOutcome out = co_await http_get(std::move(request));
  using Kind = HttpOutcome::Kind;
  switch (out.kind) {
    case Kind::no_client:
      co_return Error("failed to build HTTP client", Error(out.detail));
    case Kind::no_response:
      co_return Error("release request failed", Error(out.detail));
    case Kind::error_status:
      co_return Error("release request returned an error status", Error(fmt::format("HTTP {}", out.status)));
    case Kind::bad_body:
      co_return Error("failed to decode release JSON", Error(out.detail));
    case Kind::ok:
      break;
  }
  auto release = decode_release(out.body);
  if (!release) co_return Error("failed to decode release JSON", release.error());
  co_return std::move(*release);
}

std::optional<UpdateInfo> newer_release(std::string_view tag_name, std::string_view running_version) {
  std::string_view latest = tag_name;
  // Drops every leading "v", so "v1.3.0" gives "1.3.0". For a tag of only "v" the search finds
  // nothing, and min() limits the cut to the whole text; the empty rest is then no version.
  latest.remove_prefix(std::min(latest.find_first_not_of('v'), latest.size()));
  auto published = SemVer::parse(latest);
  auto running = SemVer::parse(running_version);
  // With 1.2.0 running, 1.3.0 is newer, but 1.2.0 and 1.2.0-rc.1 are not. A text that does not
  // parse on either side also means no update.
  if (!published || !running || !(*published > *running)) return std::nullopt;
  return UpdateInfo{std::string(latest), std::string(tag_name), false};
}

rt::Task<Result<std::optional<UpdateInfo>>> check_for_update_reporting(ReleaseFeed feed) {
  // The feed is copied, not moved, because its running_version is needed after the request.
  auto release = co_await fetch_latest_release(feed);
  if (!release) co_return std::move(release).error();
  co_return newer_release(release->tag_name, feed.running_version);
}

rt::Task<std::optional<UpdateInfo>> check_for_update(ReleaseFeed feed) {
  auto checked = co_await check_for_update_reporting(std::move(feed));
  if (!checked) co_return std::nullopt;
  co_return std::move(*checked);
}

rt::Task<std::optional<UpdateInfo>> check_for_update() {
  co_return co_await check_for_update(ReleaseFeed::process_default());
}

}  // namespace corvane
