// Internal state behind Reply: the WebKit reply object of one script message and the
// JavaScript context the answer must be created in.
#pragma once

#include <nlohmann/json.hpp>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace corvane::shell::detail {

struct ChannelState;

struct ReplyState {
  // Takes references to both objects; on the UI thread.
  ReplyState(WebKitScriptMessageReply* reply, JSCContext* context);
  // A reply that was never answered fails the page's call instead of leaving it pending.
  // Channels of the call that the program never took end here.
  ~ReplyState();

  // Sends the wire answer (JSON text) once; false when an answer was already sent.
  bool answer(std::string wire);

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
  std::vector<std::shared_ptr<ChannelState>> channels;  // named in the call's arguments
};

// The page-side wire form of an answer. It crosses to the page as JSON text: a JavaScript
// object would lose its key order on the way to the web process.
std::string reply_wire(bool ok, const nlohmann::ordered_json& value);

}  // namespace corvane::shell::detail
