/*
 * Turns the page's JSON into typed values, or into an Error worded from what was found and what
 * was expected. The scalar readers check the kind of value first and then its range; the list and
 * map readers run them over their elements and stop at the first failure. RecordReader::open
 * checks the shape of a record once, after which find looks a field up by name in an object or by
 * position in an array. A RecordReader keeps only a pointer to the JSON value, so that value must
 * outlive it.
 */
#include "json_read.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace corvane::gui {
namespace {

// Accepts a whole number in whichever of the three numeric forms it is stored: for u16, both 80
// and 80.0 give 80. A fraction such as 80.5 is a type error, while -1 and 70000 are value errors.
template <class T>
Result<T> read_unsigned(const Json& value, std::string_view expected) {
  constexpr auto max = std::numeric_limits<T>::max();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return invalid_value(value, expected);
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    // A signed integer: the parser gives one only for negative numbers, but values
    // built in code hold non-negative ones as signed too.
    auto n = value.get<std::int64_t>();
    // The sign must be tested before the cast: -1 as an unsigned 64-bit number is 2^64-1, which is
    // not above the u64 maximum and would pass.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(value, expected);
    return static_cast<T>(n);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Infinity equals its own truncation, so the fraction test alone would not stop it.
    if (!std::isfinite(d) || std::trunc(d) != d) return invalid_type(value, expected);
    // The bound is 2^digits, exactly representable; max itself rounds up to it for u64,
    // so `d > max` would let 2^64 through to an undefined conversion.
    if (d < 0 || d >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return invalid_value(value, expected);
    return static_cast<T>(d);
  }
  return invalid_type(value, expected);
}

}  // namespace

std::optional<std::string> duplicate_member(const Json& value) { return shell::repeated_key_mark(value); }

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Reached by the library's remaining kinds, binary and discarded values.
    default: return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Error invalid_value(const Json& value, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

Result<std::uint8_t> read_u8(const Json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Json& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Result<std::uint64_t> read_u64(const Json& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<std::vector<std::uint8_t>> read_bytes(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // The element's error is passed on unchanged and gives no position: [1, 300] fails with
    // "invalid value: integer `300`, expected u8".
    auto b = read_u8(item);
    if (!b) return std::move(b).error();
    out.push_back(*b);
  }
  return out;
}

Result<std::vector<std::string>> read_string_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto s = read_string(item);
    if (!s) return std::move(s).error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::map<std::string, std::string>> read_string_map(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  // The mark of a repeated key is itself a member of the object, so it has to be caught before the
  // loop, which would read it as an ordinary entry.
  if (auto repeated = duplicate_member(value)) return Error(fmt::format("duplicate field `{}`", *repeated));
  for (const auto& [key, item] : value.items()) {
    auto s = read_string(item);
    if (!s) return std::move(s).error();
    out.emplace(key, std::move(*s));
  }
  return out;
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view record,
                                        std::vector<std::string_view> fields) {
  if (value.is_object()) {
    if (auto repeated = duplicate_member(value)) return Error(fmt::format("duplicate field `{}`", *repeated));
    return RecordReader(value, std::move(fields));
  }
  if (value.is_array()) {
    // Only a longer array is refused. In a shorter one the trailing fields count as absent, which
    // optional accepts and required reports as missing.
    if (value.size() > fields.size()) {
      return Error(fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, fields.size()));
    }
    return RecordReader(value, std::move(fields));
  }
  return invalid_type(value, record);
}

const Json* RecordReader::find(std::string_view field) const {
  if (value_->is_object()) {
    auto it = value_->find(field);
    return it == value_->end() ? nullptr : &*it;
  }
  // The order of fields_ gives the position: with fields name and port, port is element 1 of ["a",
  // 80] and absent from ["a"].
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  return nullptr;
}

}  // namespace corvane::gui
