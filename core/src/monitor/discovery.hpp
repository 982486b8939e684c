// Services recognised on a host by the discovery probe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The kinds of server software the probe recognises, in this fixed order.
enum class ServiceKind : std::uint8_t { Docker, Nginx, Postgresql, Redis, Nodejs };

// The value of a quick-scan metric: always a whole number.
struct MetricValue {
  std::int64_t integer = 0;

  friend bool operator==(const MetricValue&, const MetricValue&) = default;
};

struct ServiceMetric {
  std::string name;  // e.g. "containers_total"
  MetricValue value;

  friend bool operator==(const ServiceMetric&, const ServiceMetric&) = default;
};

struct DetectedService {
  ServiceKind kind = ServiceKind::Docker;
  std::vector<ServiceMetric> metrics;  // in the order found, possibly empty

  friend bool operator==(const DetectedService&, const DetectedService&) = default;
};

}  // namespace corvane
