// The reply handle of one page call.
//
// Copyable and callable from any thread: the answer is marshalled to the UI thread.
// Exactly one answer reaches the page; later answers are ignored. When the last copy
// of a handle that never answered is destroyed, the page gets a failure text instead
// of a promise that never settles.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace corvane::shell {

namespace detail {
struct ReplyState;
}

class Reply {
 public:
  // Success with a JSON value (null for a command without a result). Values are
  // ordered JSON: page records keep their keys in declared order on the wire.
  void ok(nlohmann::ordered_json value) const;
  // Success with a value already written as JSON text (a big answer written straight
  // from its records, without a JSON tree). The text must be one well-formed value.
  void ok_text(std::string json_text) const;
  // Failure with a JSON value: a CommandError object {"message": ...}, or the
  // shell's own error text as a JSON string.
  void fail(nlohmann::ordered_json error) const;
  // True once an answer has been given through any copy of this handle.
  bool answered() const;

  explicit Reply(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

}  // namespace corvane::shell
