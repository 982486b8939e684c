/*
 * Turns TOML syntax errors and type mismatches into messages that point at a place in the source
 * text. A syntax error leaves parse at once as a located Error. The typed readers instead return
 * none and hand a reason with the node's start position to the Failures object passed to them, so
 * a mapping can carry on past a bad value. Failures::error then formats the one it kept through
 * the same located function.
 */
#include "config/toml_reader.hpp"

#include <fmt/format.h>

#include <limits>
#include <sstream>

namespace corvane::toml_read {
namespace {

// Lines count from 1. The result is a view into `text`, empty when the text has fewer lines than
// `number`.
std::string_view line_of(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return {};
    start = lf + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  // In a file with CRLF line ends the carriage return would otherwise end up in the middle of the
  // message.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The visitor receives the node as its concrete type, so toml++'s own stream operator decides how
// the value is written.
std::string printed(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& v) { out << v; });
  return out.str();
}

std::string for_key(std::string_view key) { return key.empty() ? "" : fmt::format(" for key `{}`", key); }

}  // namespace

Error located(std::string_view text, const toml::source_position& where, std::string_view reason) {
  const std::string number = fmt::format("{}", where.line);
  const std::string gutter(number.size(), ' ');
  // Columns count from 1; the test keeps a column of 0 from wrapping round in the unsigned
  // subtraction.
  const std::size_t column = where.column > 0 ? where.column - 1 : 0;
  return Error(fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", where.line,
                           where.column, gutter, number, line_of(text, where.line), gutter,
                           std::string(column, ' '), reason));
}

Result<toml::table> parse(std::string_view text) {
  // toml++ reports a syntax error by throwing; it is caught here because errors cross module
  // borders as values.
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return located(text, e.source().begin, e.description());
  }
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return fmt::format("string \"{}\"", node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", printed(node));
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", printed(node));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", printed(node));
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return fmt::format("date-time `{}`", printed(node));
    case toml::node_type::array:
      return "a sequence";
    case toml::node_type::table:
      return "a map";
    default:
      return "a value";
  }
}

// The comparison is strict, so of two failures at the same position the one added first stays.
void Failures::add(const toml::source_position& where, std::string reason) {
  if (!first_ || where < first_->where) first_ = Failure{where, std::move(reason)};
}

// Call only when any() is true: `first_` is dereferenced without a check.
Error Failures::error() const { return located(text_, first_->where, first_->reason); }

std::optional<std::string> read_string(const toml::node& node, Failures& failures, std::string_view key) {
  if (const auto* s = node.as_string()) return s->get();
  failures.add(node.source().begin, fmt::format("invalid type: {}, expected a string{}", describe(node), for_key(key)));
  return std::nullopt;
}

std::optional<bool> read_bool(const toml::node& node, Failures& failures, std::string_view key) {
  if (const auto* b = node.as_boolean()) return b->get();
  failures.add(node.source().begin, fmt::format("invalid type: {}, expected a boolean{}", describe(node), for_key(key)));
  return std::nullopt;
}

std::optional<std::uint16_t> read_u16(const toml::node& node, Failures& failures, std::string_view key) {
  const auto* i = node.as_integer();
  if (i == nullptr) {
    failures.add(node.source().begin, fmt::format("invalid type: {}, expected u16{}", describe(node), for_key(key)));
    return std::nullopt;
  }
  // The test runs on the 64-bit value before narrowing. 70000 is refused here, while the cast
  // alone would turn it into 4464.
  if (i->get() < 0 || i->get() > std::numeric_limits<std::uint16_t>::max()) {
    failures.add(node.source().begin, fmt::format("invalid value: integer `{}`, expected u16{}", i->get(), for_key(key)));
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(i->get());
}

std::optional<std::uint64_t> read_u64(const toml::node& node, Failures& failures, std::string_view key) {
  const auto* i = node.as_integer();
  if (i == nullptr) {
    failures.add(node.source().begin, fmt::format("invalid type: {}, expected u64{}", describe(node), for_key(key)));
    return std::nullopt;
  }
  // Only the sign needs a test, since every non-negative 64-bit signed integer fits in uint64.
  if (i->get() < 0) {
    failures.add(node.source().begin, fmt::format("invalid value: integer `{}`, expected u64{}", i->get(), for_key(key)));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(i->get());
}

std::optional<std::vector<std::string>> read_string_array(const toml::node& node, Failures& failures,
                                                          std::string_view key) {
  const auto* array = node.as_array();
  if (array == nullptr) {
    failures.add(node.source().begin,
                 fmt::format("invalid type: {}, expected a sequence of strings{}", describe(node), for_key(key)));
    return std::nullopt;
  }
  std::vector<std::string> values;
  values.reserve(array->size());
  // One bad element makes the whole array fail, but the loop still visits the rest. An empty array
  // succeeds with an empty vector.
  bool ok = true;
  for (const auto& element : *array) {
    if (auto s = read_string(element, failures, key)) {
      values.push_back(std::move(*s));
    } else {
      ok = false;
    }
  }
  if (!ok) return std::nullopt;
  return values;
}

}  // namespace corvane::toml_read
