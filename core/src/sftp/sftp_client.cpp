#include "sftp/sftp_client.hpp"

#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "ssh/connection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvane {

using sftp::Packet;

namespace {

// What the client sends at most when the server announces no packet limit: the
// packet size OpenSSH's server takes, which our largest write (261120 bytes and its
// fields) fits.
constexpr std::uint32_t kDefaultOutgoingLimit = 256 * 1024;
// Room for the fields around a READ/WRITE payload (type, id, handle, offset, length).
constexpr std::uint32_t kPacketOverhead = 1024;
// Ids of requests that timed out, remembered so that their late replies are dropped
// quietly; the oldest are forgotten first.
constexpr std::size_t kExpiredIdsKept = 4096;

Error io_error(const Error& cause) { return Error(fmt::format("I/O: {}", cause.message())); }

}  // namespace

struct SftpClient::State {
  explicit State(std::shared_ptr<Channel> ch) : channel(std::move(ch)) {}

  std::shared_ptr<Channel> channel;
  std::chrono::milliseconds timeout{kSftpRequestTimeout};

  mutable std::mutex mutex;
  std::uint32_t next_id = 0;
  // A request whose reply has not come: where its reply goes (an empty sender marks a
  // reply nobody waits for; none is sent there when the request times out) and when it
  // times out.
  struct Waiter {
    rt::Sender<std::optional<Packet>> reply;
    rt::TimePoint deadline;
  };
  // Waiting requests by id.
  std::unordered_map<std::uint32_t, Waiter> pending;
  std::optional<rt::Sender<Packet>> version_waiter;
  std::deque<std::uint32_t> expired_order;
  std::unordered_set<std::uint32_t> expired;
  std::optional<std::string> broken;  // why the session no longer works
  std::uint64_t open_handles = 0;

  // Written once by start() before any operation runs.
  SftpServerInfo info;
  std::uint32_t max_packet_out = kDefaultOutgoingLimit;
  std::uint32_t max_read = kSftpDefaultTransferLimit;
  std::uint32_t max_write = kSftpDefaultTransferLimit;
  std::uint64_t max_handles = 0;  // 0: no limit

  rt::Sender<std::string> out;  // packets for the writer
  sftp::PacketFramer framer{kSftpMaxIncomingPacket};  // the reader's alone
  std::atomic<std::uint32_t> incoming_limit{kSftpMaxIncomingPacket};

  rt::AbortHandle reader, writer, expiry;

  // Forgets a request that timed out; its late reply is dropped quietly. Under `mutex`.
  void remember_expired(std::uint32_t id) {
    expired.insert(id);
    expired_order.push_back(id);
    if (expired_order.size() > kExpiredIdsKept) {
      expired.erase(expired_order.front());
      expired_order.pop_front();
    }
  }

  // Breaks the session: every waiting request and every later one fails with `why`.
  void fail_all(std::string why) {
    std::unordered_map<std::uint32_t, Waiter> dropped;
    std::optional<rt::Sender<Packet>> version;
    {
      std::lock_guard lock(mutex);
      if (!broken) broken = std::move(why);
      dropped.swap(pending);
      version.swap(version_waiter);
    }
    // Released outside the lock: each waiting request wakes and reads `broken`.
  }

  std::string broken_text() const {
    std::lock_guard lock(mutex);
    return broken.value_or("I/O: the SFTP session has ended");
  }

  // Hands a reply to its request, or breaks the session for an unknown id.
  void dispatch(Packet packet) {
    std::optional<rt::Sender<std::optional<Packet>>> waiter;
    std::optional<rt::Sender<Packet>> version;
    std::string unknown;
    {
      std::lock_guard lock(mutex);
      if (packet.type == sftp::FXP_VERSION) {
        if (version_waiter) {
          version = std::move(version_waiter);
          version_waiter.reset();
        } else {
          unknown = "Unexpected VERSION packet";
        }
      } else if (auto it = pending.find(packet.id); it != pending.end()) {
        waiter = std::move(it->second.reply);
        pending.erase(it);
      } else if (expired.erase(packet.id) > 0) {
        // The late answer of a request that timed out.
      } else {
        unknown = fmt::format("Reply to an unknown request id {}", packet.id);
      }
    }
    if (!unknown.empty()) return fail_all(std::move(unknown));
    if (version && *version)
      (void)version->try_send(std::move(packet));
    else if (waiter && *waiter)
      (void)waiter->try_send(std::move(packet));
  }
};

