// Page records described once: a record lists its fields in wire order, each a wire key
// and a member, and one writer and one reader follow that list.
//
//   template <>
//   struct Fields<FileEntryDto> {
//     static constexpr auto list = std::tuple{field("name", &FileEntryDto::name), ...};
//   };
//
// A member of type std::optional is an optional field: the writer leaves it out when
// it is absent (never null), the reader takes a missing key or null as absent. Every
// other field is required. Values are written as they are, doubles as null when they
// are not finite, enums by their spelling (a `spelling` overload), lists element by
// element, records by their own fields and anything else with a `to_json` overload
// through it.
#pragma once

#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json.hpp"
#include "json_read.hpp"

namespace corvane::gui {

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member};
}

// Specialised for each record with its field list.
template <class R>
struct Fields;

template <class R>
concept Record = requires { Fields<R>::list; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <Record R>
Json to_json(const R& record);

// One field value as the page gets it.
template <class T>
Json wire_value(const T& value) {
  if constexpr (Record<T>) {
    return to_json(value);
  } else if constexpr (std::is_enum_v<T>) {
    return std::string(spelling(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
  } else if constexpr (IsList<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(wire_value(item));
    return out;
  } else if constexpr (requires { { to_json(value) } -> std::same_as<Json>; }) {
    return to_json(value);  // a record with a writer of its own
  } else {
    return Json(value);
  }
}

template <Record R>
Json to_json(const R& record) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... fields) {
        auto put = [&](const auto& f) {
          const auto& value = record.*(f.member);
          if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
            if (value) out[std::string(f.key)] = wire_value(*value);
          } else {
            out[std::string(f.key)] = wire_value(value);
          }
        };
        (put(fields), ...);
      },
      Fields<R>::list);
  return out;
}

// A list of records (or values) as a JSON array.
template <class T>
Json to_json(const std::vector<T>& list) {
  return wire_value(list);
}

// The reader of one field value; records the page sends in declare their enums' readers
// beside their spellings.
template <class T>
Result<T> read_value(const Json& value);

template <Record R>
Result<R> read_record(const Json& value, std::string_view record_name) {
  std::vector<std::string_view> keys;
  std::apply([&](const auto&... fields) { (keys.push_back(fields.key), ...); }, Fields<R>::list);
  auto opened = RecordReader::open(value, record_name, std::move(keys));
  if (!opened) return std::move(opened).error();
  const RecordReader& reader = *opened;
  R record;
  std::optional<Error> failed;
  std::apply(
      [&](const auto&... fields) {
        auto get = [&](const auto& f) {
          if (failed) return;
          auto& target = record.*(f.member);
          using T = std::decay_t<decltype(target)>;
          if constexpr (IsOptional<T>::value) {
            using V = typename T::value_type;
            auto read = reader.template optional<V>(f.key, read_value<V>);
            if (!read) return void(failed = std::move(read).error());
            target = std::move(*read);
          } else {
            auto read = reader.template required<T>(f.key, read_value<T>);
            if (!read) return void(failed = std::move(read).error());
            target = std::move(*read);
          }
        };
        (get(fields), ...);
      },
      Fields<R>::list);
  if (failed) return std::move(*failed);
  return record;
}

template <>
inline Result<std::string> read_value<std::string>(const Json& value) {
  return read_string(value);
}
template <>
inline Result<std::uint16_t> read_value<std::uint16_t>(const Json& value) {
  return read_u16(value);
}
template <>
inline Result<bool> read_value<bool>(const Json& value) {
  return read_bool(value);
}
template <>
inline Result<std::vector<std::string>> read_value<std::vector<std::string>>(const Json& value) {
  return read_string_list(value);
}

}  // namespace corvane::gui
