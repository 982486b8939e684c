// Internal state behind Reply: where the answer of one page call goes.
//
// The shell never keeps a WebKit or JavaScript object past the message's own signal. An
// answer given while the message is being handled goes back as the message's reply, made
// in the message's own JavaScript context while WebKit still holds it; a later answer goes
// to the page as a script naming the call's id, as events do. (A reply held past the
// message made its answer in a context WebKit had dropped after about 10 s without
// messages, and tearing that JavaScript VM down from the shell's side corrupted WebKit's
// heap.)
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::shell::detail {

struct AppCore;
struct ChannelState;

struct ReplyState {
  // Made while the call's message is being handled, on the UI thread.
  ReplyState(std::weak_ptr<AppCore> core, std::uint64_t id);
  // A reply that was never answered fails the page's call instead of leaving it pending.
  // Channels of the call that the program never took end here.
  ~ReplyState();

  // Sends the wire answer (JSON text) once; false when an answer was already sent.
  bool answer(std::string wire);

  // Called once, when the message's handling ends: returns the answer given until then,
  // which goes back with the message. Later answers go to the page by script.
  std::optional<std::string> close_inline();

  std::weak_ptr<AppCore> core;
  std::uint64_t id;
  std::atomic<bool> answered{false};
  std::vector<std::shared_ptr<ChannelState>> channels;  // named in the call's arguments

 private:
  std::mutex mutex_;
  bool inline_open_ = true;
  std::optional<std::string> inline_answer_;
};

// The page-side wire form of an answer. It crosses to the page as JSON text: a JavaScript
// object would lose its key order on the way to the web process.
std::string reply_wire(bool ok, const nlohmann::ordered_json& value);

// The script that hands a later answer to the page: the wire text is a JavaScript
// expression as it stands.
std::string answer_script(std::uint64_t id, const std::string& wire);

}  // namespace corvane::shell::detail
