// Release-feed check: whether a newer release of the program has been published.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The program's repository on the code-hosting service: owner and name.
inline constexpr std::string_view RELEASE_REPO = "vasquill7/corvane";
// The web address of the code-hosting service, where release pages live.
inline constexpr std::string_view RELEASE_WEB_BASE = "https://github.com";

// A newer release than the running program.
struct UpdateInfo {
  std::string latest_version;  // the tag without its leading "v"s; the text that was compared
  std::string tag;             // the tag exactly as published
  bool can_self_update = false;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace corvane
