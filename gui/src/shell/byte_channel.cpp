/*
 * Turns a channel reference from a call's arguments into a handle and queues messages on the
 * channel state behind it. Sends change that state under its mutex and post a flush to the UI
 * thread only when none is already posted, so a burst of sends costs one post. Once the channel is
 * closed or gone, sends are refused.
 */
#include "shell/byte_channel.hpp"

#include "shell/app_core.hpp"

namespace corvane::shell {

using detail::ChannelHold;
using detail::ChannelState;

std::optional<ByteChannel> ByteChannel::from_json(const AppHandle& app, const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("__channel");
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto id = it->get<uint64_t>();
  auto state = app.core()->channels.find(id);
  // A channel the table no longer knows belonged to a page that is gone.
  if (!state) state = std::make_shared<ChannelState>(id, /*gone=*/true);
  std::lock_guard lock(state->mutex);
  auto hold = state->hold.lock();
  // Looked up and set under the mutex, so that concurrent takers share one hold; with two,
  // dropping either would end the channel for the other.
  if (!hold) {
    hold = std::make_shared<ChannelHold>(state);
    state->hold = hold;
  }
  state->taken = true;
  return ByteChannel(std::move(hold));
}

bool ByteChannel::send(std::span<const uint8_t> bytes) const {
  return send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool ByteChannel::send(std::vector<uint8_t>&& bytes) const {
  auto& ch = *hold_->state;
  const auto cost = detail::queued_cost(bytes.size());
  bool post = false;
  {
    std::unique_lock lock(ch.mutex);
    // The UI thread is the one that drains the queue, so waiting on it would never end; its sends
    // may exceed the bound.
    if (!detail::on_ui_thread()) {
      ch.room.wait(lock, [&] { return detail::has_room(ch, cost); });
    }
    if (ch.gone || ch.closed) return false;
    ch.queued_bytes += cost;
    ch.queue.push_back(std::move(bytes));
    ++ch.next_seq;
    post = !std::exchange(ch.flush_posted, true);
  }
  if (post) detail::schedule_flush(hold_->state);
  return true;
}

ByteChannel::TrySend ByteChannel::try_send(std::vector<uint8_t>& bytes) const {
  auto& ch = *hold_->state;
  const auto cost = detail::queued_cost(bytes.size());
  bool post = false;
  {
    std::lock_guard lock(ch.mutex);
    if (ch.gone || ch.closed) return TrySend::closed;
    if (!detail::has_room(ch, cost)) return TrySend::full;
    ch.queued_bytes += cost;
    ch.queue.push_back(std::move(bytes));
    ++ch.next_seq;
    post = !std::exchange(ch.flush_posted, true);
  }
  if (post) detail::schedule_flush(hold_->state);
  return TrySend::sent;
}

void ByteChannel::on_room(std::size_t message_bytes, std::function<void()> wake) const {
  auto& ch = *hold_->state;
  {
    std::lock_guard lock(ch.mutex);
    if (!detail::has_room(ch, detail::queued_cost(message_bytes))) {
      ch.room_callbacks.push_back(std::move(wake));
      return;
    }
  }
  // Runs without the mutex, because the callback may call try_send, which locks it again.
  wake();
}

void ByteChannel::close() const { detail::end_channel(hold_->state); }

uint64_t ByteChannel::id() const { return hold_->state->id; }

}  // namespace corvane::shell
