// Start-up's list of page events: the catalogue's 19 events in order, and the fatal stop
// (exit code 101, the event named on standard error) for an event added twice.
#include "page_event_names.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::gui {
namespace {

TEST(PageEventNames, TheCatalogueGivesItsNineteenEventsInOrder) {
  auto names = page_event_names(kEventCatalogue);
  ASSERT_EQ(names.size(), 19u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kEventCatalogue[i].name);
  EXPECT_EQ(names.front(), "hosts-loaded");
  EXPECT_EQ(names.back(), "error");
}

TEST(PageEventNamesDeathTest, AnEventAddedTwiceStopsStartUpNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<EventEntry> events;
    const char* message;
  };
  const Case cases[] = {
      {{{"error", "Error", ""}, {"error", "Error", ""}}, "page event `error` is added twice"},
      {{{"hosts-loaded", "HostsLoaded", ""}, {"terminal-exited", "TerminalExited", ""}, {"sftp-op-done", "", ""},
        {"terminal-exited", "Other", ""}},
       "page event `terminal-exited` is added twice"},
  };
  for (const auto& c : cases) EXPECT_EXIT(page_event_names(c.events), testing::ExitedWithCode(101), c.message);

  // Names differing only in case are different events.
  std::vector<EventEntry> distinct{{"error", "", ""}, {"Error", "", ""}};
  EXPECT_EQ(page_event_names(distinct).size(), 2u);
}

}  // namespace
}  // namespace corvane::gui
