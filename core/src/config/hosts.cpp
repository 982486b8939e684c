/*
 * Reads hosts.toml into Host records and writes the manual ones back, keeping passwords in the
 * credential store instead of the file. Loading parses the text, maps each table with read_host,
 * then looks up the passwords the tables lack. Saving runs under hosts_file_lock(): it renders the
 * text, checks its size, brings the store entries in line and replaces the file last.
 * password_unknown links the two directions: a lookup that failed on load makes the save keep that
 * entry. update_hosts runs both as one locked sequence.
 */
#include "config/hosts.hpp"

#include "config/settings_file.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"
#include "platform/credentials.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

using toml_read::Failures;

// Maps one table of the `hosts` array; none when a failure was recorded.
std::optional<Host> read_host(const toml::table& table, Failures& failures) {
  // Reading goes on after a bad key, so one pass can record failures for several keys of the
  // table; ok remembers that one of them failed.
  Host host;
  bool ok = true;
  const auto check = [&](const auto& value) { ok = ok && value.has_value(); };
  const auto text = [&](std::string_view key, std::optional<std::string>& field) {
    // An absent key leaves the field empty and ok untouched. The assignment yields the field
    // itself, so check sees a key that is present but unreadable as an empty optional and clears
    // ok.
    if (const auto* node = table.get(key)) check(field = toml_read::read_string(*node, failures, key));
  };

  std::optional<std::string> name, hostname, user;
  text("name", name);
  text("hostname", hostname);
  text("user", user);
  if (const auto* node = table.get("port")) {
    auto port = toml_read::read_u16(*node, failures, "port");
    check(port);
    // The 22 here only fills in after a failed read, when ok is false and the host is dropped
    // below. An absent key keeps the default of Host.
    host.port = port.value_or(22);
  }
  text("identity_file", host.identity_file);
  text("password", host.password);
  text("proxy_jump", host.proxy_jump);
  if (const auto* node = table.get("tags")) {
    auto tags = toml_read::read_string_array(*node, failures, "tags");
    check(tags);
    if (tags) host.tags = std::move(*tags);
  }
  text("notes", host.notes);
  if (const auto* node = table.get("source")) {
    std::optional<HostSource> source;
    if (auto s = toml_read::read_string(*node, failures, "source")) {
      source = parse_host_source(*s);
      if (!source) {
        failures.add(node->source().begin,
                     fmt::format("unknown variant `{}`, expected `ssh_config` or `manual`", *s));
      }
    }
    check(source);
    host.source = source.value_or(HostSource::manual);
  }
  text("original_ssh_host", host.original_ssh_host);
  if (const auto* node = table.get("monitoring")) {
    std::optional<MonitorMode> mode;
    if (auto s = toml_read::read_string(*node, failures, "monitoring")) {
      mode = parse_monitor_mode(*s);
      if (!mode) {
        failures.add(node->source().begin,
                     fmt::format("unknown variant `{}`, expected one of `ssh`, `tcp_port`, `tcp`, `tcpPort`", *s));
      }
    }
    check(mode);
    host.monitoring = mode.value_or(MonitorMode::ssh);
  }
  if (const auto* node = table.get("monitor_port")) {
    check(host.monitor_port = toml_read::read_u16(*node, failures, "monitor_port"));
  }
  text("key_setup_date", host.key_setup_date);
  if (const auto* node = table.get("password_auth_disabled")) {
    check(host.password_auth_disabled = toml_read::read_bool(*node, failures, "password_auth_disabled"));
  }
  // Past this point each key that is present was read successfully, so once contains() confirms
  // name and hostname, both optionals can be dereferenced.
  if (!ok) return std::nullopt;

  if (!table.contains("name")) {
    failures.add(table.source().begin, "missing field `name`");
    return std::nullopt;
  }
  if (!table.contains("hostname")) {
    failures.add(table.source().begin, "missing field `hostname`");
    return std::nullopt;
  }
  host.name = std::move(*name);
  host.hostname = std::move(*hostname);
  // An empty user in the file is kept; only an absent key takes the login name of the environment.
  host.user = user ? std::move(*user) : default_user();
  return host;
}

struct ParsedHosts {
  std::vector<Host> hosts;
  std::vector<bool> password_in_file;  // per host: its table holds a password key
};

Result<ParsedHosts> parse_hosts(std::string_view text) {
  auto doc = toml_read::parse(text);
  if (!doc) return std::move(doc).error();
  ParsedHosts parsed;
  Failures failures(text);
  toml_read::for_each_table(*doc, "hosts", "struct Host", failures, [&](const toml::table& table) {
    if (auto host = read_host(table, failures)) {
      parsed.hosts.push_back(std::move(*host));
      // Pushed together with the host, so index i means the same table in both vectors; load_hosts
      // relies on that.
      parsed.password_in_file.push_back(table.contains("password"));
    }
  });
  // One bad table fails the whole file. Returning just the good hosts would let the next save
  // write the file without the others.
  if (failures.any()) return failures.error();
  return parsed;
}

