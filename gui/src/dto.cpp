/*
 * Carries data between the program's own records and the page's records. On the way out, the
 * from() functions copy a program record into a page record, while file_entries_json skips that
 * step and writes a listing straight as JSON text. On the way in, the read functions turn a JSON
 * value into a page record or a complaint text, and SnippetDto::to_snippet takes a snippet on to
 * the program's form. The functions share only constant tables, so they may be called in any
 * order.
 */
#include "dto.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace corvane::gui {
namespace {

// Reads a JSON string against the spellings of an enum, in declaration order.
template <class E, std::size_t N>
Result<E> read_enum(const Json& value, const std::array<E, N>& values) {
  // The list of spellings is built first because both complaints quote it. With two values, i = 1
  // is already the last and is joined by " or ", giving "`ssh` or `tcpPort`"; three values would
  // read "`a`, `b`, or `c`".
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) expected += i + 1 == N ? (N == 2 ? " or " : ", or ") : ", ";
    expected += fmt::format("`{}`", spelling(values[i]));
  }
  // Must come before get_ref, which throws when the value is not a string. A JSON null ends here
  // too.
  if (!value.is_string()) return invalid_type(value, fmt::format("one of {}", expected));
  const auto& text = value.get_ref<const std::string&>();
  for (E v : values) {
    if (text == spelling(v)) return v;
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

// These arrays decide what the readers accept and the order in which a complaint lists it. A new
// enumerator is refused on input until it is added here.
constexpr std::array kMonitorModes = {MonitorModeDto::Ssh, MonitorModeDto::TcpPort};
constexpr std::array kSnippetScopes = {SnippetScopeDto::Global, SnippetScopeDto::Host};

}  // namespace

// Each of these three tests a single value and gives the other spelling to anything else, so an
// enum that grows a third value needs a real case here.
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
  // Only the presence of a key file is passed on, so a path that is set but empty still counts as
  // a key.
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

// The reverse of from(). Scope and host are carried over independently: neither is derived from or
// compared with the other.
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

// The link is built from the tag, not from latest_version, so a tag spelled differently from the
// version still leads to its page.
UpdateInfoDto UpdateInfoDto::from(const UpdateInfo& info) {
  return UpdateInfoDto{
      .version = info.latest_version,
      .url = fmt::format("{}/{}/releases/tag/{}", kReleaseWebBase, RELEASE_REPO, info.tag),
      .tag = info.tag,
      .can_self_update = info.can_self_update,
  };
}

UpdateConfigDto UpdateConfigDto::from(const UpdateConfig& config) {
  return UpdateConfigDto{.check_on_startup = config.check_on_startup, .skip_version = config.skip_version};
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

std::string file_entries_json(const LocalListing& entries) {
  std::string out;
  // 64 bytes cover one entry's fixed text at its longest: 39 for the keys up to the size with the
  // four quotes and the separating comma, minus none, plus 20 digits and the closing isDir part.
  // Escapes can still make the string grow beyond the estimate.
  out.reserve(2 + entries.text_size() + entries.size() * 64);
  out.push_back('[');
  for (const FileEntryView e : entries) {
    // A length of 1 means that only the opening bracket is there, so the first entry gets no
    // comma. An empty listing gives "[]".
    if (out.size() > 1) out.push_back(',');
    // The keys and their order repeat Fields<FileEntryDto> by hand; a change to that list must be
    // made here as well, or the two forms of a listing differ.
    out += R"({"name":)";
    append_json_string(out, e.name);
    out += R"(,"path":)";
    append_json_string(out, e.path);
    out += R"(,"size":)";
    // The digits live in the temporary format_int, which lasts until the end of this statement,
    // long enough for the append to copy them.
    out += fmt::format_int(e.size).c_str();
    out += e.is_dir ? R"(,"isDir":true})" : R"(,"isDir":false})";
  }
  out.push_back(']');
  return out;
}

// The read_value specialisations in dto.hpp call these two, which is how an enum inside a larger
// record gets the same check and complaint as one read alone.
Result<MonitorModeDto> read_monitor_mode(const Json& value) { return read_enum(value, kMonitorModes); }
Result<SnippetScopeDto> read_snippet_scope(const Json& value) { return read_enum(value, kSnippetScopes); }

Result<HostInputDto> read_host_input(const Json& value) { return read_record<HostInputDto>(value, "struct HostInputDto"); }
Result<SnippetDto> read_snippet(const Json& value) { return read_record<SnippetDto>(value, "struct SnippetDto"); }
Result<UpdateConfigDto> read_update_config(const Json& value) {
  return read_record<UpdateConfigDto>(value, "struct UpdateConfigDto");
}

}  // namespace corvane::gui
