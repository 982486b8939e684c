// The SFTP client against a scripted server (run by sshd as its "sftp" subsystem) for
// what a real server does not do: small announced limits, silence, replies of the
// wrong type, packets cut short or beyond any limit.
#include "sftp/sftp_client.hpp"
#include "sftp/sftp_worker.hpp"
#include "sftp_fixture.hpp"
#include "support/process_memory.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace corvane::testing {
namespace {

// AddressSanitizer keeps freed memory in its quarantine: the process's size says
// nothing about what a listing holds there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsQuarantined = true;
#else
constexpr bool kMemoryIsQuarantined = false;
#endif
#else
constexpr bool kMemoryIsQuarantined = false;
#endif

namespace fs = std::filesystem;

class ScriptedSftpTest : public SftpTest {
 protected:
  std::unique_ptr<support::Sshd> scripted(const std::string& mode) {
    return start_server({.sftp_subsystem = fmt::format("{} {}", SCRIPTED_SFTP_SERVER, mode)});
  }

  struct Client {
    SshSession session;
    std::shared_ptr<SftpClient> client;
  };

  // A client on `server` whose requests wait `timeout` for their replies.
  Result<Client> client_on(const support::Sshd& server, std::chrono::milliseconds timeout = 10s) {
    return run([](Host h, std::chrono::milliseconds t) -> rt::Task<Result<Client>> {
      auto session = co_await SshSession::connect(h);
      if (!session) co_return std::move(session).error();
      auto channel = co_await session->open_sftp_channel();
      if (!channel) co_return std::move(channel).error();
      auto client = co_await SftpClient::start(std::move(*channel), t);
      if (!client) co_return std::move(client).error();
      co_return Client{std::move(*session), std::move(*client)};
    }(host_for(server, "scripted"), timeout));
  }

  std::string stat_error(SftpClient& c, const std::string& path) {
    auto r = run(c.stat(path));
    return r ? std::string("ok") : r.error().message();
  }
};

TEST_F(ScriptedSftpTest, TheAnnouncedLimitsSizeReadsAndWritesOneAtATime) {
  auto server = scripted("limits");
  auto c = client_on(*server);
  ASSERT_TRUE(c.ok()) << c.error().full();
  auto& client = *c->client;
  EXPECT_TRUE(client.server().limits);
  EXPECT_TRUE(client.server().hardlink);
  EXPECT_TRUE(client.server().statvfs);
  EXPECT_FALSE(client.server().fsync);
  EXPECT_EQ(client.server().announced.max_read, 1000u);
  EXPECT_EQ(client.max_read(), 1000u);
  EXPECT_EQ(client.max_write(), 700u);

  // The worker's 64 KiB chunks go as reads of 1000 and writes of 700 bytes, which
  // the server refuses when they are any larger, one request at a time: the server
  // fails a read or write that another request follows before its answer.
  auto [tx, rx] = make_event_channel();
  OpenSession s{rt::Sender<SftpRequest>(), std::move(rx)};
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected.push_back(static_cast<char>('a' + i % 26));
  const fs::path local = dir.path() / "from-server";
  run(serve_sftp_request(c->client, SftpRequest{SftpRequest::Download{1, "/file", local.string()}}, tx));
  auto down = until_done(s);
  EXPECT_EQ(down.error, std::nullopt);
  // Paced: the first read's count at once, the whole size at the end.
  ASSERT_FALSE(down.progress.empty());
  EXPECT_EQ(down.progress.front().done, 1000u);
  EXPECT_EQ(down.progress.back().done, 5000u);
  EXPECT_EQ(support::read_text(local), expected);

  run(serve_sftp_request(c->client, SftpRequest{SftpRequest::Upload{2, local.string(), "/copy"}}, tx));
  auto up = until_done(s);
  EXPECT_EQ(up.error, std::nullopt);
  run(serve_sftp_request(c->client, SftpRequest{SftpRequest::Preview{"/copy"}}, tx));
  auto preview = next_as<CoreEvent::FilePreviewReady>(s, "FilePreviewReady");
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->content, expected.substr(0, 1000));  // one read, capped by the limit

