// A second program on the same profile, for the cross-process tests: makes `count`
// load-change-save updates of one settings file, each adding one entry named
// "<prefix>-<i>" (for config.toml: setting the skipped version to that name).
// Usage: settings_writer hosts|snippets|config <prefix> <count>. Exit status 0 when
// every update was acknowledged; each failure is printed.
#include "config/hosts.hpp"
#include "config/snippets.hpp"
#include "config/update_settings.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 4) {
    std::fputs("usage: settings_writer hosts|snippets|config <prefix> <count>\n", stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  const std::string prefix = argv[2];
  const int count = std::stoi(argv[3]);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = fmt::format("{}-{}", prefix, i);
    Status done;
    if (kind == "hosts") {
      done = update_hosts([&](std::vector<Host>& hosts) {
        Host host;
        host.name = name;
        host.hostname = "10.0.0.1";
        host.user = "u";
        hosts.push_back(std::move(host));
        return Status();
      });
    } else if (kind == "snippets") {
      done = update_snippets([&](std::vector<Snippet>& snippets) {
        Snippet snippet;
        snippet.name = name;
        snippet.command = "true";
        snippets.push_back(std::move(snippet));
        return Status();
      });
    } else {
      done = write_update_settings(true, name);
    }
    if (!done) {
      ++failures;
      fmt::print(stderr, "{}: {:#}\n", name, done.error());
    }
  }
  return failures == 0 ? 0 : 1;
}
