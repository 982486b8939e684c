// The 19 page events, their payload records and the event catalogue.
//
// Each event record carries its page name (kName) and has a JSON writer; emit()
// writes the payload and delivers it under that name. Records used only inside
// payloads (connection status, metrics, processes, services, transfer progress,
// key-setup step) are defined here too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_access.hpp"
#include "dto.hpp"
#include "json.hpp"
#include "record.hpp"
#include "event/records.hpp"
#include "key_setup/key_setup.hpp"
#include "monitor/pool.hpp"

namespace corvane::gui {

// ---- Records used inside payloads -------------------------------------------------

struct ConnectionStatusDto {
  // to_json uses the number of a value as an index into its table of texts, so a kind added or
  // moved here needs the same change there.
  enum class Kind { Unknown, Connecting, Connected, Failed };
  Kind kind = Kind::Unknown;
  std::string message;  // only for Failed

  static ConnectionStatusDto from(const ConnectionStatus& status);
  // The message takes part in the comparison: two failures with different texts are unequal, while
  // two Connected values made by from() are equal because their messages are empty.
  friend bool operator==(const ConnectionStatusDto&, const ConnectionStatusDto&) = default;
};

// MetricsDto::from fills this by position as name, cpu, mem. Swapping the two numbers here would
// still compile and would exchange their values.
struct ProcessDto {
  std::string name;
  double cpu_percent = 0;
  double mem_percent = 0;
};

// An empty optional means that the sample had no such reading, which is different from a reading
// of 0. It leaves its key out of the payload.
struct MetricsDto {
  std::optional<double> cpu_percent;
  std::optional<double> ram_percent;
  std::optional<double> disk_percent;
  std::optional<std::string> uptime;
  std::optional<std::string> load_avg;
  std::optional<std::string> os_info;
  // Kept in the order of the sample; from() neither sorts nor shortens it.
  std::vector<ProcessDto> top_processes;
  // An age is sent because a steady_clock time has no meaning outside the machine's running clock.
  // It is fixed when from() runs, so a payload held back before delivery shows an age that is too
  // low.
  std::uint64_t age_seconds = 0;

  // `now` is read on the clock of taken_at; the age is 0 when taken_at lies after it.
  static MetricsDto from(HostMetrics metrics, std::chrono::steady_clock::time_point now);
};

// A new kind needs a case in kind_dto and in spelling, both in events.cpp; without one it falls
// through to Docker there. The order of the values is free, since neither function uses their
// numbers.
enum class ServiceKindDto { Docker, Nginx, Postgresql, Redis, Nodejs };
std::string_view spelling(ServiceKindDto kind);

struct ServiceMetricDto {
  std::string name;
  // Signed, so a negative reading passes through unchanged.
  std::int64_t value = 0;
};

struct ServiceDto {
  ServiceKindDto kind = ServiceKindDto::Docker;
  std::vector<ServiceMetricDto> metrics;

  // Takes the service by value and moves the metric names out of it. A caller that no longer needs
  // its record can pass it with std::move and save the copies.
  static ServiceDto from(DetectedService service);
};

// The payload of events::TransferProgress, sent without a wrapper:
// {"sessionId":3,"transferId":8,"done":512,"total":2048}. The transfer id is separate from the
// session id, so one session can report on several transfers.
struct TransferProgressDto {
  std::uint64_t session_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// Carries the total along with each step, so a receiver can show "2 of n" without knowing the list
// of steps.
struct KeySetupStepDto {
  std::uint8_t index = 0;
  std::uint8_t total = 0;
  std::string description;