namespace {

rt::Task<void> read_replies(std::shared_ptr<SftpClient::State> s) {
  for (;;) {
    auto message = co_await s->channel->next();
    if (!message || message->kind == ChannelMessage::Kind::close || message->kind == ChannelMessage::Kind::eof) {
      if (s->framer.pending() > 0)
        s->fail_all("Truncated packet: the channel ended inside a packet");
      else
        s->fail_all("I/O: the SFTP channel was closed");
      co_return;
    }
    if (message->kind != ChannelMessage::Kind::data) continue;  // stderr, exit status
    s->framer.set_max_packet(s->incoming_limit.load());
    s->framer.feed(message->bytes);
    while (auto packet = s->framer.next()) s->dispatch(std::move(*packet));
    if (s->framer.error()) {
      s->fail_all(*s->framer.error());
      co_return;
    }
  }
}

rt::Task<void> write_requests(std::shared_ptr<SftpClient::State> s, rt::Receiver<std::string> packets) {
  while (auto bytes = co_await packets.recv()) {
    auto written = co_await s->channel->write(*bytes);
    if (!written) {
      s->fail_all(io_error(written.error()).message());
      co_return;
    }
  }
}

// Times requests out. Every request's deadline is the moment it was queued plus the
// timeout, so one that is queued while this sleeps falls due after the sleep ends: the
// task sleeps until the earliest deadline of the requests it saw, or for one timeout,
// and arms one timer per timeout rather than one per request.
rt::Task<void> expire_requests(std::shared_ptr<SftpClient::State> s) {
  for (;;) {
    const auto now = rt::Clock::now();
    auto wake = now + s->timeout;
    std::vector<rt::Sender<std::optional<Packet>>> due;
    {
      std::lock_guard lock(s->mutex);
      for (auto it = s->pending.begin(); it != s->pending.end();) {
        if (it->second.deadline > now) {
          wake = std::min(wake, it->second.deadline);
          ++it;
          continue;
        }
        due.push_back(std::move(it->second.reply));
        s->remember_expired(it->first);
        it = s->pending.erase(it);
      }
    }
    for (auto& reply : due) {
      if (reply) (void)reply.try_send(std::nullopt);
    }
    co_await rt::sleep_until(wake);
  }
}

}  // namespace

// --- queueing and waiting ---

namespace {

// Queues one request whose fields `fill` writes after the id.
template <class F>
Result<SftpClient::Pending> queue_request(SftpClient::State& s, std::uint8_t type, F&& fill) {
  SftpClient::Pending p;
  auto [tx, rx] = rt::make_channel<std::optional<Packet>>(1);
  std::string bytes;
  {
    std::lock_guard lock(s.mutex);
    if (s.broken) return Error(*s.broken);
    p.id = ++s.next_id;
    sftp::Writer w(type);
    w.u32(p.id);
    fill(w);
    if (w.size() - 4 > s.max_packet_out)
      return Error(fmt::format("Limit exceeded: a request of {} bytes is over the server's packet limit of {}",
                               w.size() - 4, s.max_packet_out));
    bytes = std::move(w).finish();
    s.pending.emplace(p.id, SftpClient::State::Waiter{std::move(tx), rt::Clock::now() + s.timeout});
  }
  p.reply = std::move(rx);
  if (s.out.try_send(std::move(bytes)) != rt::TrySend::Sent) {
    std::lock_guard lock(s.mutex);
    s.pending.erase(p.id);
    return Error(s.broken.value_or("I/O: the SFTP session has ended"));
  }
  return p;
}

// The helpers below take the client's state by reference: they are awaited directly by a
// request of SftpClient, whose object holds that state for as long as the request runs.
rt::Task<Result<Packet>> await_reply(SftpClient::State& s, SftpClient::Pending p) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  // expire_requests answers none at the request's deadline.
  auto got = co_await p.reply.recv();
  if (!got) co_return Error(s.broken_text());
  if (!*got) co_return Error("Timeout");
  co_return std::move(**got);
}

