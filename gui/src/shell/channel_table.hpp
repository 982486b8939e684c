// The native side of the page's byte channels: one bounded message queue per channel id,
// drained by the page's long-poll fetches on the program's URI scheme.
//
// Wire form of one fetch answer (all integers little-endian), a run of frames:
//   u32 kind (0 = message, 1 = end), u32 length, u32 seq low, u32 seq high, bytes...
// A fetch is answered as soon as anything is queued, with every queued message up to
// about kBatchBytes; an empty queue keeps the fetch open until the next send.
#pragma once

#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane::shell::detail {

struct AppCore;
struct ChannelHold;

inline constexpr std::size_t kChannelQueueBytes = 4u << 20;  // senders wait beyond this
inline constexpr std::size_t kBatchBytes = 1u << 20;         // one fetch answer carries about this much
inline constexpr std::size_t kFrameHeaderBytes = 16;

// What one queued message counts against the queue's bound: its bytes and its frame
// header, so that a flood of tiny or empty messages is bounded too.
constexpr std::size_t queued_cost(std::size_t message_bytes) { return message_bytes + kFrameHeaderBytes; }

struct ChannelState {
  explicit ChannelState(uint64_t id, bool gone = false) : id(id), gone(gone) {}
  const uint64_t id;
  std::weak_ptr<AppCore> owner;  // set when the program takes the channel

  std::mutex mutex;
  std::condition_variable room;
  // One-shot wake-ups of senders that wait without a thread (ByteChannel::on_room).
  std::vector<std::function<void()>> room_callbacks;
  std::deque<std::vector<uint8_t>> queue;
  std::size_t queued_bytes = 0;  // sum of queued_cost() of the queued messages
  uint64_t next_seq = 0;     // number of the next message queued
  bool closed = false;       // end marker queued
  bool gone = false;         // the page is gone: every send fails
  bool flush_posted = false;
  bool taken = false;        // the program has taken the channel from a call's arguments
  std::weak_ptr<ChannelHold> hold;  // the program's handles, while it holds any
  WebKitURISchemeRequest* pending = nullptr;  // UI thread only: the open fetch
};

// The program's hold on one channel, shared by every ByteChannel of it. When the last
// handle goes the channel ends: the page gets the end marker after what was queued.
struct ChannelHold {
  explicit ChannelHold(std::shared_ptr<ChannelState> state) : state(std::move(state)) {}
  ~ChannelHold();
  ChannelHold(const ChannelHold&) = delete;
  ChannelHold& operator=(const ChannelHold&) = delete;
  const std::shared_ptr<ChannelState> state;
};

// True when a message of `cost` may be queued now (or the channel has ended, so a send
// fails at once instead of waiting). Called with the channel's mutex held.
bool has_room(const ChannelState& channel, std::size_t cost);
// Wakes every sender waiting for room: the blocked ones and the registered callbacks.
// Called without the channel's mutex held.
void wake_senders(ChannelState& channel);

// Any thread: queues the end marker after every message queued so far (once; nothing
// when the channel is already closed or gone) and lets the page's fetch take it.
void end_channel(const std::shared_ptr<ChannelState>& channel);

class ChannelTable {
 public:
  void set_owner(std::weak_ptr<AppCore> owner) { owner_ = std::move(owner); }
  std::shared_ptr<ChannelState> get_or_create(uint64_t id);
  std::shared_ptr<ChannelState> find(uint64_t id);
  // The page went away (reload, navigation, exit): every channel is gone and forgotten.
  void drop_all();  // UI thread
  void remove(uint64_t id);

 private:
  std::weak_ptr<AppCore> owner_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<ChannelState>> map_;
};

// UI thread: a fetch for channel `id` arrived.
void channel_fetch(ChannelTable& table, uint64_t id, WebKitURISchemeRequest* request);

// UI thread: answers a request of the program's scheme with `bytes` (the caller keeps its
// reference) as `content_type`, never to be cached.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type);
// Any thread: lets the UI thread answer the channel's open fetch with what is queued.
void schedule_flush(const std::shared_ptr<ChannelState>& channel);
// UI thread: answers the channel's open fetch when there is something to send.
void channel_flush(ChannelTable& table, const std::shared_ptr<ChannelState>& channel);

}  // namespace corvane::shell::detail