  // One open handle at a time; a request over the packet limit is refused unsent.
  auto first = run(client.open("/file", sftp::FXF_READ));
  ASSERT_TRUE(first.ok()) << first.error().full();
  auto second = run(client.open("/file", sftp::FXF_READ));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "Limit exceeded: the server allows 1 open handles");
  ASSERT_TRUE(run(client.close(std::move(*first))).ok());
  EXPECT_TRUE(run(client.open("/file", sftp::FXF_READ)).ok());
  auto long_path = run(client.mkdir(std::string(9000, 'x')));
  ASSERT_FALSE(long_path.ok());
  EXPECT_TRUE(long_path.error().message().starts_with("Limit exceeded: ")) << long_path.error().message();
}

TEST_F(ScriptedSftpTest, ADownloadThatFailsMidwayLeavesTheFileItWouldReplace) {
  auto server = scripted("limits");
  auto c = client_on(*server);
  ASSERT_TRUE(c.ok()) << c.error().full();
  auto [tx, rx] = make_event_channel();
  OpenSession s{rt::Sender<SftpRequest>(), std::move(rx)};
  const fs::path folder = dir.path() / "chosen";
  fs::create_directories(folder);
  {
    std::ofstream(folder / "keep") << "the file the user had";
  }
  run(serve_sftp_request(c->client, SftpRequest{SftpRequest::Download{1, "/failing", (folder / "keep").string()}}, tx));
  auto down = until_done(s);
  EXPECT_EQ(down.error, "read remote file");
  EXPECT_EQ(down.progress.size(), 1u);  // the first 1000 bytes came
  EXPECT_EQ(support::read_text(folder / "keep"), "the file the user had");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep"});
}

TEST_F(ScriptedSftpTest, ASilentServerTimesEachRequestOut) {
  auto server = scripted("hostile");
  auto c = client_on(*server, 1s);
  ASSERT_TRUE(c.ok()) << c.error().full();
  EXPECT_EQ(stat_error(*c->client, "/silent"), "Timeout");
  EXPECT_EQ(c->client->outstanding(), 0u);
  // The session goes on.
  EXPECT_EQ(stat_error(*c->client, "/fine"), "ok");
}

TEST_F(ScriptedSftpTest, AServerThatNeverAnswersInitFailsTheStart) {
  auto server = scripted("mute");
  auto c = client_on(*server, 1s);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(), "Timeout");
  // Through connect_sftp the text is the step's (after the client's default 10 s).
  auto s = open(host_for(*server, "mute"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "create SFTP session");
}

TEST_F(ScriptedSftpTest, AReplyOfTheWrongTypeFailsOnlyItsRequest) {
  auto server = scripted("hostile");
  auto c = client_on(*server);
  ASSERT_TRUE(c.ok()) << c.error().full();
  EXPECT_EQ(stat_error(*c->client, "/wrong-type"), "Unexpected packet");
  EXPECT_EQ(stat_error(*c->client, "/fine"), "ok");
}

TEST_F(ScriptedSftpTest, ProtocolViolationsBreakTheSessionForEveryLaterRequest) {
  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/truncated", "Malformed STATUS reply"},
      {"/huge", "Bad packet length 2147483632 (the most accepted is 262144)"},
      {"/unknown-id", "Reply to an unknown request id 1001"},
      {"/cut", "Truncated packet: the channel ended inside a packet"},
  };
  auto server = scripted("hostile");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto client = client_on(*server, 5s);
    ASSERT_TRUE(client.ok()) << client.error().full();
    auto first = stat_error(*client->client, c.path);
    // The unknown id breaks the session after its own request has been sent: that
    // request then fails with the session's text too.
    EXPECT_EQ(first, c.text);
    EXPECT_EQ(stat_error(*client->client, "/fine"), c.text);
    EXPECT_EQ(stat_error(*client->client, "/fine"), c.text);
  }
}

TEST_F(ScriptedSftpTest, ANameEntryRunningPastItsPacketBreaksTheSession) {
  auto server = scripted("hostile");
  auto c = client_on(*server);
  ASSERT_TRUE(c.ok()) << c.error().full();
  auto listed = run(c->client->read_dir("/d"));
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message(), "Malformed NAME reply");
  EXPECT_EQ(stat_error(*c->client, "/fine"), "Malformed NAME reply");

  // Through the worker: the listing fails with its own text, the session stays open.
  auto d = client_on(*server);
  ASSERT_TRUE(d.ok());
  auto [tx, rx] = make_event_channel();
  OpenSession s{rt::Sender<SftpRequest>(), std::move(rx)};
  run(serve_sftp_request(d->client, SftpRequest{SftpRequest::List{"/d"}}, tx));
  auto error = next_as<CoreEvent::SftpError>(s, "SftpError");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, "ListDir failed: read remote dir '/d'");
}

