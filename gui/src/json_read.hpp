// Reading typed values out of the page's JSON. Each reader either yields the value
// or an error whose message is the complaint, worded after what was found and what
// was expected: "invalid type: string \"80\", expected u16", "invalid value:
// integer `70000`, expected u16", "missing field `name`", "duplicate field `name`".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"
#include "shell/page_json.hpp"

namespace corvane::gui {

// The page's JSON text is read by the shell's reader: nesting is bounded, and an object
// that held a member twice carries the first repeated name under this key.
inline constexpr std::string_view kDuplicateKeyMarker = shell::kRepeatedKeyMarker;
using shell::parse_page_json;

// The repeated member name marked on `value` itself by parse_page_json, if any.
std::optional<std::string> duplicate_member(const Json& value);

// A short description of a value for complaints: "null", "boolean `true`",
// "integer `5`", "floating point `80.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

Error invalid_type(const Json& value, std::string_view expected);
Error invalid_value(const Json& value, std::string_view expected);

Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint16_t> read_u16(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::string> read_string(const Json& value);
Result<std::vector<std::uint8_t>> read_bytes(const Json& value);
Result<std::vector<std::string>> read_string_list(const Json& value);
Result<std::map<std::string, std::string>> read_string_map(const Json& value);

// Reading the members of a record object.
class RecordReader {
 public:
  // Fails unless `value` is an object (or an array, read by position) and holds no
  // repeated member; `record` names the expected record ("struct HostInputDto").
  static Result<RecordReader> open(const Json& value, std::string_view record, std::vector<std::string_view> fields);

  // A required field: missing (or, in array form, beyond the end) fails.
  template <class T, class F>
  Result<T> required(std::string_view field, F reader) const {
    const Json* v = find(field);
    if (v == nullptr) return Error(fmt::format("missing field `{}`", field));
    return reader(*v);
  }
  // An optional field: a missing key and null both mean absent.
  template <class T, class F>
  Result<std::optional<T>> optional(std::string_view field, F reader) const {
    const Json* v = find(field);
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    auto r = reader(*v);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(*r));
  }

 private:
  RecordReader(const Json& value, std::vector<std::string_view> fields) : value_(&value), fields_(std::move(fields)) {}
  const Json* find(std::string_view field) const;

  const Json* value_;
  std::vector<std::string_view> fields_;
};

}  // namespace corvane::gui
