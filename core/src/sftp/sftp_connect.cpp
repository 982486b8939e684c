/*
 * Sets the session up in stages that each need the one before, SSH connection, channel, then
 * client, and a failed stage returns at once with its own message around the cause. The caller
 * gets only the sending end of the queue.
 */
#include "sftp/sftp_connect.hpp"

#include "runtime/spawn.hpp"
#include "sftp/sftp_client.hpp"
#include "sftp/sftp_worker.hpp"
#include "ssh/session.hpp"

#include <utility>

namespace corvane {

rt::Task<Result<rt::Sender<SftpRequest>>> connect_sftp(Host host, rt::Sender<CoreEvent> events) {
  auto session = co_await SshSession::connect(host);
  if (!session) co_return Error("SFTP SSH connect", session.error());
  auto channel = co_await session->open_sftp_channel();
  if (!channel) co_return Error("open SFTP channel", channel.error());
  auto client = co_await SftpClient::start(std::move(*channel));
  if (!client) co_return Error("create SFTP session", client.error());
  auto [tx, rx] = rt::make_channel<SftpRequest>(kSftpRequestQueueCapacity);
  // The SSH session moves into the worker along with the client, since whatever this coroutine
  // still holds is destroyed when it returns.
  rt::spawn(co_await rt::current_executor(),
            run_sftp_worker(host.name, std::move(events), std::move(*session), std::move(*client), std::move(rx)));
  co_return std::move(tx);
}

}  // namespace corvane
