/*
 * Runs a Node script as a child process and turns the lines it prints into a request log that
 * tests can query. The constructor blocks until the child reports its port and CA file; from then
 * on a reader thread owns the child's output and appends to the log under the mutex that the query
 * methods also take. The destructor ends the child first, which ends the output and with it the
 * reader.
 */
#include "support/https_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace corvane::support {

namespace {

// One line from `fd` (without the newline); false at the end of the stream.
bool read_line(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    // A last line without a newline still counts; the call after it returns false. A read error is
    // treated like the end.
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

HttpsServer::HttpsServer(const std::string& scenarios) : dir_("corvane-https") {
  const auto scenario_file = dir_ / "scenarios.json";
  std::ofstream(scenario_file) << scenarios;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made here lose the close-on-exec flag while the originals keep it, so the child
  // holds just its own two pipe ends. A stray copy of in[1] would keep its stdin from ever ending.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = CORVANE_HTTPS_SERVER_SCRIPT;
  const std::string scen = scenario_file.string(), certs = (dir_ / "certs").string();
  const char* argv[] = {"node", script.c_str(), scen.c_str(), certs.c_str(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start node for the HTTPS server");
  pid_ = pid;

  // The first line names the port and the CA; the server makes its certificates first,
  // which the read waits for (the pipe ends if node fails).
  std::string line;
  if (!read_line(stdout_fd_, line) || line.rfind("READY ", 0) != 0)
    throw std::runtime_error("the HTTPS server did not start: " + line);
  std::istringstream ready(line.substr(6));
  std::string ca;
  ready >> port_ >> ca;
  ca_ = ca;
  ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);

  reader_ = std::thread([this] {
    std::string l;
    while (read_line(stdout_fd_, l)) {
      if (l.rfind("REQUEST ", 0) != 0) continue;
      // For "REQUEST latest /latest my agent/1", scenario is "latest", path is "/latest" and
      // user_agent is "my agent/1": getline takes the rest with its spaces.
      std::istringstream words(l.substr(8));
      HttpsRequest r;
      words >> r.scenario >> r.path;
      std::getline(words >> std::ws, r.user_agent);
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
    }
  });
}

HttpsServer::~HttpsServer() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the server exits when its stdin ends
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string HttpsServer::base(const std::string& scenario) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + scenario;
}

std::vector<HttpsRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpsServer::count(const std::string& scenario) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.scenario == scenario;
  return n;
}

bool HttpsServer::wait_for_count(const std::string& scenario, std::size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // count locks only for its own scan, so the reader can append between polls. With n = 0 the
  // result is true at once.
  while (count(scenario) < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace corvane::support
