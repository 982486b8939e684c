// record_key_setup and record_key_file: a key setup noted in the host's hosts.toml entry.
#include "commands/keysetup.hpp"
#include "config/hosts.hpp"

#include <fmt/format.h>

#include <ctime>

namespace corvane::gui::commands {

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  auto nanos = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm utc{};
  ::gmtime_r(&tt, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      text += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      text += fmt::format(".{:06}", nanos / 1000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  return text + "+00:00";
}

namespace {

// The hosts.toml entry that holds `host`'s key: its own (the first of its name), or for
// a host that comes only from ~/.ssh/config a new manual copy that takes the imported
// host's place, as saving an edit of it does. The program then finds the key after a
// restart, when password login may be off. None for a manual host without an entry.
Host* key_entry(std::vector<Host>& hosts, const Host& host) {
  for (auto& h : hosts) {
    if (h.name == host.name) return &h;
  }
  if (host.source != HostSource::ssh_config) return nullptr;
  Host adopted = host;
  adopted.source = HostSource::manual;
  adopted.original_ssh_host = host.name;
  adopted.password.reset();  // the entry needs no credential store
  hosts.push_back(std::move(adopted));
  return &hosts.back();
}

}  // namespace

void record_key_setup(const Host& host, const std::string& key_path, bool password_disabled) {
  // Under the lock every writer of hosts.toml holds, so no concurrent save is undone.
  (void)update_hosts([&](std::vector<Host>& hosts) -> Status {
    Host* h = key_entry(hosts, host);
    if (h == nullptr) return Error("host has no entry in hosts.toml");  // nothing to save
    h->identity_file = key_path;
    h->key_setup_date = rfc3339_utc(std::chrono::system_clock::now());
    if (password_disabled) {
      h->password_auth_disabled = true;
      h->password.reset();  // the save deletes it from the credential store, read or not
      h->password_unknown = false;
    }
    return {};
  });
}

Status record_key_file(const Host& host, const std::string& key_path) {
  bool listed = true;
  auto saved = update_hosts([&](std::vector<Host>& hosts) -> Status {
    Host* h = key_entry(hosts, host);
    if (h == nullptr) {
      listed = false;
      return Error("host has no entry in hosts.toml");  // nothing to save
    }
    h->identity_file = key_path;
    return {};
  });
  if (!listed) return {};
  return saved;
}

}  // namespace corvane::gui::commands
