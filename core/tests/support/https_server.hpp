// The scripted HTTPS server of https_server.mjs, run by Node for a native test.
//
//   support::HttpsServer server(R"({"latest": {"status": 200, "body": "{}"}})");
//   server.base("latest")          // "https://127.0.0.1:<port>/latest"
//   server.ca_file()               // the server's own CA, for CURL_CA_BUNDLE
//   server.count("latest")         // requests seen so far for that scenario
//
// Starting it sets CURL_CA_BUNDLE to its CA and NO_PROXY to the loopback names (for
// this process and what it starts); the server ends when the object goes away.
#pragma once

#include "support/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::support {

struct HttpsRequest {
  std::string scenario;
  std::string path;
  std::string user_agent;
};

class HttpsServer {
 public:
  // `scenarios`: the JSON object of scenarios (see https_server.mjs).
  explicit HttpsServer(const std::string& scenarios);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  int port() const { return port_; }
  std::string base(const std::string& scenario) const;
  const std::filesystem::path& ca_file() const { return ca_; }
  // Requests the server has logged so far (its log runs a moment behind the answers).
  std::vector<HttpsRequest> requests() const;
  std::size_t count(const std::string& scenario) const;
  // Waits until the log holds at least `n` requests of `scenario`; false after `timeout`.
  bool wait_for_count(const std::string& scenario, std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::filesystem::path ca_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<HttpsRequest> requests_;
};

}  // namespace corvane::support
