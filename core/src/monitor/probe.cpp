/*
 * Turns the text printed by one remote script into an operating-system name and a list of detected
 * services. parse_sections cuts the output at its marker lines into a map, which the classifiers
 * search by section name; the names in the script and in the lookups must therefore match.
 * detect_services first asks each classifier whether its software is present, then collects
 * metrics for those found. Detection is by substring, and a section that is absent or empty
 * matches nothing.
 */
#include "monitor/probe.hpp"

#include "ssh/remote_text.hpp"

namespace corvane {

using namespace remote_text;

// The quoted heredoc delimiter stops the login shell from expanding $1 in the awk program, so bash
// receives the body unchanged. Error output is discarded, so a tool that is not installed leaves
// its section empty. The docker format separates fields with tabs, which DockerClassifier::metrics
// relies on.
const std::string_view PROBE_SCRIPT =
    "cat << 'CORVANE_PROBE_EOF' | bash\n"
    "echo \"===CORVANE:OS===\"\n"
    "cat /etc/os-release 2>/dev/null | head -5\n"
    "echo \"===CORVANE:SERVICES===\"\n"
    "systemctl list-units --type=service --state=running --no-pager --no-legend 2>/dev/null | awk '{print $1}' "
    "| head -50\n"
    "echo \"===CORVANE:DOCKER===\"\n"
    "docker ps --format '{{.ID}}\\t{{.Names}}\\t{{.Status}}\\t{{.Image}}' 2>/dev/null | head -30\n"
    "echo \"===CORVANE:LISTEN===\"\n"
    "ss -tlnp 2>/dev/null | tail -n +2 | head -30\n"
    "echo \"===CORVANE:PROCESS===\"\n"
    "ps aux --sort=-%mem 2>/dev/null | head -15\n"
    "CORVANE_PROBE_EOF\n";

namespace {

constexpr std::string_view kMarkerPrefix = "===CORVANE:";
constexpr std::string_view kMarkerSuffix = "===";

// The view points into the map's own string, so it must not outlive `sections`.
std::string_view section(const ProbeSections& sections, std::string_view name) {
  auto it = sections.find(name);
  return it == sections.end() ? std::string_view{} : std::string_view(it->second);
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

// A marker line closes the section before it and opens the next. Text before the first marker,
// such as a login banner, is dropped, and a repeated name keeps the later text.
ProbeSections parse_sections(std::string_view output) {
  ProbeSections out;
  std::optional<std::string> current;
  std::string buffer;
  // Reads *current, so it may be called only while a section is open; both callers check that
  // first.
  auto store = [&] { out[*current] = std::string(trim(buffer)); };
  for (std::string_view line : lines(output)) {
    const std::string_view t = trim(line);
    // 14 is the prefix plus the suffix (11 + 3), the shortest possible marker. "===CORVANE:OS==="
    // has 16 characters, which leaves 16 - 11 - 3 = 2 for the name "OS".
    if (t.starts_with(kMarkerPrefix) && t.ends_with(kMarkerSuffix) && t.size() >= 14) {
      if (current) store();
      buffer.clear();
      current = std::string(t.substr(kMarkerPrefix.size(), t.size() - kMarkerPrefix.size() - kMarkerSuffix.size()));
    } else if (current) {
      // The untrimmed line is kept, so indentation inside a section survives.
      buffer.append(line);
      buffer.push_back('\n');
    }
  }
  if (current) store();
  return out;
}

std::optional<std::string> unquote_os_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view v = trim(line.substr(key.size()));
  // The size check keeps a lone quote from counting as both the opening and the closing one; it is
  // returned as it stands.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    v = v.substr(1, v.size() - 2);
  } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

std::optional<std::string> parse_os_info(std::string_view text) {
  std::optional<std::string> pretty, name, version;
  for (std::string_view line : lines(text)) {
    const std::string_view t = trim(line);
    if (t.starts_with("PRETTY_NAME=")) {
      pretty = unquote_os_value(t, "PRETTY_NAME=");
    } else if (t.starts_with("NAME=")) {
      name = unquote_os_value(t, "NAME=");
    } else if (t.starts_with("VERSION=")) {
      version = unquote_os_value(t, "VERSION=");
    }
  }
  // PRETTY_NAME wins wherever it appears. Otherwise NAME "Debian" and VERSION "12" give "Debian
  // 12"; a VERSION without a NAME gives none.
  if (pretty) return pretty;
  if (name && version) return *name + " " + *version;
  return name;
}

bool DockerClassifier::detect(const ProbeSections& sections) const {
  // The section exists even when docker printed nothing, so its text must be non-empty too.
  auto it = sections.find("DOCKER");
  return it != sections.end() && !it->second.empty();
}

std::vector<ServiceMetric> DockerClassifier::metrics(const ProbeSections& sections) const {
  auto it = sections.find("DOCKER");
  if (it == sections.end()) return {};
  std::int64_t total = 0, running = 0;
  for (std::string_view line : lines(it->second)) {
    ++total;
    auto fields = split(line, "\t");
    // The third field is the status: "Up 2 hours" counts as running. A line with fewer than three
    // fields adds to the total only.
    if (fields.size() >= 3 && contains(fields[2], "Up")) ++running;
  }
  return {{"containers_total", {total}}, {"containers_running", {running}}};
}

bool NginxClassifier::detect(const ProbeSections& s) const {
  return contains(section(s, "SERVICES"), "nginx") || contains(section(s, "PROCESS"), "nginx");
}

bool PostgresqlClassifier::detect(const ProbeSections& s) const {
  const auto listen = section(s, "LISTEN");
  return contains(section(s, "SERVICES"), "postgresql") || contains(listen, ":5432") || contains(listen, "5432");
}

bool RedisClassifier::detect(const ProbeSections& s) const {
  const auto listen = section(s, "LISTEN");
  const auto process = section(s, "PROCESS");
  return contains(listen, ":6379") || contains(listen, "6379") || contains(process, "redis-server") ||
         contains(process, "redis");
}

bool NodejsClassifier::detect(const ProbeSections& s) const {
  const auto process = section(s, "PROCESS");
  return contains(process, "node ") || contains(process, "/node");
}

const std::array<const ServiceClassifier*, 5>& classifiers() {
  // Function-local statics are built once, on the first call, and last until the program ends, so
  // the returned pointers stay valid.
  static const DockerClassifier docker;
  static const NginxClassifier nginx;
  static const PostgresqlClassifier postgresql;
  static const RedisClassifier redis;
  static const NodejsClassifier nodejs;
  static const std::array<const ServiceClassifier*, 5> all = {&docker, &nginx, &postgresql, &redis, &nodejs};
  return all;
}

std::vector<DetectedService> detect_services(const ProbeSections& sections) {
  std::vector<ServiceKind> found;
  for (const ServiceClassifier* c : classifiers()) {
    if (c->detect(sections)) found.push_back(c->kind());
  }
  std::vector<DetectedService> out;
  for (ServiceKind kind : found) {
    // Looks the classifier up again by kind and stops at the first match, so each kind found gives
    // one entry. Classifiers that do not override metrics contribute an empty list.
    for (const ServiceClassifier* c : classifiers()) {
      if (c->kind() == kind) {
        out.push_back({kind, c->metrics(sections)});
        break;
      }
    }
  }
  return out;
}

}  // namespace corvane
