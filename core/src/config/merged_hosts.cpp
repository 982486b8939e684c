/*
 * Builds the host list from two sources: load_hosts supplies the manual hosts and imported_hosts
 * those of the OpenSSH configuration. merge_hosts then joins them, dropping imported hosts that a
 * manual one shadows.
 */
#include "config/merged_hosts.hpp"

#include "config/hosts.hpp"
#include "config/ssh_config.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <string_view>
#include <unordered_set>

namespace corvane {
namespace {

// The hosts of ~/.ssh/config and its includes; empty on any trouble.
std::vector<Host> imported_hosts() {
  const auto home = platform::home_dir();
  if (!home) return {};
  const auto ssh_dir = *home / ".ssh";
  const auto path = ssh_dir / "config";
  if (!platform::path_exists(path)) return {};
  auto text = platform::read_utf8_file(path);
  if (!text) return {};
  IncludeVisitedSet visited;
  return parse_ssh_config(*text, ssh_dir, 0, visited);
}

}  // namespace

Result<std::vector<Host>> load_all_hosts() {
  auto manual = load_hosts();
  if (!manual) return manual;
  return merge_hosts(std::move(*manual), imported_hosts());
}

std::vector<Host> merge_hosts(std::vector<Host> manual, std::vector<Host> imported) {
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> replaced;
  for (const Host& host : manual) {
    names.insert(host.name);
    if (host.original_ssh_host) replaced.insert(*host.original_ssh_host);
  }
  // Both name sets are filled before this move, which leaves manual empty.
  std::vector<Host> merged = std::move(manual);
  for (Host& host : imported) {
    // A manual host "web2" with original_ssh_host "web" hides imported hosts called "web" or
    // "web2". Imported hosts are not compared with each other.
    if (names.contains(host.name) || replaced.contains(host.name)) continue;
    merged.push_back(std::move(host));
  }
  return merged;
}

}  // namespace corvane
