/*
 * Follows a connection from the host record to an open session: name lookup, dialling, the
 * handshake deadline and the host key check against known_hosts in the scoped home. Failure tests
 * compare the error's message and causes, and the host key tests read known_hosts back to see
 * exactly what was stored. NamedHostTest depends on a name with two addresses that ctest sets up,
 * and stops at its first assertion when run without it.
 */
#include "ssh/auth.hpp"
#include "ssh_fixture.hpp"
#include "support/fake_servers.hpp"
#include "support/ports.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The alternate format joins the message and its causes with colons, as in "SSH connection failed:
// Connection refused"; message() alone gives only the first part.
std::string chain(const Error& e) { return fmt::format("{:#}", e); }

class ConnectTest : public SshTest {};

TEST_F(ConnectTest, RefusedPortIsAConnectionFailureWithTheSystemsCause) {
  Host h;
  h.name = "closed";
  h.hostname = "127.0.0.1";
  support::ClosedPort closed;
  h.port = closed.port();
  h.user = "root";
  auto s = connect(h);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "SSH connection failed");
  ASSERT_EQ(s.error().causes().size(), 1u);
  EXPECT_EQ(s.error().causes()[0], "Connection refused");
}

TEST_F(ConnectTest, UnresolvableNameIsAConnectionFailure) {
  Host h;
  h.name = "nowhere";
  // The .invalid domain is reserved and never resolves. The cause's wording depends on the
  // resolver, so only the number of causes is checked.
  h.hostname = "no-such-host.invalid";
  h.user = "root";
  auto s = connect(h);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "SSH connection failed");
  EXPECT_EQ(s.error().causes().size(), 1u);
}

TEST_F(ConnectTest, ServerThatNeverSendsItsBannerTimesOutAfterTenSeconds) {
  support::SilentServer silent;
  auto s = connect(silent.host("mute"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(chain(s.error()), "SSH connection timed out (10 s)");
  // One accepted connection shows that the dial itself worked, that the wait was for the banner,
  // and that no second attempt was made.
  EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(ConnectTest, LocalhostNameIsLookedUp) {
  auto server = start_server();
  Host h = host_for(*server, "by-name");
  h.hostname = "localhost";
  auto s = connect(h);
  // "localhost" may resolve to ::1 first, where nothing listens; the next address works.
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(*run(s->run_command("echo ok")), "ok\n");
}

TEST_F(ConnectTest, HostKeyIsLearntThenAcceptedThenRefusedWhenChanged) {
  auto server = start_server();
  auto known = home.ssh_dir() / "known_hosts";
  // Starting without the file lets its whole content be compared after the first connection.
  // Removing a file that does not exist is no error.
  std::filesystem::remove(known);
  ASSERT_TRUE(connect(host_for(*server, "t")).ok());
  const std::string learnt = fmt::format("\n[127.0.0.1]:{} {}\n\n", server->port(), server->host_key_lines()[0]);
  EXPECT_EQ(support::read_text(known), learnt);
  ASSERT_TRUE(connect(host_for(*server, "t")).ok());
  // A known key must not be appended again, so the file stays identical byte for byte.
  EXPECT_EQ(support::read_text(known), learnt);

  // The file holds another Ed25519 key for this address: the key has changed.
  auto other = support::make_key_pair(dir.path(), "other_host_key");
  // Cuts off the trailing comment of the public key line, leaving the key type and the key data.
  // This relies on the comment containing no spaces.
  auto fields = other.public_line.substr(0, other.public_line.rfind(' '));
  const std::string changed = fmt::format("[127.0.0.1]:{} {}\n", server->port(), fields);
  support::write_text(known, changed);
  auto s = connect(host_for(*server, "t"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(chain(s.error()), "SSH connection failed: Unknown server key");
  // The reason is part of the plain text, the one shown to the user.
  EXPECT_EQ(s.error().message(), "SSH connection failed: Unknown server key");
  // A refused key is neither added nor put in place of the stored one.
  EXPECT_EQ(support::read_text(known), changed);
}

TEST_F(ConnectTest, RsaHostKeyIsStoredUnderTheNegotiatedSignatureName) {
  support::SshdOptions options;
  // With RSA as the server's only host key type, the negotiation cannot settle on another kind of
  // key.
  options.host_key_types = {"rsa"};
  auto server = start_server(options);
  ASSERT_TRUE(connect(host_for(*server, "t")).ok());
  // Everything after the first space is kept and the type in front is replaced: "ssh-rsa KEY" is
  // expected in the file as "rsa-sha2-256 KEY".
  auto line = server->host_key_lines()[0];
  EXPECT_EQ(support::read_text(home.ssh_dir() / "known_hosts"),
            fmt::format("\n[127.0.0.1]:{} rsa-sha2-256 {}\n\n", server->port(), line.substr(line.find(' ') + 1)));
}

// Run by ctest in a mount namespace whose /etc/hosts gives this name the addresses ::1
// and 127.0.0.1, in this order (see CMakeLists.txt); sshd listens on 127.0.0.1 only.
constexpr const char* kTwoAddressName = "corvane-two-addresses";

std::vector<std::string> addresses_of(const char* name) {
  addrinfo hints{};
  // Without a socket type, getaddrinfo may list each address once per type, and the duplicates
  // would break the exact comparison in the test.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<std::string> out;
  // A failed lookup gives an empty list, which the caller's assertion reports together with its
  // hint about ctest.
  if (::getaddrinfo(name, "22", &hints, &res) != 0) return out;
  for (auto* p = res; p != nullptr; p = p->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // The hints leave the family open, so both IPv4 and IPv6 entries can come back, and each keeps
    // its address in a different structure.
    const void* addr = p->ai_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr);
    out.emplace_back(::inet_ntop(p->ai_family, addr, text, sizeof text));
  }
  ::freeaddrinfo(res);
  return out;
}

class NamedHostTest : public SshTest {};

TEST_F(NamedHostTest, FirstAddressRefusesTheNextAccepts) {
  ASSERT_EQ(addresses_of(kTwoAddressName), (std::vector<std::string>{"::1", "127.0.0.1"}))
      << "run through ctest, which gives the name its two addresses";
  auto server = start_server();
  Host h = host_for(*server, "two-addresses");
  h.hostname = kTwoAddressName;
  auto s = connect(h);
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(*run(s->run_command("echo ok")), "ok\n");
  // The key is stored under the configured name, not under the address that answered.
  EXPECT_NE(support::read_text(home.ssh_dir() / "known_hosts").find(fmt::format("[{}]:{} ", kTwoAddressName, server->port())),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::testing