template <class F>
rt::Task<Result<Packet>> call(SftpClient::State& s, std::uint8_t type, F&& fill) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see await_reply
  auto p = queue_request(s, type, std::forward<F>(fill));
  if (!p) co_return std::move(p).error();
  co_return co_await await_reply(s, std::move(*p));
}

// A malformed reply body: a protocol violation that breaks the session.
Error malformed(SftpClient::State& s, std::string_view what) {
  auto text = fmt::format("Malformed {} reply", what);
  s.fail_all(text);
  return Error(std::move(text));
}

Error status_error(const sftp::StatusReply& st) {
  return Error(fmt::format("{}: {}", sftp::status_name(st.code), st.message));
}

// A reply that must be a STATUS: success for FX_OK, the status text otherwise.
corvane::Status expect_ok(SftpClient::State& s, const Packet& p) {
  if (p.type != sftp::FXP_STATUS) return Error("Unexpected packet");
  auto st = sftp::decode_status(p.body);
  if (!st) return malformed(s, "STATUS");
  if (st->code != sftp::FX_OK) return status_error(*st);
  return {};
}

// A reply of type `type`, or the error a STATUS carries, or "Unexpected packet".
corvane::Status expect_type(SftpClient::State& s, const Packet& p, std::uint8_t type) {
  if (p.type == type) return {};
  if (p.type == sftp::FXP_STATUS) {
    auto st = sftp::decode_status(p.body);
    if (!st) return malformed(s, "STATUS");
    if (st->code == sftp::FX_OK) return Error("Unexpected packet");
    return status_error(*st);
  }
  return Error("Unexpected packet");
}

}  // namespace

// --- start ---

rt::Task<Result<std::shared_ptr<SftpClient>>> SftpClient::start(Channel channel, std::chrono::milliseconds timeout) {
  auto s = std::make_shared<State>(std::make_shared<Channel>(std::move(channel)));
  s->timeout = timeout;
  auto [out_tx, out_rx] = rt::make_unbounded_channel<std::string>();
  s->out = std::move(out_tx);
  auto [version_tx, version_rx] = rt::make_channel<Packet>(1);
  s->version_waiter = std::move(version_tx);
  auto strand = s->channel->connection()->strand();
  s->reader = rt::spawn_abortable(strand, read_replies(s));
  s->writer = rt::spawn_abortable(strand, write_requests(s, std::move(out_rx)));
  s->expiry = rt::spawn_abortable(strand, expire_requests(s));
  auto client = std::make_shared<SftpClient>(s);

  sftp::Writer init(sftp::FXP_INIT);
  init.u32(sftp::kProtocolVersion);
  (void)s->out.try_send(std::move(init).finish());
  auto version_packet = co_await rt::with_timeout(timeout, version_rx.recv());
  if (!version_packet) co_return Error("Timeout");
  if (!*version_packet) co_return Error(s->broken_text());
  auto version = sftp::decode_version(**version_packet);
  if (!version) co_return Error("Malformed VERSION reply");
  if (version->version < sftp::kProtocolVersion)
    co_return Error(fmt::format("Unsupported SFTP version {}", version->version));

  s->info.version = version->version;
  for (const auto& [name, data] : version->extensions) {
    if (name == "hardlink@openssh.com" && data == "1") s->info.hardlink = true;
    if (name == "fsync@openssh.com" && data == "1") s->info.fsync = true;
    if (name == "statvfs@openssh.com" && data == "2") s->info.statvfs = true;
    if (name == "limits@openssh.com" && data == "1") s->info.limits = true;
  }

  if (s->info.limits) {
    auto reply = co_await call(*s, sftp::FXP_EXTENDED, [](sftp::Writer& w) { w.string("limits@openssh.com"); });
    if (!reply) co_return std::move(reply).error();
    if (auto ok = expect_type(*s, *reply, sftp::FXP_EXTENDED_REPLY); !ok) co_return std::move(ok).error();
    auto limits = sftp::decode_limits(reply->body);
    if (!limits) co_return malformed(*s, "limits");
    s->info.announced = *limits;
    // A limit of 0 means none. Every limit is clamped to what 32 bits can carry.
    auto clamp = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); };
    std::lock_guard lock(s->mutex);
    if (limits->max_packet > 0) {
      s->max_packet_out = clamp(limits->max_packet);
      s->incoming_limit = std::clamp<std::uint32_t>(s->max_packet_out, 34000, kSftpMaxIncomingPacket);
    }
    if (limits->max_read > 0) s->max_read = clamp(limits->max_read);
    if (limits->max_write > 0) s->max_write = clamp(limits->max_write);
    s->max_handles = limits->max_open_handles;
  }
  {
    // A payload must fit a packet of either direction with its fields around it.
    std::lock_guard lock(s->mutex);
    if (s->max_packet_out > kPacketOverhead) {
      s->max_write = std::min(s->max_write, s->max_packet_out - kPacketOverhead);
      s->max_read = std::min(s->max_read, s->max_packet_out - kPacketOverhead);
    }
    // A read's reply must fit what we take in, whatever the server announced.
    s->max_read = std::min(s->max_read, s->incoming_limit.load() - kPacketOverhead);
    s->max_read = std::max<std::uint32_t>(s->max_read, 1);
    s->max_write = std::max<std::uint32_t>(s->max_write, 1);
  }
  co_return client;
}

