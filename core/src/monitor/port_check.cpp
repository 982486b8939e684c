/*
 * Tries the resolved addresses of a host one after another and lets the first that accepts a
 * connection decide. check_port races attempt against a single timeout, which therefore covers the
 * lookup and all the connects together.
 */
#include "monitor/port_check.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <fmt/format.h>

#include "runtime/name_lookup.hpp"
#include "runtime/time.hpp"

namespace corvane {

namespace {

// Runs under the check's deadline, which may abandon it: it owns everything it uses.
rt::Task<ConnectionStatus> attempt(std::string host, std::uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  auto results = co_await rt::lookup_host(host, port);
  if (!results) co_return ConnectionStatus::failed(fmt::format("{:#}", results.error()));
  if (results->empty()) co_return ConnectionStatus::failed("could not resolve to any address");
  std::error_code ec;
  std::error_code last;
  for (const auto& endpoint : *results) {
    asio::ip::tcp::socket socket(ex);
    // The error goes into `last` instead of being thrown, so the loop can go on to the next
    // address. When two addresses both fail, the second one's text is reported.
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable_t<rt::Executor>{}, last));
    if (!last) {
      socket.close(ec);
      co_return ConnectionStatus::connected();
    }
  }
  co_return ConnectionStatus::failed(last.message());
}

}  // namespace

rt::Task<ConnectionStatus> check_port(std::string host, std::uint16_t port, rt::Duration timeout) {
  // Built before `host` is moved into the attempt, because the timeout message still needs it.
  std::string address = fmt::format("{}:{}", host, port);
  auto status = co_await rt::with_timeout(timeout, attempt(std::move(host), port));
  if (!status) co_return ConnectionStatus::failed(fmt::format("no answer from {}", address));
  co_return std::move(*status);
}

}  // namespace corvane
