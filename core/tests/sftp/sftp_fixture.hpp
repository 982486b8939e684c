// Common set-up of the SFTP tests: the SSH tests' set-up (runtime, private home, client
// key, sshd servers) and helpers that open a session the way sftp_open does and read the
// session's events with a deadline each.
#pragma once

#include "event/channel.hpp"
#include "runtime/time.hpp"
#include "sftp/sftp_connect.hpp"
#include "ssh/ssh_fixture.hpp"
#include "support/process_fds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::testing {

using namespace std::chrono_literals;

struct OpenSession {
  rt::Sender<SftpRequest> requests;
  EventReceiver events;
};

// What one transfer reported: its progress events, then its outcome.
struct TransferOutcome {
  std::vector<CoreEvent::TransferProgress> progress;
  std::optional<std::string> error;
};

class SftpTest : public SshTest {
 protected:
  Result<OpenSession> open(const Host& host) {
    auto [tx, rx] = make_event_channel();
    auto requests = run(connect_sftp(host, std::move(tx)));
    if (!requests) return std::move(requests).error();
    return OpenSession{std::move(*requests), std::move(rx)};
  }

  // Opens a session and takes its first event, which must be SftpConnected.
  OpenSession open_connected(const Host& host) {
    auto s = open(host);
    if (!s) {
      ADD_FAILURE() << "open: " << s.error().full();
      return {};
    }
    auto first = next_event(*s, "SftpConnected");
    if (!first || !first->is<CoreEvent::SftpConnected>()) ADD_FAILURE() << "the first event is not SftpConnected";
    return std::move(*s);
  }

  // The session's next event, waiting at most `limit`; none when the channel ended or
  // the time ran out (which is reported as a failure naming `what`).
  std::optional<CoreEvent> next_event(OpenSession& s, const char* what, rt::Duration limit = 60s) {
    auto got = run(rt::with_timeout(limit, s.events.recv()));
    if (!got) {
      ADD_FAILURE() << "no event within the deadline while waiting for " << what;
      return std::nullopt;
    }
    return std::move(*got);
  }

  template <class E>
  std::optional<E> next_as(OpenSession& s, const char* what) {
    auto e = next_event(s, what);
    if (!e) return std::nullopt;
    if (!e->is<E>()) {
      ADD_FAILURE() << "expected " << what << ", got event #" << e->value.index();
      return std::nullopt;
    }
    return std::get<E>(std::move(e->value));
  }

  // The worker ends without a final event: its event channel closes.
  void expect_events_end(OpenSession& s) {
    auto end = run(rt::with_timeout(60s, s.events.recv()));
    ASSERT_TRUE(end) << "the event channel did not close";
    EXPECT_FALSE(*end);
  }

  void send(OpenSession& s, SftpRequest::Kind request) {
    ASSERT_EQ(s.requests.try_send(SftpRequest{std::move(request)}), rt::TrySend::Sent);
  }

  // Progress events until the SftpOpDone that ends an operation.
  TransferOutcome until_done(OpenSession& s) {
    TransferOutcome out;
    for (;;) {
      auto e = next_event(s, "SftpOpDone");
      if (!e) return out;
      if (auto* p = std::get_if<CoreEvent::TransferProgress>(&e->value)) {
        out.progress.push_back(*p);
        continue;
      }
      if (auto* d = std::get_if<CoreEvent::SftpOpDone>(&e->value)) {
        out.error = d->error;
        return out;
      }
      ADD_FAILURE() << "unexpected event #" << e->value.index() << " before SftpOpDone";
      return out;
    }
  }

  TransferOutcome until_done_of(OpenSession& s, SftpRequest::Kind request) {
    send(s, std::move(request));
    return until_done(s);
  }

  // The error text of one operation (none on success).
  std::optional<std::string> op(OpenSession& s, SftpRequest::Kind request) {
    send(s, std::move(request));
    return until_done(s).error;
  }
};

}  // namespace corvane::testing
