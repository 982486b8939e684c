// The service-discovery probe: the script run on the host, the cutting of its
// output into sections, the operating-system name and the five recognisers.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/records.hpp"

namespace corvane {

// Runs its body under bash whatever the login shell is and prints five sections
// marked "===CORVANE:<name>===": OS, SERVICES, DOCKER, LISTEN, PROCESS.
extern const std::string_view PROBE_SCRIPT;

// Section name -> section text (lines joined with line feeds, trimmed as a whole).
using ProbeSections = std::map<std::string, std::string, std::less<>>;

ProbeSections parse_sections(std::string_view output);
// The operating-system name from the os-release lines of the "OS" section.
std::optional<std::string> parse_os_info(std::string_view section);
// The value after `key` without one pair of surrounding double or single quotes;
// none when the line does not begin with the key.
std::optional<std::string> unquote_os_value(std::string_view line, std::string_view key);

// One recogniser of server software in the probe's sections.
class ServiceClassifier {
 public:
  virtual ~ServiceClassifier() = default;
  virtual ServiceKind kind() const = 0;
  virtual bool detect(const ProbeSections& sections) const = 0;
  virtual std::vector<ServiceMetric> metrics(const ProbeSections& sections) const { return {}; }
};

class DockerClassifier final : public ServiceClassifier {
 public:
  ServiceKind kind() const override { return ServiceKind::Docker; }
  bool detect(const ProbeSections& sections) const override;
  std::vector<ServiceMetric> metrics(const ProbeSections& sections) const override;
};

class NginxClassifier final : public ServiceClassifier {
 public:
  ServiceKind kind() const override { return ServiceKind::Nginx; }
  bool detect(const ProbeSections& sections) const override;
};

class PostgresqlClassifier final : public ServiceClassifier {
 public:
  ServiceKind kind() const override { return ServiceKind::Postgresql; }
  bool detect(const ProbeSections& sections) const override;
};

class RedisClassifier final : public ServiceClassifier {
 public:
  ServiceKind kind() const override { return ServiceKind::Redis; }
  bool detect(const ProbeSections& sections) const override;
};

class NodejsClassifier final : public ServiceClassifier {
 public:
  ServiceKind kind() const override { return ServiceKind::Nodejs; }
  bool detect(const ProbeSections& sections) const override;
};

// The five recognisers in their fixed order: docker, nginx, postgresql, redis, nodejs.
const std::array<const ServiceClassifier*, 5>& classifiers();

// Every service the recognisers find in the sections, in recogniser order.
std::vector<DetectedService> detect_services(const ProbeSections& sections);

}  // namespace corvane