TEST_F(ScriptedSftpTest, HugeAnnouncedLimitsStillCapWhatOnePacketMayClaim) {
  auto server = scripted("huge-limits");
  auto c = client_on(*server);
  ASSERT_TRUE(c.ok()) << c.error().full();
  EXPECT_EQ(c->client->server().announced.max_packet, std::uint64_t{1} << 40);
  // A read's reply must fit the 256 KiB a packet may take.
  EXPECT_LE(c->client->max_read(), kSftpMaxIncomingPacket - 1024);
  EXPECT_EQ(stat_error(*c->client, "/small"), "ok");
  EXPECT_EQ(stat_error(*c->client, "/big"), "Bad packet length 300000 (the most accepted is 262144)");
}

class ScriptedListingTest : public ScriptedSftpTest {
 protected:
  // A session through connect_sftp on a scripted server in `mode`, its first event taken.
  OpenSession listing_session(const std::string& mode) {
    server_.reset();
    server_ = scripted(mode);
    return open_connected(host_for(*server_, "listing"));
  }

  std::unique_ptr<support::Sshd> server_;
};

TEST_F(ScriptedListingTest, ListingsPastTheBoundAreRefusedAsAWholeAndTheSessionGoesOn) {
  struct Case {
    std::string mode;
    std::string text;  // the SftpError's reason; empty: the listing arrives whole
  };
  const std::string too_many =
      fmt::format("ListDir failed: read remote dir '/d': the directory holds more than {}", kSftpMaxListingEntries);
  const std::vector<Case> cases = {
      {fmt::format("listing {}", kSftpMaxListingEntries), ""},
      {"listing 1000000", too_many},
      {"listing endless", too_many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto s = listing_session(c.mode);
    const auto rss_before = support::resident_bytes();
    send(s, SftpRequest::List{"/d"});
    send(s, SftpRequest::Mkdir{"/after"});
    auto e = next_event(s, "the listing's event");
    ASSERT_TRUE(e);
    if (c.text.empty()) {
      auto* listed = std::get_if<CoreEvent::FileDirListed>(&e->value);
      ASSERT_NE(listed, nullptr) << "event #" << e->value.index();
      EXPECT_EQ(listed->entries.size(), kSftpMaxListingEntries + 1);  // and ".."
    } else {
      auto* error = std::get_if<CoreEvent::SftpError>(&e->value);
      ASSERT_NE(error, nullptr) << "event #" << e->value.index();
      EXPECT_EQ(error->reason, c.text);
    }
    e.reset();
    // The listing held no more than its bound: a million entries took about 150 MB.
    // (The allocator keeps some of what the first refusal freed, about 20 MB.)
    const auto rss_after = support::resident_bytes();
    if (!kMemoryIsQuarantined)
      EXPECT_LT(rss_after - std::min(rss_before, rss_after), 40u * 1024 * 1024)
          << "before " << rss_before << ", after " << rss_after;
    // The request queued behind the listing is served.
    auto done = next_as<CoreEvent::SftpOpDone>(s, "SftpOpDone");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error, std::nullopt);
  }
}

TEST_F(ScriptedListingTest, ClosingTheSessionStopsAListingAndServesWhatIsQueued) {
  const fs::path marker = dir.path() / "readdirs";
  auto s = listing_session(fmt::format("drip {}", marker.string()));
  send(s, SftpRequest::List{"/d"});
  send(s, SftpRequest::Mkdir{"/queued"});
  ASSERT_TRUE(support::eventually([&] { return fs::exists(marker); })) << "the listing did not start";
  s.requests = rt::Sender<SftpRequest>();  // what sftp_close does to the worker's queue
  auto error = next_as<CoreEvent::SftpError>(s, "SftpError");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, "ListDir failed: read remote dir '/d': the session was closed");
  auto done = next_as<CoreEvent::SftpOpDone>(s, "SftpOpDone");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, std::nullopt);
  expect_events_end(s);
}

}  // namespace
}  // namespace corvane::testing
