// Reading a command's named arguments by their wire keys, with the dispatcher's texts
// for a missing key and for a value that does not convert.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json.hpp"
#include "dto.hpp"
#include "json_read.hpp"

namespace corvane::gui {

class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(&args) {}

  // The argument under `key`, converted by `reader`; none (and error() set) when the
  // key is missing or the value does not convert.
  template <class F>
  auto get(std::string_view key, F reader) -> std::optional<std::decay_t<decltype(*reader(std::declval<const Json&>()))>> {
    const Json* value = nullptr;
    if (args_->is_object()) {
      auto it = args_->find(key);
      if (it != args_->end()) value = &*it;
    }
    if (value == nullptr) {
      error_ = fmt::format("command {} missing required key {}", command_, key);
      return std::nullopt;
    }
    auto read = reader(*value);
    if (!read) {
      error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, read.error().message());
      return std::nullopt;
    }
    return std::move(*read);
  }

  // The shell's failure text of the last get() that failed, as a JSON string.
  Json error() const { return error_; }

 private:
  std::string_view command_;
  const Json* args_;
  std::string error_;
};

}  // namespace corvane::gui
