// A terminal's session channel as the running loop sees it (PtyRemote over Channel).
#pragma once

#include "ssh/channel.hpp"
#include "pty/pty_remote.hpp"

namespace corvane {

class ChannelRemote final : public PtyRemote {
 public:
  explicit ChannelRemote(Channel& channel) : channel_(channel) {}

  rt::Task<std::optional<RemoteMessage>> next() override;
  rt::Task<Status> write(std::span<const std::uint8_t> bytes) override;
  rt::Task<Status> window_change(std::uint16_t cols, std::uint16_t rows) override;
  rt::Task<Status> send_eof() override;
  std::optional<std::string> connection_lost() const override;
  // The connection's strand: a cancelled wait for the next message must be cancelled
  // from there, where the channel's wait lives.
  std::optional<rt::Executor> reader_executor() const override;

 private:
  Channel& channel_;
};

}  // namespace corvane
