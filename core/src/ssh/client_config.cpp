#include "ssh/client_config.hpp"

#include <fmt/format.h>

namespace corvane {

ClientConfigPtr build_client_config() { return std::make_shared<const ClientConfig>(); }

std::string format_duration(rt::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} s", static_cast<double>(ms) / 1000.0);
}

}  // namespace corvane