SftpClient::SftpClient(std::shared_ptr<State> state) : s_(std::move(state)) {}

SftpClient::~SftpClient() {
  s_->fail_all("I/O: the SFTP session has ended");
  s_->reader.abort();
  s_->writer.abort();
  s_->expiry.abort();
}

const SftpServerInfo& SftpClient::server() const { return s_->info; }
std::uint32_t SftpClient::max_read() const { return s_->max_read; }
std::uint32_t SftpClient::max_write() const { return s_->max_write; }

rt::Executor SftpClient::strand() const { return s_->channel->connection()->strand(); }

std::size_t SftpClient::outstanding() const {
  std::lock_guard lock(s_->mutex);
  return s_->pending.size();
}

// --- operations ---

rt::Task<Result<sftp::Attrs>> SftpClient::stat(std::string_view path) {
  auto reply = co_await call(*s_, sftp::FXP_STAT, [&](sftp::Writer& w) { w.string(path); });
  if (!reply) co_return std::move(reply).error();
  if (auto ok = expect_type(*s_, *reply, sftp::FXP_ATTRS); !ok) co_return std::move(ok).error();
  auto attrs = sftp::decode_attrs(reply->body);
  if (!attrs) co_return malformed(*s_, "ATTRS");
  co_return std::move(*attrs);
}

namespace {

rt::Task<Result<SftpHandle>> open_handle(SftpClient::State& s, std::uint8_t type, std::string_view path,  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see await_reply
                                         std::uint32_t flags) {
  {
    std::lock_guard lock(s.mutex);
    if (s.max_handles > 0 && s.open_handles >= s.max_handles)
      co_return Error(fmt::format("Limit exceeded: the server allows {} open handles", s.max_handles));
  }
  auto reply = co_await call(s, type, [&](sftp::Writer& w) {
    w.string(path);
    if (type == sftp::FXP_OPEN) w.u32(flags).empty_attrs();
  });
  if (!reply) co_return std::move(reply).error();
  if (auto ok = expect_type(s, *reply, sftp::FXP_HANDLE); !ok) co_return std::move(ok).error();
  auto handle = sftp::decode_handle(reply->body);
  if (!handle) co_return malformed(s, "HANDLE");
  {
    std::lock_guard lock(s.mutex);
    ++s.open_handles;
  }
  co_return SftpHandle{std::move(*handle)};
}

void forget_handle(SftpClient::State& s) {
  std::lock_guard lock(s.mutex);
  if (s.open_handles > 0) --s.open_handles;
}

}  // namespace

rt::Task<Result<SftpHandle>> SftpClient::open(std::string_view path, std::uint32_t flags) {
  co_return co_await open_handle(*s_, sftp::FXP_OPEN, path, flags);
}

