/*
 * Checks how a ProxyJump value becomes the ordered list of hosts to connect through. The cases go
 * from the inside out: first the port text, then one hop of the form user@host:port, then whole
 * chains, where hops are looked up among known hosts and their own proxies are unfolded. Inputs
 * are built in memory and no connection is made. Failures are compared by their full formatted
 * text, so a changed error message breaks these tests.
 */
#include "ssh/jump.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

// Name, hostname and user all differ, so a result shows which field was used: known("a") gives
// a.example, u-a and port 22.
Host known(std::string name, std::optional<std::string> proxy = std::nullopt) {
  Host h;
  h.name = name;
  h.hostname = name + ".example";
  h.user = "u-" + name;
  h.port = 22;
  h.proxy_jump = std::move(proxy);
  return h;
}

Host target(std::optional<std::string> proxy) {
  Host h = known("target");
  h.proxy_jump = std::move(proxy);
  return h;
}

std::vector<std::string> names(const std::vector<Host>& hops) {
  std::vector<std::string> out;
  for (const auto& h : hops) out.push_back(h.name);
  return out;
}

// A chain that resolves against expectation yields "<ok>", so the comparison fails with readable
// text instead of asking a successful result for its error.
std::string error_of(const Result<std::vector<Host>>& r) { return r.ok() ? "<ok>" : fmt::format("{:#}", r.error()); }

TEST(ParseJumpPort, AcceptsOptionalPlusAndLeadingZerosWithinRange) {
  EXPECT_EQ(*parse_jump_port("22"), 22);
  EXPECT_EQ(*parse_jump_port("+22"), 22);
  EXPECT_EQ(*parse_jump_port("022"), 22);
  EXPECT_EQ(*parse_jump_port("65535"), 65535);
  // One sign at most and no blanks are accepted. The last value exceeds even 64 bits and must be
  // refused, not wrapped into range.
  for (const char* bad : {"", "+", "-", "-1", "0", "65536", " 22", "22 ", "2a", "++2", "99999999999999999999"}) {
    auto r = parse_jump_port(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(fmt::format("{:#}", r.error()), fmt::format("'{}' is not a valid port", bad));
  }
}

// Only the outer blanks are trimmed, so "a @ b" keeps those inside. Several colons without
// brackets are an address without a port, and an unclosed "[" or an empty user before "@" leaves
// the whole text as the host.
TEST(ParseJumpHop, Forms) {
  struct Case {
    const char* piece;
    const char* host;
    std::optional<std::string> user;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"bastion", "bastion", {}, {}},
      {"  alice@bastion:2222 ", "bastion", "alice", 2222},
      {"10.0.0.1", "10.0.0.1", {}, {}},
      {"bob@[fe80::1]:2200", "fe80::1", "bob", 2200},
      {"fe80::1", "fe80::1", {}, {}},
      {"[fe80::1]", "fe80::1", {}, {}},
      {"[fe80::1", "[fe80::1", {}, {}},
      {"@host", "@host", {}, {}},
      {"a @ b", " b", "a ", {}},
      {"h:+22", "h", {}, 22},
  };
  for (const auto& c : cases) {
    auto r = parse_jump_hop(c.piece);
    ASSERT_TRUE(r.ok()) << c.piece << ": " << fmt::format("{:#}", r.error());
    EXPECT_EQ(r->host, c.host) << c.piece;
    EXPECT_EQ(r->user, c.user) << c.piece;
    EXPECT_EQ(r->port, c.port) << c.piece;
  }
}

TEST(ParseJumpHop, Errors) {
  struct Case {
    const char* piece;
    const char* message;
  } cases[] = {
      {"", "empty ProxyJump hop"},
      {"   ", "empty ProxyJump hop"},
      {"alice@", "ProxyJump hop 'alice@' has no host"},
      {":22", "ProxyJump hop ':22' has no host"},
      {"[]", "ProxyJump hop '[]' has no host"},
      {"[]:22", "ProxyJump hop '[]:22' has no host"},
      {"host:0", "unusable ProxyJump hop 'host:0': '0' is not a valid port"},
      {"host:", "unusable ProxyJump hop 'host:': '' is not a valid port"},
      {"host:65536", "unusable ProxyJump hop 'host:65536': '65536' is not a valid port"},
      {"host: 22", "unusable ProxyJump hop 'host: 22': ' 22' is not a valid port"},
      {"host:-1", "unusable ProxyJump hop 'host:-1': '-1' is not a valid port"},
      {":abc", "unusable ProxyJump hop ':abc': 'abc' is not a valid port"},
      {"[fe80::1]x", "unusable ProxyJump hop '[fe80::1]x': trailing 'x' after ']'"},
      {"[fe80::1]:22x", "unusable ProxyJump hop '[fe80::1]:22x': '22x' is not a valid port"},
  };
  for (const auto& c : cases) {
    auto r = parse_jump_hop(c.piece);
    ASSERT_FALSE(r.ok()) << c.piece;
    EXPECT_EQ(fmt::format("{:#}", r.error()), c.message) << c.piece;
    // The port error's text is already part of the message, so it must not be attached as a cause
    // too.
    EXPECT_TRUE(r.error().causes().empty()) << c.piece;
  }
}