void write_host(TomlWriter& out, const Host& host) {
  out.array_table_header("hosts");
  out.string_value("name", host.name);
  out.string_value("hostname", host.hostname);
  out.string_value("user", host.user);
  out.int_value("port", host.port);
  if (host.identity_file) out.string_value("identity_file", *host.identity_file);
  if (host.proxy_jump) out.string_value("proxy_jump", *host.proxy_jump);
  if (!host.tags.empty()) out.string_array("tags", host.tags);
  if (host.notes) out.string_value("notes", *host.notes);
  out.string_value("source", to_string(HostSource::manual));
  if (host.original_ssh_host) out.string_value("original_ssh_host", *host.original_ssh_host);
  // The ssh mode is left out because read_host takes an absent key as ssh. A file that said "tcp"
  // is written back as "tcp_port".
  if (host.monitoring == MonitorMode::tcp_port) out.string_value("monitoring", to_string(MonitorMode::tcp_port));
  if (host.monitor_port) out.int_value("monitor_port", *host.monitor_port);
  if (host.key_setup_date) out.string_value("key_setup_date", *host.key_setup_date);
  if (host.password_auth_disabled) out.bool_value("password_auth_disabled", *host.password_auth_disabled);
}

}  // namespace

std::optional<std::filesystem::path> hosts_path() {
  if (auto dir = platform::settings_dir()) return *dir / "hosts.toml";
  return std::nullopt;
}

Result<std::vector<Host>> load_hosts() {
  auto path = hosts_path();
  if (!path) return Error("Cannot determine hosts config path");
  auto text = read_settings_text(*path);
  if (!text) return std::move(text).error();
  if (!*text) return std::vector<Host>();

  auto parsed = parse_hosts(**text);
  if (!parsed) return std::move(parsed).error().context(fmt::format("Failed to parse {}", platform::display_path(*path)));

  // A table that holds a password keeps it; the others take theirs from the store, all
  // read in one request (one per host should that fail). A failed lookup leaves the
  // password absent and marks it unknown, so that a later save keeps the entry.
  auto& hosts = parsed->hosts;
  bool wanted = false;
  for (std::size_t i = 0; i < hosts.size(); ++i) wanted = wanted || !parsed->password_in_file[i];
  // With no tables, or a password in each, the credential store is not asked at all. hosts is a
  // reference, so the std::move is what avoids copying the list.
  if (!wanted) return std::move(hosts);
  auto stored = platform::lookup_all_passwords();
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (parsed->password_in_file[i]) continue;
    if (stored) {
      // A successful bulk read without this name means there is no entry: the password stays empty
      // and password_unknown stays false, so a later save treats it as none.
      if (auto found = stored->find(hosts[i].name); found != stored->end()) hosts[i].password = found->second;
    } else if (auto one = platform::lookup_password(hosts[i].name); !one) {
      hosts[i].password_unknown = true;
    } else if (*one) {
      hosts[i].password = std::move(**one);
    }
  }
  return std::move(hosts);
}

std::string render_hosts(std::span<const Host> hosts) {
  TomlWriter out;
  bool any = false;
  for (const Host& host : hosts) {
    if (host.source != HostSource::manual) continue;
    write_host(out, host);
    any = true;
  }
  if (!any) out.empty_array("hosts");
  return out.take();
}

Status save_hosts(std::span<const Host> hosts) {
  auto dir = platform::settings_dir();
  if (!dir) return Error("Cannot determine app config directory");
  std::scoped_lock lock(hosts_file_lock());
  if (auto made = create_settings_dir(*dir); !made) return made;
  const auto target = *dir / "hosts.toml";
  // Checked before any password is stored, so a refused save changes nothing.
  const std::string text = render_hosts(hosts);
  if (auto fits = check_settings_size(target, text); !fits) return fits;

  // The entries as they are, read in one request (one per host should that fail).
  auto stored = platform::lookup_all_passwords();
  // Has three outcomes: an error when the entry could not be read, an empty optional when there is
  // none, otherwise the stored password.
  const auto current_password = [&](const std::string& name) -> Result<std::optional<std::string>> {
    if (!stored) return platform::lookup_password(name);
    if (auto found = stored->find(name); found != stored->end()) return std::optional<std::string>(found->second);
    return std::optional<std::string>();
  };
  for (const Host& host : hosts) {
    if (host.source != HostSource::manual) continue;
    // A password that could not be read is not known to be gone: its entry stays.
    if (!host.password && host.password_unknown) continue;
    // An entry that already holds the host's password, or no entry for a host without
    // one, is left alone: every write makes the keyring save itself to disk.
    auto current = current_password(host.name);
    // Compares two optionals, so none against none also counts as equal. A stored "a" with a host
    // password "b" goes on to the write below.
    if (current && *current == host.password) continue;
    if (!host.password) {
      // Nothing to keep: a store out of reach leaves its entry (if any) as it is.
      if (!current) continue;
      if (Status removed = platform::remove_password(host.name); !removed) {
        return std::move(removed).error().context(fmt::format("Failed to remove the password of host {}", host.name));
      }
      // Keeps the snapshot in step: a second host called "web" without a password then finds no
      // entry and asks for no second removal.
      if (stored) stored->erase(host.name);  // hosts sharing a name share one entry
      continue;
    }
    if (!current) {
      return std::move(current).error().context(
          fmt::format("Cannot save the password of host {}: no credential store (Secret Service) can be reached",
                      host.name));
    }
    if (Status written = platform::store_password(host.name, *host.password); !written) {
      return std::move(written).error().context(fmt::format("Failed to store the password of host {}", host.name));
    }
    if (stored) (*stored)[host.name] = *host.password;
  }
  // Comes last, so an error above returns while the old file is still in place. A password that
  // load_hosts took from the file is in the store by now, and the new text omits it.
  return replace_settings_file(target, text);
}

SettingsFileLock& hosts_file_lock() {
  // One object per process, created on first use, so all callers lock the same mutex.
  static SettingsFileLock lock("hosts.toml");
  return lock;
}

Status update_hosts(const std::function<Status(std::vector<Host>&)>& change) {
  return update_settings_file(hosts_file_lock(), load_hosts, save_hosts, change);
}

}  // namespace corvane