rt::Task<Result<SftpHandle>> SftpClient::open_dir(std::string_view path) {
  co_return co_await open_handle(*s_, sftp::FXP_OPENDIR, path, 0);
}

rt::Task<corvane::Status> SftpClient::close(SftpHandle handle) {
  forget_handle(*s_);
  auto reply = co_await call(*s_, sftp::FXP_CLOSE, [&](sftp::Writer& w) { w.string(handle.bytes); });
  if (!reply) co_return std::move(reply).error();
  co_return expect_ok(*s_, *reply);
}

void SftpClient::close_in_background(SftpHandle handle) {
  forget_handle(*s_);
  auto p = queue_request(*s_, sftp::FXP_CLOSE, [&](sftp::Writer& w) { w.string(handle.bytes); });
  if (!p) return;
  // Nobody waits: the reply is dropped by the reader when it comes.
  std::lock_guard lock(s_->mutex);
  if (auto it = s_->pending.find(p->id); it != s_->pending.end()) it->second.reply = {};
}

Result<SftpClient::Pending> SftpClient::send_read(const SftpHandle& handle, std::uint64_t offset, std::uint32_t length) {
  std::uint32_t asked = std::min(length, s_->max_read);
  auto p = queue_request(*s_, sftp::FXP_READ, [&](sftp::Writer& w) { w.string(handle.bytes).u64(offset).u32(asked); });
  if (p) p->asked = asked;
  return p;
}

namespace {

// The payload of a READ reply, seen in place inside the packet: none at end of file.
Result<std::optional<std::string_view>> read_payload(SftpClient::State& s, const Packet& reply, std::uint32_t asked) {
  if (reply.type == sftp::FXP_STATUS) {
    auto st = sftp::decode_status(reply.body);
    if (!st) return malformed(s, "STATUS");
    if (st->code == sftp::FX_EOF) return std::optional<std::string_view>();
    if (st->code == sftp::FX_OK) return Error("Unexpected packet");
    return status_error(*st);
  }
  if (reply.type != sftp::FXP_DATA) return Error("Unexpected packet");
  sftp::Reader r(reply.body);
  auto data = r.string();
  if (!data) return malformed(s, "DATA");
  if (data->size() > asked) {
    auto text = fmt::format("The server sent {} bytes for a read of {}", data->size(), asked);
    s.fail_all(text);
    return Error(std::move(text));
  }
  return std::optional<std::string_view>(*data);
}

}  // namespace

rt::Task<Result<std::string>> SftpClient::finish_read(Pending pending) {
  std::uint32_t asked = pending.asked;
  auto reply = co_await await_reply(*s_, std::move(pending));
  if (!reply) co_return std::move(reply).error();
  auto payload = read_payload(*s_, *reply, asked);
  if (!payload) co_return std::move(payload).error();
  co_return std::string(payload->value_or(std::string_view()));
}

rt::Task<Result<std::size_t>> SftpClient::finish_read_into(Pending pending, std::span<char> buffer) {
  auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(pending.asked, buffer.size()));
  auto reply = co_await await_reply(*s_, std::move(pending));
  if (!reply) co_return std::move(reply).error();
  auto payload = read_payload(*s_, *reply, asked);
  if (!payload) co_return std::move(payload).error();
  if (!*payload) co_return std::size_t{0};
  std::memcpy(buffer.data(), (*payload)->data(), (*payload)->size());
  co_return (*payload)->size();
}

rt::Task<Result<std::size_t>> SftpClient::read_into(const SftpHandle& handle, std::uint64_t offset,  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): read before the first wait
                                                    std::span<char> buffer) {
  auto p = send_read(handle, offset, static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), 0xFFFFFFFFu)));
  if (!p) co_return std::move(p).error();
  co_return co_await finish_read_into(std::move(*p), buffer);
}

rt::Task<Result<std::string>> SftpClient::read(const SftpHandle& handle, std::uint64_t offset, std::uint32_t length) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): read before the first wait
  auto p = send_read(handle, offset, length);
  if (!p) co_return std::move(p).error();
  co_return co_await finish_read(std::move(*p));
}

