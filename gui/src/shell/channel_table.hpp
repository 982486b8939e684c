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
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane::shell::detail {

struct AppCore;

inline constexpr std::size_t kChannelQueueBytes = 4u << 20;  // senders wait beyond this
inline constexpr std::size_t kBatchBytes = 1u << 20;         // one fetch answer carries about this much

struct ChannelState {
  explicit ChannelState(uint64_t id, bool gone = false) : id(id), gone(gone) {}
  const uint64_t id;
  std::weak_ptr<AppCore> owner;  // set when the program takes the channel

  std::mutex mutex;
  std::condition_variable room;
  std::deque<std::vector<uint8_t>> queue;
  std::size_t queued_bytes = 0;
  uint64_t next_seq = 0;     // number of the next message queued
  bool closed = false;       // end marker queued
  bool gone = false;         // the page is gone: every send fails
  bool flush_posted = false;
  WebKitURISchemeRequest* pending = nullptr;  // UI thread only: the open fetch
};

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
// UI thread: answers the channel's open fetch when there is something to send.
void channel_flush(ChannelTable& table, const std::shared_ptr<ChannelState>& channel);

}  // namespace corvane::shell::detail
