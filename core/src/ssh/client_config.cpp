/*
 * Builds the SSH settings from their defaults, with one keepalive override from the environment,
 * and formats durations for messages.
 */
#include "ssh/client_config.hpp"

#include "platform/env.hpp"

#include <fmt/format.h>

#include <charconv>

namespace corvane {

ClientConfigPtr build_client_config() {
  static const ClientConfig process_default = [] {
    ClientConfig c;
    if (platform::env_var("CORVANE_TEST_ENV").value_or("") != "1") return c;
    const auto ms = platform::env_var("CORVANE_SSH_KEEPALIVE_MS");
    if (!ms || ms->empty()) return c;
    long long value = 0;
    auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
    // The whole text must be one positive number: "1500" gives 1.5 s, while "1500ms", "0" or an
    // overflowing value leaves the default.
    if (ec == std::errc() && end == ms->data() + ms->size() && value > 0) {
      c.keepalive_interval = std::chrono::milliseconds(value);
    }
    return c;
  }();
  return std::make_shared<const ClientConfig>(process_default);
}

std::string format_duration(rt::Duration d) {
  // Anything below a millisecond is cut off first.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} s", static_cast<double>(ms) / 1000.0);
}

}  // namespace corvane
