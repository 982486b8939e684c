/*
 * Binds UDP port 53 of the address named in the environment and lets one thread receive and drop
 * what arrives, so a lookup sent there hangs. The thread counts each datagram under the mutex and
 * signals the condition variable that wait_for_query sleeps on. A pipe wakes the thread from its
 * endless poll when the object is destroyed.
 */
#include "support/silent_resolver.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvane::support {

SilentResolver::SilentResolver() {
  const char* address = std::getenv("CORVANE_SILENT_RESOLVER");
  if (address == nullptr || *address == '\0')
    throw std::runtime_error("no silent resolver address: run the test through with_silent_resolver.sh (ctest does)");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(53);
  if (::inet_pton(AF_INET, address, &addr.sin_addr) != 1)
    throw std::runtime_error(std::string("silent resolver: not an IPv4 address: ") + address);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(std::string("silent resolver: cannot bind UDP ") + address + ":53: " + std::strerror(errno));
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) throw std::runtime_error("silent resolver: pipe failed");
  thread_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      // The pipe is checked before the socket, so pending queries cannot delay the end.
      if (p[1].revents) break;
      // Without MSG_DONTWAIT, a datagram dropped by the kernel after poll reported it could block
      // this thread, and the destructor's join with it.
      if (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
        std::lock_guard lock(mutex_);
        ++queries_;
        arrived_.notify_all();
      }
    }
  });
}

SilentResolver::~SilentResolver() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!::write(wake_fd_[1], &c, 1);
    // Joined before the descriptors are closed, because the thread polls them until it ends.
    thread_.join();
  }
  for (int fd : {fd_, wake_fd_[0], wake_fd_[1]})
    if (fd >= 0) ::close(fd);
}

int SilentResolver::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

bool SilentResolver::wait_for_query(std::chrono::milliseconds guard) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, guard, [this] { return queries_ > 0; });
}

}  // namespace corvane::support
