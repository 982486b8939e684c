// Internal state behind Reply: where the answer of one page call goes.
//
// The shell never keeps a WebKit or JavaScript object past the message's own signal: the
// message's reply only says the call was taken (a call the shell cannot take gets its
// failure there), and the answer goes to the page as a script naming the call's id,
// posted to the UI thread as events are, so the page sees answers and events in the
// order they were given. A call without an id (texts posted past the page's transport)
// gets the answer given while its message is handled with the message, or a failure. (A reply held past its message made its answer in the
// message's JavaScript context, which WebKit drops after about 10 s without messages;
// tearing that JavaScript VM down from the shell's side corrupted WebKit's heap.)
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
  // On the UI thread, while the call's message is handled.
  ReplyState(std::weak_ptr<AppCore> core, std::optional<std::uint64_t> id);
  // A reply that was never answered fails the page's call instead of leaving it pending.
  // Channels of the call that the program never took end here.
  ~ReplyState();

  // Sends the wire answer (JSON text) once; false when an answer was already sent.
  bool answer(std::string wire);

  // For a call without an id, once its message is handled: the answer given by then.
  std::optional<std::string> take_answer_without_id();

  std::weak_ptr<AppCore> core;
  std::optional<std::uint64_t> id;
  std::atomic<bool> answered{false};
  std::vector<std::shared_ptr<ChannelState>> channels;  // named in the call's arguments

 private:
  std::mutex mutex_;
  bool taken_ = false;                        // take_answer_without_id was called
  std::optional<std::string> without_id_;     // its answer, until then
};

// The page-side wire form of an answer, as JSON text: the page reads records with their
// keys in the order written.
std::string reply_wire(bool ok, const nlohmann::ordered_json& value);

}  // namespace corvane::shell::detail
