/*
 * Exercises the shared GuiState and its helpers directly, without the command dispatcher. Its
 * fields each sit behind a lock of their own, and the handle returned by lock, read or write gives
 * access until it is destroyed. A handle destroyed by an exception poisons its field, and later
 * takers meet a FatalStop. The tests build their own Fixture where they need a state, so a lock
 * poisoned in one does not reach the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

using testing::Fixture;
using testing::make_host;

TEST(GuiStateTest, FindHostIsExactAndTakesTheFirstMatch) {
  Fixture f;
  Host first = make_host("web");
  first.hostname = "10.0.0.1";
  Host second = make_host("web");
  second.hostname = "10.0.0.2";
  // The near misses, by letter case and by a leading space, surround the two equal names, so
  // neither a loose comparison nor a search from the end would give 10.0.0.1.
  f.state->set_hosts({make_host("Web"), first, second, make_host(" web")});

  auto found = f.state->find_host("web");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hostname, "10.0.0.1");
  EXPECT_EQ(f.state->find_host("Web")->name, "Web");
  EXPECT_FALSE(f.state->find_host("WEB"));
  EXPECT_FALSE(f.state->find_host("web "));

  // Setting the hosts replaces the whole list instead of adding to it, so an empty list clears the
  // cache.
  f.state->set_hosts({});
  EXPECT_FALSE(f.state->find_host("web"));
  EXPECT_TRUE(f.state->host_dtos().empty());
}

TEST(GuiStateTest, HostDtosFollowCacheOrder) {
  Fixture f;
  Host keyed = make_host("b");
  keyed.identity_file = "";
  // The names are deliberately unsorted, and the host with a key sits in the middle so that its
  // flag is checked together with its place.
  f.state->set_hosts({make_host("c"), keyed, make_host("a")});
  auto dtos = f.state->host_dtos();
  ASSERT_EQ(dtos.size(), 3u);
  EXPECT_EQ(dtos[0].name, "c");
  EXPECT_EQ(dtos[1].name, "b");
  EXPECT_TRUE(dtos[1].has_key);
  EXPECT_EQ(dtos[2].name, "a");
}

TEST(GuiStateTest, TransferIdsCountFromOneAndRecordTheirOwner) {
  Fixture f;
  EXPECT_EQ(f.state->register_transfer(5), 1u);
  EXPECT_EQ(f.state->register_transfer(9), 2u);  // a session that is not open still gets one
  // Maps transfer id to session id. The handle is taken only after both registrations, since
  // register_transfer writes to this same field and needs its lock.
  auto owners = f.state->transfer_owner.lock();
  EXPECT_EQ(owners->at(1), 5u);
  EXPECT_EQ(owners->at(2), 9u);
}

TEST(GuiStateTest, SftpRequestsAreOfferedWithoutWaitingAndDroppedWhenFullOrUnknown) {
  Fixture f;
  auto [tx, rx] = rt::make_channel<SftpRequest>(kSftpRequestQueueCapacity);
  // The state gets a copy of the sender while the receiver stays here unread, so the queue can
  // only fill up.
  f.state->sftp.lock()->emplace(1, tx);

  f.state->send_sftp_request(2, SftpRequest{SftpRequest::List{"/"}});  // unknown session
  EXPECT_EQ(rx.buffered(), 0u);
  // Of the 70 requests, "0" to "63" fill the queue of 64 and the six newest are dropped. The
  // sender is not told, and the oldest request is still the first to be read.
  for (int i = 0; i < 70; ++i) f.state->send_sftp_request(1, SftpRequest{SftpRequest::Mkdir{std::to_string(i)}});
  EXPECT_EQ(rx.buffered(), 64u);  // the rest were dropped, nothing waited
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<SftpRequest::Mkdir>(first->kind).path, "0");
}

TEST(SessionRegistryTest, IdsStartAtOneAndAreShared) {
  SessionRegistry registry;
  EXPECT_EQ(registry.take_id(), 1u);
  EXPECT_EQ(registry.take_id(), 2u);
  // The field holds the last id given out, not the one to come: after two calls it is 2, and the
  // next call would return 3.
  EXPECT_EQ(registry.next_id, 2u);
}

TEST(GuardedTest, AHolderThatFailedPoisonsTheLockForEveryLaterTaker) {
  Fixture f;
  // The handle lives inside the block, so it is destroyed while the exception is on its way out,
  // and that is what marks the lock.
  EXPECT_THROW(
      {
        auto lock = f.state->sessions.lock();
        lock->next_id = 7;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(f.state->sessions.is_poisoned());
  // Two rounds show that a refused attempt does not clear the mark.
  for (int i = 0; i < 2; ++i) {
    try {
      (void)f.state->sessions.lock();
      FAIL() << "a poisoned lock was taken";
    } catch (const FatalStop& stop) {
      EXPECT_STREQ(stop.what(), "sessions lock poisoned");
    }
  }
  // Other fields are not affected.
  EXPECT_NO_THROW((void)f.state->sftp.lock());
}

TEST(GuardedTest, PoisonedReaderWriterLockStopsReadersAndWriters) {
  Fixture f;
  // Failing with only a read handle is enough to poison the lock, although a reader changes
  // nothing. The first stop is swallowed here; the checks below then meet the lock as a reader
  // through find_host and as a writer through set_hosts.
  try {
    auto lock = f.state->hosts.read();
    fatal("failed while reading");
  } catch (const FatalStop&) {
  }
  try {
    (void)f.state->find_host("x");
    FAIL();
  } catch (const FatalStop& stop) {
    EXPECT_STREQ(stop.what(), "hosts lock poisoned");
  }
  EXPECT_THROW(f.state->set_hosts({}), FatalStop);
}

// The name opens the "lock poisoned" message, so two swapped names would blame the wrong field.
// The name of hosts is covered by the message checked in the test above.
TEST(GuardedTest, EveryFieldNamesItsLock) {
  Fixture f;
  auto& s = *f.state;
  EXPECT_EQ(s.poll.name(), "poll");
  EXPECT_EQ(s.pty.name(), "pty");
  EXPECT_EQ(s.term_channels.name(), "term_channels");
  EXPECT_EQ(s.sftp.name(), "sftp");
  EXPECT_EQ(s.transfer_owner.name(), "transfer_owner");
  EXPECT_EQ(s.key_setup.name(), "key_setup");
  EXPECT_EQ(s.sessions.name(), "sessions");
}

TEST(KeySetupGuardTest, ReleasingTheGuardClearsTheSlotHoweverTheTaskEnds) {
  Fixture f;
  rt::Runtime runtime(4);
  auto app = f.app();

  // Normal end.
  *f.state->key_setup.lock() = "a";
  // The handle is passed as a parameter, not captured, because a coroutine keeps its parameters in
  // its own frame while captures would live in the temporary lambda.
  runtime.block_on([](AppAccess app) -> rt::Task<void> {
    KeySetupGuard guard(app);
    co_return;
  }(app));
  EXPECT_FALSE(*f.state->key_setup.lock());

  // A task that fails (a fatal stop inside it).
  *f.state->key_setup.lock() = "b";
  // The stop leaves the task and comes out of block_on, by which time the guard inside must have
  // been released.
  EXPECT_THROW(runtime.block_on([](AppAccess app) -> rt::Task<void> {
                 KeySetupGuard guard(app);
                 fatal("flow failed");
                 // Not reached, but it makes the lambda a coroutine. Without it the body would run
                 // as a plain call, outside any task.
                 co_return;
               }(app)),
               FatalStop);
  EXPECT_FALSE(*f.state->key_setup.lock());

  // A task aborted while it waits.
  *f.state->key_setup.lock() = "c";
  // The sender has to stay alive in this scope: if it were gone, the channel would close and the
  // task would end normally instead of being aborted.
  auto [tx, rx] = rt::make_channel<int>(1);
  auto handle = rt::spawn_abortable(runtime.executor(), [](AppAccess app, rt::Receiver<int> rx) -> rt::Task<void> {
    KeySetupGuard guard(app);
    (void)co_await rx.recv();  // never answered
  }(app, std::move(rx)));
  // The task runs on the runtime's workers, so the slot is read only once the handle reports that
  // the task has finished.
  handle.abort();
  while (!handle.is_finished()) std::this_thread::yield();
  EXPECT_FALSE(*f.state->key_setup.lock());
}

TEST(KeySetupGuardTest, ReleasingWithoutManagedStateIsAFatalStop) {
  auto recorder = std::make_shared<testing::Recorder>();
  // Built from two functions, one that yields the state and one that emits events; a null state
  // stands for an application that manages none.
  AppAccess no_state([] { return std::shared_ptr<GuiState>(); }, [](std::string_view, const Json&) { return true; });
  try {
    // The guard's whole life lies within the try block, so a stop raised while it is released is
    // caught too.
    KeySetupGuard guard(no_state);
  } catch (const FatalStop& stop) {
    EXPECT_STREQ(stop.what(), "state not managed: Corvane::state::GuiState");
    return;
  }
  FAIL() << "no fatal stop";
}

}  // namespace
}  // namespace corvane::gui
