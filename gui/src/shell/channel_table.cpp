/*
 * Moves queued messages from sender threads to the page's open fetch. Senders and the end marker
 * change a channel's state under its mutex and post a flush; the flush, on the UI thread, packs
 * frames into a pooled buffer and answers the fetch held in `pending`. A fetch that finds nothing
 * queued stays there until a later flush. Requests are finished and senders woken after the
 * channel's mutex is released, as a woken callback may lock it again.
 */
#include "shell/channel_table.hpp"

#include "platform/stage_trace.hpp"
#include "shell/app_core.hpp"
#include "shell/body_pool.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane::shell::detail {

namespace {

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_frame_header(std::vector<uint8_t>& out, uint32_t kind, uint32_t length, uint64_t seq) {
  put_u32(out, kind);
  put_u32(out, length);
  put_u32(out, static_cast<uint32_t>(seq));
  put_u32(out, static_cast<uint32_t>(seq >> 32));
}

void finish_with_body(WebKitURISchemeRequest* request, std::vector<uint8_t>&& body) {
  // The GBytes points into the vector without copying, so the vector must live on the heap until
  // the last reference goes. The free function, which may run well after this returns, then gives
  // the storage back to the pool.
  auto* heap = new std::vector<uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) {
    auto* body = static_cast<std::vector<uint8_t>*>(p);
    body_pool().give(std::move(*body));
    delete body;
  }, heap);
  finish_with_bytes(request, bytes, "application/octet-stream");
  g_bytes_unref(bytes);
}

void finish_gone(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "channel closed");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void schedule_flush(const std::shared_ptr<ChannelState>& ch) {
  auto core = ch->owner.lock();
  if (!core) return;
  post_to_ui([weak = std::weak_ptr<AppCore>(core), ch] {
    if (auto c = weak.lock()) channel_flush(c->channels, ch);
  });
}

bool has_room(const ChannelState& ch, std::size_t cost) {
  // An empty queue takes a message of any size, else one above the bound could never be sent. With
  // nothing queued a 5 MiB message is accepted, and there is no room for another until it has
  // left.
  return ch.gone || ch.closed || ch.queued_bytes == 0 || ch.queued_bytes + cost <= kChannelQueueBytes;
}

void wake_senders(ChannelState& ch) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(ch.mutex);
    // Taking the whole list makes each callback run once; one that registers again during the
    // calls below lands in the new list and waits for the next wake-up.
    callbacks.swap(ch.room_callbacks);
  }
  ch.room.notify_all();
  for (auto& callback : callbacks) callback();
}

void end_channel(const std::shared_ptr<ChannelState>& ch) {
  bool post = false;
  {
    std::lock_guard lock(ch->mutex);
    if (ch->gone || ch->closed) return;
    ch->closed = true;
    // Only the caller that finds no flush posted posts one; a flush already on its way will see
    // `closed`.
    post = !std::exchange(ch->flush_posted, true);
  }
  wake_senders(*ch);
  if (post) schedule_flush(ch);
}

ChannelHold::~ChannelHold() { end_channel(state); }

std::shared_ptr<ChannelState> ChannelTable::get_or_create(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto& slot = map_[id];
  if (!slot) {
    slot = std::make_shared<ChannelState>(id);
    slot->owner = owner_;
  }
  return slot;
}

std::shared_ptr<ChannelState> ChannelTable::find(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second;
}

void ChannelTable::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  map_.erase(id);
}

void ChannelTable::drop_all() {
  std::unordered_map<uint64_t, std::shared_ptr<ChannelState>> old;
  {
    std::lock_guard lock(mutex_);
    // Emptying the table first means its mutex is not held while channels are locked and callbacks
    // run, and those callbacks may use the table.
    old.swap(map_);
  }
  for (auto& [id, ch] : old) {
    WebKitURISchemeRequest* pending = nullptr;
    {
      std::lock_guard lock(ch->mutex);
      // Set before the wake-up below, so that blocked senders find the channel ended and return
      // false.
      ch->gone = true;
      ch->queue.clear();
      ch->queued_bytes = 0;
      pending = std::exchange(ch->pending, nullptr);
    }
    wake_senders(*ch);
    if (pending) {
      finish_gone(pending);
      g_object_unref(pending);
    }
  }
}

void channel_fetch(ChannelTable& table, uint64_t id, WebKitURISchemeRequest* request) {
  auto ch = table.get_or_create(id);
  WebKitURISchemeRequest* previous = nullptr;
  bool gone = false;
  {
    std::lock_guard lock(ch->mutex);
    gone = ch->gone;
    if (!gone) {
      // The extra reference keeps the request alive while it waits for data; whoever takes it out
      // of `pending` must release it.
      previous = std::exchange(ch->pending, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    }
  }
  if (gone) {
    finish_gone(request);
    return;
  }
  platform::stage_trace("ui-fetch", id, 0);
  if (previous) {  // the page only keeps one fetch per channel; a second replaces the first
    finish_gone(previous);
    g_object_unref(previous);
  }
  channel_flush(table, ch);
}

void channel_flush(ChannelTable& table, const std::shared_ptr<ChannelState>& ch) {
  std::vector<uint8_t> body;
  WebKitURISchemeRequest* request = nullptr;
  bool ended = false;
  {
    std::lock_guard lock(ch->mutex);
    // Cleared under the lock before the queue is read, so a message queued after this flush posts
    // a new one.
    ch->flush_posted = false;
    if (!ch->pending || ch->gone) return;
    if (ch->queue.empty() && !ch->closed) return;
    // Number of the oldest queued message: with next_seq 7 and 3 messages queued, the frames start
    // at 4.
    uint64_t messages_seq = ch->next_seq - ch->queue.size();
    body = body_pool().take();
    body.reserve(std::min(ch->queued_bytes, kBatchBytes) + kFrameHeaderBytes);
    // The first message goes out whatever its size. After that, two messages of 600 KiB do not fit
    // one answer, so the second stays queued for the next fetch.
    while (!ch->queue.empty() && (body.empty() || body.size() + ch->queue.front().size() <= kBatchBytes)) {
      auto& msg = ch->queue.front();
      put_frame_header(body, 0, static_cast<uint32_t>(msg.size()), messages_seq++);
      body.insert(body.end(), msg.begin(), msg.end());
      ch->queued_bytes -= queued_cost(msg.size());
      ch->queue.pop_front();
    }
    // The end frame waits until the queue is drained, so it may come several fetches after
    // close().
    if (ch->queue.empty() && ch->closed) {
      put_frame_header(body, 1, 0, ch->next_seq);
      ended = true;
      ch->gone = true;
    }
    request = std::exchange(ch->pending, nullptr);
  }
  wake_senders(*ch);
  platform::stage_trace("ui-flush", ch->id, body.size());
  finish_with_body(request, std::move(body));
  g_object_unref(request);
  if (ended) table.remove(ch->id);
}

}  // namespace corvane::shell::detail
