/*
 * Adapts an SSH channel to the interface the terminal loop works with. Incoming messages are
 * translated into RemoteMessage values, outgoing bytes are cut into pieces, and window changes and
 * EOF pass straight through. It holds only references, so the channel and the session must outlive
 * it.
 */
#include "pty/pty_channel.hpp"

#include "ssh/connection.hpp"
#include "pty/pty_session.hpp"

#include <algorithm>
#include <string_view>

namespace corvane {

rt::Task<std::optional<RemoteMessage>> ChannelRemote::next() {
  auto message = co_await channel_.next();
  // No message at all means the channel has ended; Eof and Close still arrive as values.
  if (!message) co_return std::nullopt;
  RemoteMessage out;
  switch (message->kind) {
    case ChannelMessage::Kind::data:
      out.kind = RemoteMessage::Kind::Data;
      break;
    case ChannelMessage::Kind::extended_data:
      out.kind = RemoteMessage::Kind::ExtendedData;
      break;
    case ChannelMessage::Kind::eof:
      out.kind = RemoteMessage::Kind::Eof;
      break;
    case ChannelMessage::Kind::close:
      out.kind = RemoteMessage::Kind::Close;
      break;
    // Other kinds are passed on rather than skipped, with their bytes.
    default:
      out.kind = RemoteMessage::Kind::Other;
      break;
  }
  out.bytes.assign(message->bytes.begin(), message->bytes.end());
  co_return out;
}

// `bytes` is a view used across suspensions, so the caller keeps its buffer alive until the task
// finishes.
rt::Task<Status> ChannelRemote::write(std::span<const std::uint8_t> bytes) {
  // One staging piece of at most 8192 bytes per channel write, so no data message
  // of a write carries more.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPtyWriteChunkBytes) {
    // 20000 bytes go out as 8192, 8192 and 3616; an empty span writes nothing and succeeds.
    std::size_t n = std::min(kPtyWriteChunkBytes, bytes.size() - offset);
    std::string_view piece(reinterpret_cast<const char*>(bytes.data() + offset), n);
    // The first failure ends the write, with earlier pieces already handed to the channel.
    if (auto status = co_await channel_.write(piece); !status) co_return status;
  }
  co_return Status{};
}

rt::Task<Status> ChannelRemote::window_change(std::uint16_t cols, std::uint16_t rows) {
  co_return co_await channel_.window_change(cols, rows);
}

rt::Task<Status> ChannelRemote::send_eof() { co_return co_await channel_.send_eof(); }

std::optional<std::string> ChannelRemote::connection_lost() const { return session_.lost_reason(); }

std::optional<rt::Executor> ChannelRemote::reader_executor() const { return channel_.connection()->strand(); }

}  // namespace corvane
