// Semantic versions (the 2.0.0 grammar) and their order, with one step past the
// standard precedence: when everything else is equal, build metadata decides.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers; empty: none
  std::vector<std::string> build;  // build metadata identifiers; empty: none

  // The version in `text`, or none when the text is not exactly one version (no
  // surrounding blanks, no "v" prefix, no leading zeros in numbers).
  static std::optional<SemVer> parse(std::string_view text);

  // Core, then pre-release (none ranks above any), then build metadata (none ranks
  // below any; numeric identifiers of equal value rank by length).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace corvane