  static KeySetupStepDto from(KeySetupStep step);
};

// {"kind":..} with "message" only for a failure.
Json to_json(const ConnectionStatusDto& dto);

// Each list pairs a JSON key with a member, and its order is the order of the keys. The
// specialisations must stand before the first use that would instantiate Fields for their type, so
// they precede the events and emit().
template <>
struct Fields<ProcessDto> {
  static constexpr auto list = std::tuple{field("name", &ProcessDto::name), field("cpuPercent", &ProcessDto::cpu_percent),
                                          field("memPercent", &ProcessDto::mem_percent)};
};
// A member missing from its list still compiles but does not reach the page, so a new member of
// MetricsDto needs a line here too.
template <>
struct Fields<MetricsDto> {
  static constexpr auto list = std::tuple{
      field("cpuPercent", &MetricsDto::cpu_percent),
      field("ramPercent", &MetricsDto::ram_percent),
      field("diskPercent", &MetricsDto::disk_percent),
      field("uptime", &MetricsDto::uptime),
      field("loadAvg", &MetricsDto::load_avg),
      field("osInfo", &MetricsDto::os_info),
      field("topProcesses", &MetricsDto::top_processes),
      field("ageSeconds", &MetricsDto::age_seconds),
  };
};
template <>
struct Fields<ServiceMetricDto> {
  static constexpr auto list = std::tuple{field("name", &ServiceMetricDto::name), field("value", &ServiceMetricDto::value)};
};
// Nests the list above: a service is written as
// {"kind":"redis","metrics":[{"name":"keys","value":12}]}.
template <>
struct Fields<ServiceDto> {
  static constexpr auto list = std::tuple{field("kind", &ServiceDto::kind), field("metrics", &ServiceDto::metrics)};
};
template <>
struct Fields<TransferProgressDto> {
  static constexpr auto list =
      std::tuple{field("sessionId", &TransferProgressDto::session_id), field("transferId", &TransferProgressDto::transfer_id),
                 field("done", &TransferProgressDto::done), field("total", &TransferProgressDto::total)};
};
template <>
struct Fields<KeySetupStepDto> {
  static constexpr auto list = std::tuple{field("index", &KeySetupStepDto::index), field("total", &KeySetupStepDto::total),
                                          field("description", &KeySetupStepDto::description)};
};

// ---- The events ---------------------------------------------------------------------

namespace events {

// Has no field list below. Its own writer sends the bare array, so a second member added here
// would not reach the page unless that writer changed.
struct HostsLoaded {
  static constexpr std::string_view kName = "hosts-loaded";
  std::vector<HostDto> hosts;
};
struct HostStatusChanged {
  static constexpr std::string_view kName = "host-status-changed";
  std::string host_name;
  ConnectionStatusDto status;
};
struct MetricsUpdated {
  static constexpr std::string_view kName = "metrics-updated";
  std::string host_name;
  MetricsDto metrics;
};
// An empty list says that the scan found nothing; a scan that failed has its own event,
// ServicesFailed.
struct ServicesDetected {
  static constexpr std::string_view kName = "services-detected";
  std::string host_name;
  std::vector<ServiceDto> services;
};
struct ServicesFailed {
  static constexpr std::string_view kName = "services-failed";
  std::string host_name;
  std::string message;
};
// Reports one host, so a snippet run on several hosts gives several of these, told apart by
// host_name.
struct SnippetResult {
  static constexpr std::string_view kName = "snippet-result";
  std::string host_name;
  std::string snippet_name;
  // Starts as false, so a record that is not filled in reports a failure rather than a success.
  bool ok = false;
  std::string output;
  std::uint64_t run_id = 0;  // the `runId` the page gave its execute_snippet call
};
struct TerminalExited {
  static constexpr std::string_view kName = "terminal-exited";
  std::uint64_t session_id = 0;
};
// The one event that carries both a session id and a host name. The later SFTP events give only
// the session id, so the receiver has to remember which host it belongs to.
struct SftpConnected {
  static constexpr std::string_view kName = "sftp-connected";
  std::uint64_t session_id = 0;
  std::string host_name;
};
struct SftpDirListed {
  static constexpr std::string_view kName = "sftp-dir-listed";
  std::uint64_t session_id = 0;
  std::string path;
  std::vector<FileEntryDto> entries;
};
struct SftpOpDone {
  static constexpr std::string_view kName = "sftp-op-done";
  std::uint64_t session_id = 0;
  bool ok = false;
  std::optional<std::string> error;  // only when !ok
};
// Despite the name, the catalogue describes a failed operation on a session that stays open, so
// session_id remains in use after this event.
struct SftpDisconnected {
  static constexpr std::string_view kName = "sftp-disconnected";
  std::uint64_t session_id = 0;
  std::string reason;
};
// The content goes into a JSON string and must therefore be valid UTF-8 when the event is emitted,
// whatever bytes the remote file holds.
struct FilePreview {
  static constexpr std::string_view kName = "file-preview";
  std::uint64_t session_id = 0;
  std::string path;
  std::string content;
};
struct TransferProgress {
  static constexpr std::string_view kName = "transfer-progress";
  TransferProgressDto progress;
};
// Names the step that is starting, not one that is done: index equal to total means that the last
// step is still running.
struct KeySetupProgress {
  static constexpr std::string_view kName = "key-setup-progress";
  std::string host_name;
  KeySetupStepDto step;
};
struct KeySetupComplete {
  static constexpr std::string_view kName = "key-setup-complete";
  std::string host_name;
  std::string key_path;
};
struct KeySetupFailed {
  static constexpr std::string_view kName = "key-setup-failed";
  std::string host_name;
  std::string error;
};
struct KeySetupRollback {
  static constexpr std::string_view kName = "key-setup-rollback";
  std::string host_name;
  std::string result;
};
struct UpdateAvailable {
  static constexpr std::string_view kName = "update-available";
  UpdateInfoDto info;
};
// Inside this namespace the plain name Error means this record and hides the error type that
// Result functions return in the namespaces around it.
struct Error {
  static constexpr std::string_view kName = "error";
  std::string message;
};

// The payloads that are not an object of their own fields.
Json to_json(const HostsLoaded& e);       // the host list itself
Json to_json(const TransferProgress& e);  // the progress record itself
Json to_json(const SftpOpDone& e);        // "error" only when not ok

// Every other payload is written from its field list below.
using gui::to_json;

}  // namespace events

// Used after namespace events is closed, because a specialisation of Fields has to be declared in
// a namespace that encloses the template. The alias E belongs to each specialisation, so the lists
// can all use the same short name. The variable arguments let a list contain any number of field()
// calls, and the closing semicolon comes from the line that uses the macro.
#define CORVANE_EVENT_FIELDS(Event, ...)                   \
  template <>                                             \
  struct Fields<events::Event> {                          \
    using E = events::Event;                              \
    static constexpr auto list = std::tuple{__VA_ARGS__}; \
  }

// There are 16 lists for 19 events: HostsLoaded, SftpOpDone and TransferProgress have writers of
// their own instead. A new event needs either a list here or a writer declared above.
CORVANE_EVENT_FIELDS(HostStatusChanged, field("hostName", &E::host_name), field("status", &E::status));
CORVANE_EVENT_FIELDS(MetricsUpdated, field("hostName", &E::host_name), field("metrics", &E::metrics));
CORVANE_EVENT_FIELDS(ServicesDetected, field("hostName", &E::host_name), field("services", &E::services));
CORVANE_EVENT_FIELDS(ServicesFailed, field("hostName", &E::host_name), field("message", &E::message));
CORVANE_EVENT_FIELDS(SnippetResult, field("hostName", &E::host_name), field("snippetName", &E::snippet_name),
                     field("ok", &E::ok), field("output", &E::output), field("runId", &E::run_id));
CORVANE_EVENT_FIELDS(TerminalExited, field("sessionId", &E::session_id));
CORVANE_EVENT_FIELDS(SftpConnected, field("sessionId", &E::session_id), field("hostName", &E::host_name));
// The entries are written through Fields<FileEntryDto> in dto.hpp, so a remote listing has the
// same entry keys as a local one.
CORVANE_EVENT_FIELDS(SftpDirListed, field("sessionId", &E::session_id), field("path", &E::path),
                     field("entries", &E::entries));
CORVANE_EVENT_FIELDS(SftpDisconnected, field("sessionId", &E::session_id), field("reason", &E::reason));
CORVANE_EVENT_FIELDS(FilePreview, field("sessionId", &E::session_id), field("path", &E::path),
                     field("content", &E::content));
CORVANE_EVENT_FIELDS(KeySetupProgress, field("hostName", &E::host_name), field("step", &E::step));
CORVANE_EVENT_FIELDS(KeySetupComplete, field("hostName", &E::host_name), field("keyPath", &E::key_path));
CORVANE_EVENT_FIELDS(KeySetupFailed, field("hostName", &E::host_name), field("error", &E::error));
CORVANE_EVENT_FIELDS(KeySetupRollback, field("hostName", &E::host_name), field("result", &E::result));
// The record stays nested here, as {"info":{"version":...}}, unlike TransferProgress, which sends
// its inner record directly.
CORVANE_EVENT_FIELDS(UpdateAvailable, field("info", &E::info));
CORVANE_EVENT_FIELDS(Error, field("message", &E::message));

#undef CORVANE_EVENT_FIELDS

// Emits a page event; the outcome of the delivery is dropped by the callers.
template <class Event>
bool emit(const AppAccess& app, const Event& event) {
  // Name and payload both come from the Event type, so they cannot be mismatched. The qualified
  // call sees the writers declared in events and, through the using-declaration, the general one;
  // for an event with its own writer, the plain overload wins over a template. Such a writer must
  // be declared above this point to be found.
  return app.emit(Event::kName, events::to_json(event));
}

// The event catalogue: every page event, in catalogue order.
struct EventEntry {
  // The three views refer to string literals and constants that live as long as the program, so an
  // entry owns nothing and can be copied freely.
  std::string_view name;
  std::string_view record;
  std::string_view description;
};
extern const std::array<EventEntry, 19> kEventCatalogue;

}  // namespace corvane::gui
