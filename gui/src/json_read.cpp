#include "json_read.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace corvane::gui {
namespace {

// Builds the DOM like the stock parser; a repeated member of an object is kept out
// and the object is marked with the first repeated name.
class MarkingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return place(nullptr); }
  bool boolean(bool v) { return place(v); }
  bool number_integer(number_integer_t v) { return place(v); }
  bool number_unsigned(number_unsigned_t v) { return place(v); }
  bool number_float(number_float_t v, const string_t&) { return place(v); }
  bool string(string_t& v) { return place(std::move(v)); }
  bool binary(binary_t& v) { return place(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& top = stack_.back();
    if (!top.keys.insert(k).second) {
      if (!duplicate_member(*top.value)) {
        (*top.value)[std::string(kDuplicateKeyMarker)] = Json::binary(Json::binary_t::container_type(k.begin(), k.end()));
        top.keys.emplace(kDuplicateKeyMarker);  // a member of that name sent later cannot replace the mark
      }
      scratch_.emplace_back();
      slot_ = &scratch_.back();
    } else {
      slot_ = &(*top.value)[k];
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  Json root;
  std::string error_;

 private:
  struct Frame {
    Json* value;
    std::set<std::string> keys;
  };

  Json* put(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json* top = stack_.back().value;
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool place(Json v) {
    put(std::move(v));
    return true;
  }
  bool open(Json v) {
    stack_.push_back(Frame{put(std::move(v)), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  std::deque<Json> scratch_;
  Json* slot_ = nullptr;
};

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
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(value, expected);
    return static_cast<T>(n);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return invalid_type(value, expected);
    // The bound is 2^digits, exactly representable; max itself rounds up to it for u64,
    // so `d > max` would let 2^64 through to an undefined conversion.
    if (d < 0 || d >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return invalid_value(value, expected);
    return static_cast<T>(d);
  }
  return invalid_type(value, expected);
}

}  // namespace

Result<Json> parse_page_json(std::string_view text) {
  MarkingBuilder builder;
  if (!Json::sax_parse(text, &builder)) return Error(fmt::format("invalid JSON: {}", builder.error_));
  return std::move(builder.root);
}

std::optional<std::string> duplicate_member(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(kDuplicateKeyMarker);
  if (it == value.end() || !it->is_binary()) return std::nullopt;
  const auto& bytes = it->get_binary();
  return std::string(bytes.begin(), bytes.end());
}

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
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  return nullptr;
}

}  // namespace corvane::gui
