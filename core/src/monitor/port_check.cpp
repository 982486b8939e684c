#include "monitor/port_check.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <fmt/format.h>

#include "runtime/time.hpp"

namespace corvane {

namespace {

rt::Task<ConnectionStatus> attempt(std::string host, std::uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(ex);
  std::error_code ec;
  auto results = co_await resolver.async_resolve(host, std::to_string(port),
                                                 asio::redirect_error(asio::use_awaitable_t<rt::Executor>{}, ec));
  if (ec) co_return ConnectionStatus::failed(ec.message());
  if (results.empty()) co_return ConnectionStatus::failed("could not resolve to any address");
  std::error_code last;
  for (const auto& entry : results) {
    asio::ip::tcp::socket socket(ex);
    co_await socket.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable_t<rt::Executor>{}, last));
    if (!last) {
      socket.close(ec);
      co_return ConnectionStatus::connected();
    }
  }
  co_return ConnectionStatus::failed(last.message());
}

}  // namespace

rt::Task<ConnectionStatus> check_port(std::string host, std::uint16_t port, rt::Duration timeout) {
  std::string address = fmt::format("{}:{}", host, port);
  auto status = co_await rt::with_timeout(timeout, attempt(std::move(host), port));
  if (!status) co_return ConnectionStatus::failed(fmt::format("no answer from {}", address));
  co_return std::move(*status);
}

}  // namespace corvane
