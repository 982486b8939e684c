/*
 * Parses page text in two passes: replace_lone_surrogates rewrites the escapes that have no
 * partner, then the library's SAX parser drives PageBuilder, whose callbacks grow a tree under
 * root. The start callbacks push a Frame, the end callbacks pop it, and key picks the slot the
 * next value goes into. A callback that returns false stops the parse, with error_ already set. On
 * the finished tree, repeated_key_mark and first_repeated_key tell whether an object named a
 * member twice.
 */
#include "shell/page_json.hpp"

#include <deque>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace corvane::shell {
namespace {

using Json = nlohmann::ordered_json;

// Builds the DOM like the stock parser, with the depth bound and the marking of
// repeated members. Containers are tracked on an explicit stack.
class PageBuilder {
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

  // Runs before the member's value and points slot_ at its place. With {"a":1,"a":2} the first
  // name gets a slot in the object; the second marks the object with "a" and sends 2 to scratch_,
  // so the member stays 1.
  bool key(string_t& k) {
    Frame& top = stack_.back();
    if (!top.keys.insert(k).second) {
      if (!repeated_key_mark(*top.value)) {
        (*top.value)[std::string(kRepeatedKeyMarker)] = Json::binary(Json::binary_t::container_type(k.begin(), k.end()));
        top.keys.emplace(kRepeatedKeyMarker);  // a member of that name sent later cannot replace the mark
      }
      scratch_.emplace_back();
      slot_ = &scratch_.back();
    } else {
      slot_ = &(*top.value)[k];
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = fmt::format("invalid JSON: {}", ex.what());
    return false;
  }

  Json root;
  std::string error_;

 private:
  // The pointer stays valid because a container gains no element while a child of it is open, so
  // its storage is not reallocated under the child.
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
    // The stack holds the containers already open: 128 nested arrays pass, and the 129th is
    // refused before it is stored.
    if (stack_.size() >= kMaxPageJsonDepth) {
      error_ = fmt::format("nested deeper than {} levels", kMaxPageJsonDepth);
      return false;
    }
    stack_.push_back(Frame{put(std::move(v)), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  // A deque, because emplace_back leaves its elements in place while open frames may still point
  // into earlier ones.
  std::deque<Json> scratch_;  // values of repeated members, dropped with the builder
  Json* slot_ = nullptr;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hex_value(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    long unit = escaped_unit(out, i);
    // Other escapes give -1 and land here too. Skipping the next character keeps an escaped quote
    // from ending the string, and the second backslash of a pair from starting an escape.
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // skip the escaped character (a "\u" escape's hex digits are plain text)
      continue;
    }
    if (unit <= 0xDBFF) {
      long next = escaped_unit(out, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;  // a proper pair
        continue;
      }
    }
    out.replace(i, 6, "\\uFFFD");  // same length
    i += 5;
  }
  return out;
}

Result<Json> parse_page_json(std::string_view text) {
  std::string checked = replace_lone_surrogates(text);
  PageBuilder builder;
  if (!Json::sax_parse(checked, &builder)) return Error(builder.error_);
  return std::move(builder.root);
}

std::optional<std::string> repeated_key_mark(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(kRepeatedKeyMarker);
  if (it == value.end() || !it->is_binary()) return std::nullopt;
  const auto& bytes = it->get_binary();
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> first_repeated_key(const Json& value) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    // Siblings are taken last first, so with several marked objects the name returned need not be
    // the first in the text.
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      if (auto repeated = repeated_key_mark(*v)) return repeated;
      for (const auto& [k, item] : v->items()) pending.push_back(&item);
    } else if (v->is_array()) {
      for (const auto& item : *v) pending.push_back(&item);
    }
  }
  return std::nullopt;
}

}  // namespace corvane::shell
