#include "dto.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace corvane::gui {
namespace {

template <class T>
void put_optional(Json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

// Reads a JSON string against the spellings of an enum, in declaration order.
template <class E, std::size_t N>
Result<E> read_enum(const Json& value, const std::array<E, N>& values) {
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) expected += i + 1 == N ? (N == 2 ? " or " : ", or ") : ", ";
    expected += fmt::format("`{}`", spelling(values[i]));
  }
  if (!value.is_string()) return invalid_type(value, fmt::format("one of {}", expected));
  const auto& text = value.get_ref<const std::string&>();
  for (E v : values) {
    if (text == spelling(v)) return v;
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

constexpr std::array kMonitorModes = {MonitorModeDto::Ssh, MonitorModeDto::TcpPort};
constexpr std::array kSnippetScopes = {SnippetScopeDto::Global, SnippetScopeDto::Host};

// Unwraps a field result into `target`, or returns its error from the caller.
#define CORVANE_READ(target, expr)         \
  do {                                     \
    auto read_result_ = (expr);            \
    if (!read_result_) return std::move(read_result_).error(); \
    target = std::move(*read_result_);     \
  } while (0)

}  // namespace

std::string_view spelling(HostSourceDto value) {
  return value == HostSourceDto::SshConfig ? "sshConfig" : "manual";
}
std::string_view spelling(MonitorModeDto value) { return value == MonitorModeDto::Ssh ? "ssh" : "tcpPort"; }
std::string_view spelling(SnippetScopeDto value) { return value == SnippetScopeDto::Global ? "global" : "host"; }

HostDto HostDto::from(const Host& host) {
  HostDto dto;
  dto.name = host.name;
  dto.hostname = host.hostname;
  dto.user = host.user;
  dto.port = host.port;
  dto.tags = host.tags;
  dto.notes = host.notes;
  dto.source = host.source == HostSource::ssh_config ? HostSourceDto::SshConfig : HostSourceDto::Manual;
  dto.has_key = host.identity_file.has_value();
  dto.password_auth_disabled = host.password_auth_disabled;
  dto.monitoring = host.monitoring == MonitorMode::tcp_port ? MonitorModeDto::TcpPort : MonitorModeDto::Ssh;
  dto.monitor_port = host.monitor_port;
  return dto;
}

SnippetDto SnippetDto::from(const Snippet& snippet) {
  return SnippetDto{
      .name = snippet.name,
      .command = snippet.command,
      .scope = snippet.scope == SnippetScope::host ? SnippetScopeDto::Host : SnippetScopeDto::Global,
      .host = snippet.host,
      .tags = snippet.tags,
      .params = snippet.params,
  };
}

Snippet SnippetDto::to_snippet() const {
  return Snippet{
      .name = name,
      .command = command,
      .scope = scope == SnippetScopeDto::Host ? SnippetScope::host : SnippetScope::global,
      .host = host,
      .tags = tags,
      .params = params,
  };
}

FileEntryDto FileEntryDto::from(const FileEntry& entry) {
  return FileEntryDto{.name = entry.name, .path = entry.path, .size = entry.size, .is_dir = entry.is_dir};
}

UpdateInfoDto UpdateInfoDto::from(const UpdateInfo& info) {
  return UpdateInfoDto{
      .version = info.latest_version,
      .url = fmt::format("{}/{}/releases/tag/{}", RELEASE_WEB_BASE, RELEASE_REPO, info.tag),
      .tag = info.tag,
      .can_self_update = info.can_self_update,
  };
}

UpdateConfigDto UpdateConfigDto::from(const UpdateConfig& config) {
  return UpdateConfigDto{.check_on_startup = config.check_on_startup, .skip_version = config.skip_version};
}

Json to_json(HostSourceDto value) { return std::string(spelling(value)); }
Json to_json(MonitorModeDto value) { return std::string(spelling(value)); }
Json to_json(SnippetScopeDto value) { return std::string(spelling(value)); }

Json to_json(const HostDto& dto) {
  Json out = Json::object();
  out["name"] = dto.name;
  out["hostname"] = dto.hostname;
  out["user"] = dto.user;
  out["port"] = dto.port;
  out["tags"] = dto.tags;
  put_optional(out, "notes", dto.notes);
  out["source"] = to_json(dto.source);
  out["hasKey"] = dto.has_key;
  put_optional(out, "passwordAuthDisabled", dto.password_auth_disabled);
  out["monitoring"] = to_json(dto.monitoring);
  put_optional(out, "monitorPort", dto.monitor_port);
  return out;
}

Json to_json(const SnippetDto& dto) {
  Json out = Json::object();
  out["name"] = dto.name;
  out["command"] = dto.command;
  out["scope"] = to_json(dto.scope);
  put_optional(out, "host", dto.host);
  put_optional(out, "tags", dto.tags);
  put_optional(out, "params", dto.params);
  return out;
}

Json to_json(const FileEntryDto& dto) {
  Json out = Json::object();
  out["name"] = dto.name;
  out["path"] = dto.path;
  out["size"] = dto.size;
  out["isDir"] = dto.is_dir;
  return out;
}

namespace {

// `text` as a JSON string, escaped as the JSON library writes it.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        else out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string file_entries_json(const std::vector<FileEntry>& entries) {
  std::size_t size = 2;
  for (const FileEntry& e : entries) size += e.name.size() + e.path.size() + 64;
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (const FileEntry& e : entries) {
    if (out.size() > 1) out.push_back(',');
    out += R"({"name":)";
    append_json_string(out, e.name);
    out += R"(,"path":)";
    append_json_string(out, e.path);
    out += R"(,"size":)";
    out += fmt::format_int(e.size).c_str();
    out += e.is_dir ? R"(,"isDir":true})" : R"(,"isDir":false})";
  }
  out.push_back(']');
  return out;
}

Json to_json(const UpdateInfoDto& dto) {
  Json out = Json::object();
  out["version"] = dto.version;
  out["url"] = dto.url;
  out["tag"] = dto.tag;
  out["canSelfUpdate"] = dto.can_self_update;
  return out;
}

Json to_json(const UpdateConfigDto& dto) {
  Json out = Json::object();
  out["checkOnStartup"] = dto.check_on_startup;
  out["skipVersion"] = dto.skip_version;
  return out;
}

Result<MonitorModeDto> read_monitor_mode(const Json& value) { return read_enum(value, kMonitorModes); }
Result<SnippetScopeDto> read_snippet_scope(const Json& value) { return read_enum(value, kSnippetScopes); }

Result<HostInputDto> read_host_input(const Json& value) {
  auto opened = RecordReader::open(value, "struct HostInputDto",
                                   {"name", "hostname", "user", "port", "identityFile", "password", "proxyJump",
                                    "tags", "notes", "monitoring", "monitorPort"});
  if (!opened) return std::move(opened).error();
  const RecordReader& r = *opened;
  HostInputDto dto;
  CORVANE_READ(dto.name, r.required<std::string>("name", read_string));
  CORVANE_READ(dto.hostname, r.required<std::string>("hostname", read_string));
  CORVANE_READ(dto.user, r.required<std::string>("user", read_string));
  CORVANE_READ(dto.port, r.required<std::uint16_t>("port", read_u16));
  CORVANE_READ(dto.identity_file, r.optional<std::string>("identityFile", read_string));
  CORVANE_READ(dto.password, r.optional<std::string>("password", read_string));
  CORVANE_READ(dto.proxy_jump, r.optional<std::string>("proxyJump", read_string));
  CORVANE_READ(dto.tags, r.required<std::vector<std::string>>("tags", read_string_list));
  CORVANE_READ(dto.notes, r.optional<std::string>("notes", read_string));
  CORVANE_READ(dto.monitoring, r.optional<MonitorModeDto>("monitoring", read_monitor_mode));
  CORVANE_READ(dto.monitor_port, r.optional<std::uint16_t>("monitorPort", read_u16));
  return dto;
}

Result<SnippetDto> read_snippet(const Json& value) {
  auto opened = RecordReader::open(value, "struct SnippetDto", {"name", "command", "scope", "host", "tags", "params"});
  if (!opened) return std::move(opened).error();
  const RecordReader& r = *opened;
  SnippetDto dto;
  CORVANE_READ(dto.name, r.required<std::string>("name", read_string));
  CORVANE_READ(dto.command, r.required<std::string>("command", read_string));
  CORVANE_READ(dto.scope, r.required<SnippetScopeDto>("scope", read_snippet_scope));
  CORVANE_READ(dto.host, r.optional<std::string>("host", read_string));
  CORVANE_READ(dto.tags, r.optional<std::vector<std::string>>("tags", read_string_list));
  CORVANE_READ(dto.params, r.optional<std::vector<std::string>>("params", read_string_list));
  return dto;
}

Result<UpdateConfigDto> read_update_config(const Json& value) {
  auto opened = RecordReader::open(value, "struct UpdateConfigDto", {"checkOnStartup", "skipVersion"});
  if (!opened) return std::move(opened).error();
  const RecordReader& r = *opened;
  UpdateConfigDto dto;
  CORVANE_READ(dto.check_on_startup, r.required<bool>("checkOnStartup", read_bool));
  CORVANE_READ(dto.skip_version, r.required<std::string>("skipVersion", read_string));
  return dto;
}

}  // namespace corvane::gui