// A blank value as a whole means a direct connection, although a blank hop within a list is an
// error.
TEST(ResolveJumpChain, NoHopsForAbsentBlankOrNone) {
  for (std::optional<std::string> v : {std::optional<std::string>{}, std::optional<std::string>{""},
                                       std::optional<std::string>{"   "}, std::optional<std::string>{" NoNe "}}) {
    auto r = resolve_jump_chain(target(v), {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
  }
}

TEST(ResolveJumpChain, KnownHostIsCopiedWholeWithOverrides) {
  Host a = known("a");
  a.identity_file = "/keys/a";
  a.password = "pw";
  a.tags = {"x"};
  auto r = resolve_jump_chain(target("carol@a:2222"), {a});
  ASSERT_TRUE(r.ok()) << error_of(r);
  ASSERT_EQ(r->size(), 1u);
  // Only user and port come from the hop text; identity file, password and tags must survive from
  // the known host.
  Host expected = a;
  expected.user = "carol";
  expected.port = 2222;
  EXPECT_EQ((*r)[0], expected);
}

TEST(ResolveJumpChain, FindsByOriginalSshHostAndMakesAdHocHops) {
  Host manual = known("manual");
  manual.original_ssh_host = "imported";
  ::setenv("USER", "tester", 1);
  // The first hop matches through original_ssh_host and comes back under the name "manual". The
  // second matches nothing, so its user is taken from USER, set above, and its port defaults to
  // 22.
  auto r = resolve_jump_chain(target("imported,10.1.2.3"), {manual});
  ASSERT_TRUE(r.ok()) << error_of(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "manual");
  EXPECT_EQ((*r)[1].name, "10.1.2.3");
  EXPECT_EQ((*r)[1].hostname, "10.1.2.3");
  EXPECT_EQ((*r)[1].user, "tester");
  EXPECT_EQ((*r)[1].port, 22);
  EXPECT_EQ((*r)[1].source, HostSource::manual);
}

TEST(ResolveJumpChain, NestedFirstHopsFlattenInFront) {
  std::vector<Host> hosts{known("a", "c"), known("b", "x"), known("c", "d,e"), known("d"), known("e"), known("x")};
  auto r = resolve_jump_chain(target("a,b"), hosts);
  ASSERT_TRUE(r.ok()) << error_of(r);
  // Only the first hop's proxy is followed: a needs c, and c needs d,e, which gives d, e, c, a.
  // Then b is reached through a, so its own proxy x is left out.
  EXPECT_EQ(names(*r), (std::vector<std::string>{"d", "e", "c", "a", "b"}));
  // The list is already flat; a proxy left on a hop would ask for the same hosts again.
  for (const auto& h : *r) EXPECT_FALSE(h.proxy_jump.has_value());
}

TEST(ResolveJumpChain, EmptyHostnameIsDialledAtName) {
  Host a = known("a");
  a.hostname = "";
  auto r = resolve_jump_chain(target("a"), {a});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0].hostname, "a");
}

// A repeat in one list is no cycle, since neither entry is needed to reach itself.
TEST(ResolveJumpChain, SameHostTwiceIsAllowed) {
  auto r = resolve_jump_chain(target("a,a"), {known("a")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(names(*r), (std::vector<std::string>{"a", "a"}));
}

TEST(ResolveJumpChain, Errors) {
  // This hop has the target's own user, hostname and default port, so it is a cycle even with no
  // known hosts to match by name.
  Host self = target("u-target@target.example");
  EXPECT_EQ(error_of(resolve_jump_chain(self, {})), "ProxyJump cycle detected at 'target.example'");
  EXPECT_EQ(error_of(resolve_jump_chain(target("target"), {known("target")})), "ProxyJump cycle detected at 'target'");
  std::vector<Host> loop{known("a", "b"), known("b", "a")};
  EXPECT_EQ(error_of(resolve_jump_chain(target("a"), loop)), "ProxyJump cycle detected at 'a'");
  // The bad port is reported rather than the cycle at "target", so the whole list is parsed before
  // its hops are resolved.
  EXPECT_EQ(error_of(resolve_jump_chain(target("target,bad:0"), {known("target")})),
            "unusable ProxyJump hop 'bad:0': '0' is not a valid port");
  EXPECT_EQ(error_of(resolve_jump_chain(target("a,"), {known("a")})), "empty ProxyJump hop");
}

TEST(ResolveJumpChain, LengthAndNestingLimits) {
  std::string ten, eleven;
  for (int i = 1; i <= 11; ++i) {
    auto piece = fmt::format("h{}", i);
    if (i <= 10) ten += (i > 1 ? "," : "") + piece;
    eleven += (i > 1 ? "," : "") + piece;
  }
  EXPECT_EQ(resolve_jump_chain(target(ten), {})->size(), 10u);
  EXPECT_EQ(error_of(resolve_jump_chain(target(eleven), {})), "ProxyJump chain longer than 10 hops");

  // h1 -> h2 -> ... nested one level per host.
  auto nested = [](int count, bool last_has_proxy) {
    std::vector<Host> hosts;
    for (int i = 1; i <= count; ++i) {
      std::optional<std::string> proxy;
      // Each host names the next as its proxy, so resolving h1 descends one level per host and
      // h{count} is dialled first.
      if (i < count) proxy = fmt::format("h{}", i + 1);
      if (i == count && last_has_proxy) proxy = "elsewhere";
      hosts.push_back(known(fmt::format("h{}", i), proxy));
    }
    return hosts;
  };
  EXPECT_EQ(resolve_jump_chain(target("h1"), nested(10, false))->size(), 10u);
  EXPECT_EQ(error_of(resolve_jump_chain(target("h1"), nested(11, false))), "ProxyJump chain longer than 10 hops");
  // Eleven levels alone fail on length, as above; one more proxy on h11 goes past the nesting
  // limit, which is reported first.
  EXPECT_EQ(error_of(resolve_jump_chain(target("h1"), nested(11, true))), "ProxyJump chain nested deeper than 10 hops");
}

}  // namespace
}  // namespace corvane
