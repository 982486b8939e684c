// The small TOML writer behind the three settings files. It produces one fixed
// layout: record order, a header line per table or array-of-tables entry with one
// empty line before every header but the first, "key = value" lines, LF line ends,
// and arrays of two or more strings spread one element per line (four-blank indent,
// each element followed by a comma).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// A text as a TOML string, in the first form its content allows: basic string,
// literal string, multi-line basic, multi-line literal, else escaped.
std::string toml_string(std::string_view value);

class TomlWriter {
 public:
  void table_header(std::string_view name);        // [name]
  void array_table_header(std::string_view name);  // [[name]]

  void string_value(std::string_view key, std::string_view value);
  void bool_value(std::string_view key, bool value);
  void int_value(std::string_view key, std::int64_t value);
  // [] and ["x"] stay on the key's line; two or more elements are spread over lines.
  void string_array(std::string_view key, std::span<const std::string> values);
  // key = [] (an empty array of any kind).
  void empty_array(std::string_view key);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void header(std::string_view line);
  void key_line(std::string_view key, std::string_view value);

  std::string out_;
  bool any_header_ = false;
};

}  // namespace corvane