Result<SftpClient::Pending> SftpClient::send_write(const SftpHandle& handle, std::uint64_t offset,
                                                   std::string_view data) {
  if (data.size() > s_->max_write)
    return Error(fmt::format("Limit exceeded: a write of {} bytes is over the server's write limit of {}",
                             data.size(), s_->max_write));
  return queue_request(*s_, sftp::FXP_WRITE, [&](sftp::Writer& w) { w.string(handle.bytes).u64(offset).string(data); });
}

rt::Task<corvane::Status> SftpClient::finish_write(Pending pending) {
  auto reply = co_await await_reply(*s_, std::move(pending));
  if (!reply) co_return std::move(reply).error();
  co_return expect_ok(*s_, *reply);
}

rt::Task<Result<std::vector<sftp::NameEntry>>> SftpClient::read_dir(std::string path, std::function<bool()> stop) {
  auto handle = co_await open_dir(path);
  if (!handle) co_return std::move(handle).error();
  std::vector<sftp::NameEntry> entries;
  std::size_t name_bytes = 0;
  // Every way out but the end of the directory gives the handle back unwaited.
  auto fail = [&](Error e) -> Error {
    close_in_background(std::move(*handle));
    return e;
  };
  for (;;) {
    if (stop && stop()) co_return fail(Error("Stopped"));
    auto reply = co_await call(*s_, sftp::FXP_READDIR, [&](sftp::Writer& w) { w.string(handle->bytes); });
    if (!reply) co_return fail(std::move(reply).error());
    if (reply->type == sftp::FXP_STATUS) {
      auto st = sftp::decode_status(reply->body);
      if (!st) co_return malformed(*s_, "STATUS");
      if (st->code == sftp::FX_EOF) break;
      if (st->code == sftp::FX_OK) co_return fail(Error("Unexpected packet"));
      co_return fail(status_error(*st));
    }
    if (reply->type != sftp::FXP_NAME) co_return fail(Error("Unexpected packet"));
    auto names = sftp::decode_name(reply->body);
    if (!names) co_return malformed(*s_, "NAME");
    for (auto& entry : *names) {
      if (entry.filename == "." || entry.filename == "..") continue;
      if (entries.size() == kSftpMaxListingEntries)
        co_return fail(Error(fmt::format("Too many entries: the directory holds more than {}", kSftpMaxListingEntries)));
      name_bytes += entry.filename.size();
      if (name_bytes > kSftpMaxListingNameBytes)
        co_return fail(Error(fmt::format("Too many entries: their names take more than {} MiB",
                                         kSftpMaxListingNameBytes / (1024 * 1024))));
      entry.longname = std::string();
      entries.push_back(std::move(entry));
    }
  }
  close_in_background(std::move(*handle));
  co_return entries;
}

namespace {

rt::Task<corvane::Status> path_call(SftpClient::State& s, std::uint8_t type, std::string_view path) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see await_reply
  auto reply = co_await call(s, type, [&](sftp::Writer& w) {
    w.string(path);
    if (type == sftp::FXP_MKDIR) w.empty_attrs();
  });
  if (!reply) co_return std::move(reply).error();
  co_return expect_ok(s, *reply);
}

}  // namespace

rt::Task<corvane::Status> SftpClient::remove(std::string_view path) { co_return co_await path_call(*s_, sftp::FXP_REMOVE, path); }
rt::Task<corvane::Status> SftpClient::rmdir(std::string_view path) { co_return co_await path_call(*s_, sftp::FXP_RMDIR, path); }
rt::Task<corvane::Status> SftpClient::mkdir(std::string_view path) { co_return co_await path_call(*s_, sftp::FXP_MKDIR, path); }

rt::Task<corvane::Status> SftpClient::rename(std::string_view from, std::string_view to) {
  auto reply = co_await call(*s_, sftp::FXP_RENAME, [&](sftp::Writer& w) { w.string(from).string(to); });
  if (!reply) co_return std::move(reply).error();
  co_return expect_ok(*s_, *reply);
}

}  // namespace corvane
