/*
 * Turns the program's status, metrics, service and key-setup records into their page forms, writes
 * the payloads that a plain field list cannot express, and holds the table that describes the page
 * events. Data flows one way: a from() function builds the page record, an event record wraps it,
 * and emit() in events.hpp picks the matching to_json. The table takes its event names from the
 * same kName constants that emit() sends, so the two cannot drift apart.
 */
#include "events.hpp"

namespace corvane::gui {
namespace {

// Maps by name, so the two enums need not share an order. Without a default case a compiler can
// warn about a kind not handled; the return after the switch answers for a value outside the enum.
ServiceKindDto kind_dto(ServiceKind kind) {
  switch (kind) {
    case ServiceKind::Docker: return ServiceKindDto::Docker;
    case ServiceKind::Nginx: return ServiceKindDto::Nginx;
    case ServiceKind::Postgresql: return ServiceKindDto::Postgresql;
    case ServiceKind::Redis: return ServiceKindDto::Redis;
    case ServiceKind::Nodejs: return ServiceKindDto::Nodejs;
  }
  return ServiceKindDto::Docker;
}

}  // namespace

// The message is copied for Failed alone. In the other states it stays empty even if the source
// still holds a text, and a kind outside the enum becomes Unknown.
ConnectionStatusDto ConnectionStatusDto::from(const ConnectionStatus& status) {
  switch (status.kind) {
    case ConnectionStatus::Kind::Unknown: return {Kind::Unknown, {}};
    case ConnectionStatus::Kind::Connecting: return {Kind::Connecting, {}};
    case ConnectionStatus::Kind::Connected: return {Kind::Connected, {}};
    case ConnectionStatus::Kind::Failed: return {Kind::Failed, status.message};
  }
  return {};
}

// The sample is taken by value so that its strings can be moved out instead of copied. The caller
// supplies the time, which makes the age repeatable for a given pair of times.
MetricsDto MetricsDto::from(HostMetrics metrics, std::chrono::steady_clock::time_point now) {
  MetricsDto dto;
  dto.cpu_percent = metrics.cpu_percent;
  dto.ram_percent = metrics.ram_percent;
  dto.disk_percent = metrics.disk_percent;
  dto.uptime = std::move(metrics.uptime);
  dto.load_avg = std::move(metrics.load_avg);
  dto.os_info = std::move(metrics.os_info);
  // A sample without a process list and one with an empty list both give an empty vector, so the
  // page record does not tell them apart.
  if (metrics.top_processes) {
    for (auto& p : *metrics.top_processes) dto.top_processes.push_back({std::move(p.name), p.cpu, p.mem});
  }
  // The comparison comes before the subtraction because a negative count cast to an unsigned type
  // would wrap: -1 second would become 18446744073709551615. Fractions are cut off, so 2.9 seconds
  // count as 2.
  dto.age_seconds = now > metrics.taken_at
                        ? static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::seconds>(now - metrics.taken_at).count())
                        : 0;
  return dto;
}

std::string_view spelling(ServiceKindDto kind) {
  switch (kind) {
    case ServiceKindDto::Docker: return "docker";
    case ServiceKindDto::Nginx: return "nginx";
    case ServiceKindDto::Postgresql: return "postgresql";
    case ServiceKindDto::Redis: return "redis";
    case ServiceKindDto::Nodejs: return "nodejs";
  }
  return "docker";
}

// Only the integer member of each metric value is passed on, under the metric's own name and in
// the order of the source.
ServiceDto ServiceDto::from(DetectedService service) {
  ServiceDto dto{kind_dto(service.kind), {}};
  for (auto& m : service.metrics) dto.metrics.push_back({std::move(m.name), m.value.integer});
  return dto;
}

// The total is the length of kKeySetupSteps, so it follows that list when steps are added. Both
// numbers travel in 8 bits, which limits the list to 255 steps.
KeySetupStepDto KeySetupStepDto::from(KeySetupStep step) {
  return {step_number(step), static_cast<std::uint8_t>(kKeySetupSteps.size()), std::string(step_label(step))};
}

Json to_json(const ConnectionStatusDto& dto) {
  // Indexed by the enumerator's number, so the texts must stay in the order in which Kind declares
  // its values: Failed is 3 and picks "failed".
  static constexpr const char* kinds[] = {"unknown", "connecting", "connected", "failed"};
  Json out = Json::object();
  out["kind"] = kinds[static_cast<int>(dto.kind)];
  if (dto.kind == ConnectionStatusDto::Kind::Failed) out["message"] = dto.message;
  return out;
}

namespace events {

// The gui:: prefix picks the general writer for the vector instead of the event overloads in this
// namespace.
Json to_json(const HostsLoaded& e) { return gui::to_json(e.hosts); }

// A failure without a text is sent as {"sessionId":7,"ok":false}, with no "error" key, and a text
// left in a successful record is not sent.
Json to_json(const SftpOpDone& e) {
  Json out = Json::object();
  out["sessionId"] = e.session_id;
  out["ok"] = e.ok;
  if (!e.ok && e.error) out["error"] = *e.error;
  return out;
}

Json to_json(const TransferProgress& e) { return gui::to_json(e.progress); }

}  // namespace events

// The size is fixed here and in the header. Too many rows do not compile, but too few leave empty
// entries at the end, so a new event needs both numbers raised and a row added. The second column
// is typed by hand and must follow the struct's name.
const std::array<EventEntry, 19> kEventCatalogue = {{
    {events::HostsLoaded::kName, "HostsLoaded", "The whole host list after a reload, in cache order."},
    {events::HostStatusChanged::kName, "HostStatusChanged", "A monitored host's connection state changed."},
    {events::MetricsUpdated::kName, "MetricsUpdated", "A new metrics sample of a host."},
    {events::ServicesDetected::kName, "ServicesDetected", "The services found on a host by the discovery scan."},
    {events::ServicesFailed::kName, "ServicesFailed", "Service discovery on a host failed."},
    {events::SnippetResult::kName, "SnippetResult", "The outcome of a snippet run on one host."},
    {events::TerminalExited::kName, "TerminalExited", "A terminal's remote shell or connection ended."},
    {events::SftpConnected::kName, "SftpConnected", "An SFTP session is connected."},
    {events::SftpDirListed::kName, "SftpDirListed", "A remote directory listing of an SFTP session."},
    {events::SftpOpDone::kName, "SftpOpDone", "A mutating SFTP operation finished."},
    {events::SftpDisconnected::kName, "SftpDisconnected", "An SFTP operation failed; the session stays open."},
    {events::FilePreview::kName, "FilePreview", "The beginning of a remote file as text."},
    {events::TransferProgress::kName, "TransferProgress", "Progress of an upload or download."},
    {events::KeySetupProgress::kName, "KeySetupProgress", "The key-setup step now under way."},
    {events::KeySetupComplete::kName, "KeySetupComplete", "Key setup finished; the key path."},
    {events::KeySetupFailed::kName, "KeySetupFailed", "Key setup failed before the server's settings changed."},
    {events::KeySetupRollback::kName, "KeySetupRollback", "Key setup failed late; the server's settings were restored."},
    {events::UpdateAvailable::kName, "UpdateAvailable", "A newer release found by the start-up check."},
    {events::Error::kName, "Error", "A background error to show to the user."},
}};


}  // namespace corvane::gui
