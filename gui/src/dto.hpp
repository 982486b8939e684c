// Page records: the plain records exchanged with the page as JSON, each with its field
// list (record.hpp), which its writer and, for the records the page sends in, its
// reader follow.
//
// Writers put keys in wire order and leave absent optional fields out (never null).
// Readers match keys byte for byte, refuse a missing required field, a value of the
// wrong type, a number out of range, an unknown enum spelling and a member given
// twice, and ignore keys they do not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/snippets.hpp"
#include "json.hpp"
#include "json_read.hpp"
#include "record.hpp"
#include "config/host.hpp"
#include "sftp/local_listing.hpp"
#include "sftp/sftp.hpp"
#include "update/update.hpp"

namespace corvane::gui {

enum class HostSourceDto { SshConfig, Manual };
enum class MonitorModeDto { Ssh, TcpPort };
enum class SnippetScopeDto { Global, Host };

std::string_view spelling(HostSourceDto value);      // "sshConfig", "manual"
std::string_view spelling(MonitorModeDto value);     // "ssh", "tcpPort"
std::string_view spelling(SnippetScopeDto value);    // "global", "host"

struct HostDto {
  std::string name;
  std::string hostname;
  std::string user;
  std::uint16_t port = 0;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  HostSourceDto source = HostSourceDto::Manual;
  bool has_key = false;
  std::optional<bool> password_auth_disabled;
  MonitorModeDto monitoring = MonitorModeDto::Ssh;
  std::optional<std::uint16_t> monitor_port;

  // The page's view of a cached host: no password, key path, jump value,
  // original OpenSSH name or key-setup date.
  static HostDto from(const Host& host);
  friend bool operator==(const HostDto&, const HostDto&) = default;
};
template <>
struct Fields<HostDto> {
  static constexpr auto list = std::tuple{
      field("name", &HostDto::name),
      field("hostname", &HostDto::hostname),
      field("user", &HostDto::user),
      field("port", &HostDto::port),
      field("tags", &HostDto::tags),
      field("notes", &HostDto::notes),
      field("source", &HostDto::source),
      field("hasKey", &HostDto::has_key),
      field("passwordAuthDisabled", &HostDto::password_auth_disabled),
      field("monitoring", &HostDto::monitoring),
      field("monitorPort", &HostDto::monitor_port),
  };
};

struct HostInputDto {
  std::string name;
  std::string hostname;
  std::string user;
  std::uint16_t port = 0;
  std::optional<std::string> identity_file;
  std::optional<std::string> password;
  std::optional<std::string> proxy_jump;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  std::optional<MonitorModeDto> monitoring;
  std::optional<std::uint16_t> monitor_port;

  friend bool operator==(const HostInputDto&, const HostInputDto&) = default;
};
template <>
struct Fields<HostInputDto> {
  static constexpr auto list = std::tuple{
      field("name", &HostInputDto::name),
      field("hostname", &HostInputDto::hostname),
      field("user", &HostInputDto::user),
      field("port", &HostInputDto::port),
      field("identityFile", &HostInputDto::identity_file),
      field("password", &HostInputDto::password),
      field("proxyJump", &HostInputDto::proxy_jump),
      field("tags", &HostInputDto::tags),
      field("notes", &HostInputDto::notes),
      field("monitoring", &HostInputDto::monitoring),
      field("monitorPort", &HostInputDto::monitor_port),
  };
};

struct SnippetDto {
  std::string name;
  std::string command;
  SnippetScopeDto scope = SnippetScopeDto::Global;
  std::optional<std::string> host;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<std::string>> params;

  static SnippetDto from(const Snippet& snippet);
  Snippet to_snippet() const;
  friend bool operator==(const SnippetDto&, const SnippetDto&) = default;
};
template <>
struct Fields<SnippetDto> {
  static constexpr auto list = std::tuple{
      field("name", &SnippetDto::name),     field("command", &SnippetDto::command), field("scope", &SnippetDto::scope),
      field("host", &SnippetDto::host),     field("tags", &SnippetDto::tags),       field("params", &SnippetDto::params),
  };
};

struct FileEntryDto {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  bool is_dir = false;

  static FileEntryDto from(const FileEntry& entry);
  friend bool operator==(const FileEntryDto&, const FileEntryDto&) = default;
};
template <>
struct Fields<FileEntryDto> {
  static constexpr auto list = std::tuple{field("name", &FileEntryDto::name), field("path", &FileEntryDto::path),
                                          field("size", &FileEntryDto::size), field("isDir", &FileEntryDto::is_dir)};
};

struct UpdateInfoDto {
  std::string version;
  std::string url;
  std::string tag;
  bool can_self_update = false;

  // The release page of the tag: "<web base>/<repository>/releases/tag/<tag>".
  static UpdateInfoDto from(const UpdateInfo& info);
  friend bool operator==(const UpdateInfoDto&, const UpdateInfoDto&) = default;
};
template <>
struct Fields<UpdateInfoDto> {
  static constexpr auto list = std::tuple{field("version", &UpdateInfoDto::version), field("url", &UpdateInfoDto::url),
                                          field("tag", &UpdateInfoDto::tag),
                                          field("canSelfUpdate", &UpdateInfoDto::can_self_update)};
};

struct UpdateConfigDto {
  bool check_on_startup = true;
  std::string skip_version;

  static UpdateConfigDto from(const UpdateConfig& config);
  friend bool operator==(const UpdateConfigDto&, const UpdateConfigDto&) = default;
};
template <>
struct Fields<UpdateConfigDto> {
  static constexpr auto list = std::tuple{field("checkOnStartup", &UpdateConfigDto::check_on_startup),
                                          field("skipVersion", &UpdateConfigDto::skip_version)};
};

// The JSON text of the FileEntryDto list of a local listing, written straight from it:
// the text that to_json of that list dumps, without building it (a folder of 200,000
// entries would need a tree of several hundred bytes per entry). Names and paths are
// UTF-8, as every listing makes them.
std::string file_entries_json(const LocalListing& entries);

// Readers (the complaint text on failure names what was wrong).
Result<HostInputDto> read_host_input(const Json& value);
Result<SnippetDto> read_snippet(const Json& value);
Result<UpdateConfigDto> read_update_config(const Json& value);
Result<MonitorModeDto> read_monitor_mode(const Json& value);
Result<SnippetScopeDto> read_snippet_scope(const Json& value);

template <>
inline Result<MonitorModeDto> read_value<MonitorModeDto>(const Json& value) {
  return read_monitor_mode(value);
}
template <>
inline Result<SnippetScopeDto> read_value<SnippetScopeDto>(const Json& value) {
  return read_snippet_scope(value);
}

}  // namespace corvane::gui
