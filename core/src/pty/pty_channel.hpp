// A terminal's session channel as the running loop sees it (PtyRemote over Channel).
#pragma once

#include "ssh/channel.hpp"
#include "ssh/session.hpp"
#include "pty/pty_remote.hpp"

namespace corvane {

class ChannelRemote final : public PtyRemote {
 public:
  // `session` is the one the channel was opened on; it tells why the connection ended.
  ChannelRemote(Channel& channel, const SshSession& session) : channel_(channel), session_(session) {}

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
  const SshSession& session_;
};

}  // namespace corvane
