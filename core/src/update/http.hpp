// One HTTPS GET with libcurl, for the update checks and downloads.
//
//   HttpRequest req{.url = "https://...", .user_agent = "corvane/1.1.2"};
//   HttpOutcome out = co_await http_get(std::move(req));
//
// A new client per call: certificate verification on (a CA bundle named by
// CURL_CA_BUNDLE or SSL_CERT_FILE, a folder by SSL_CERT_DIR, else the system's), HTTPS
// only (redirects included), at most `max_redirects` redirects, the standard proxy
// variables, and one deadline for the whole request. The transfer runs on the blocking
// pool; when the awaiting task goes away, the transfer stops at its next progress step.
#pragma once

#include "runtime/task.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

struct HttpRequest {
  std::string url;
  std::string user_agent;
  std::chrono::milliseconds deadline{30'000};
  long max_redirects = 10;
  std::size_t max_body = 8u << 20;  // larger bodies fail as unreadable
  // Called on the transfer's thread with the size of each piece of the body received.
  std::function<void(std::size_t)> on_chunk;
};

struct HttpOutcome {
  enum class Kind {
    ok,            // a final status below 400 and the whole body
    no_client,     // the client could not be set up
    no_response,   // resolution, connection, TLS, redirects, deadline, or cancelled
    error_status,  // a final status from 400 to 599 (the body is not read)
    bad_body,      // the body broke off or was larger than allowed
  };
  Kind kind = Kind::no_client;
  long status = 0;      // the final status, when one arrived
  std::string body;     // Kind::ok only
  std::string detail;   // the client's own description of a failure
};

rt::Task<HttpOutcome> http_get(HttpRequest request);

// The same on the calling thread (blocks until done or the deadline).
HttpOutcome http_get_blocking(const HttpRequest& request, const std::atomic<bool>* cancelled = nullptr);

}  // namespace corvane
