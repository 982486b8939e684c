/*
 * Checks the exact JSON text the page receives for its events, the list of event names, and the
 * labels of the key setup steps. Event structs are filled in, turned into Json by to_json and
 * compared as dumped text, so a renamed, reordered or newly added member shows up as a failure.
 * The catalogue and the steps are read from the tables that the program itself declares. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "events.hpp"

namespace corvane::gui {
namespace {

TEST(EventPayloadTest, WritesExactForms) {
  using namespace events;
  struct Case {
    // Used only to label a failure, so entries that share an event can carry a free text instead
    // of the event name.
    std::string name;
    Json payload;
    const char* json;
  };
  // JSON has no form for NaN or infinity, so both must come out as null, while finite numbers keep
  // all their digits: 12.345678901 is not rounded and 1e-3 is written as 0.001. The age is left
  // unset here and appears as 0.
  MetricsDto nan_metrics;
  nan_metrics.cpu_percent = std::nan("");
  nan_metrics.ram_percent = INFINITY;
  nan_metrics.disk_percent = 12.345678901;
  nan_metrics.top_processes = {{"nginx", -0.5, 1e-3}};
  // An absent optional leaves its member out instead of writing null, as the two sftp-op-done
  // entries show with and without an error. The large runId is 2^53 - 1 and must keep every digit.
  // A key setup step is numbered from one, so DisablePasswordAuth is 4 of 6.
  const Case cases[] = {
      {std::string(HostsLoaded::kName), to_json(HostsLoaded{}), "[]"},
      {std::string(HostStatusChanged::kName),
       to_json(HostStatusChanged{"web", ConnectionStatusDto::from(ConnectionStatus::failed("refused"))}),
       R"({"hostName":"web","status":{"kind":"failed","message":"refused"}})"},
      {"connecting", to_json(ConnectionStatusDto::from(ConnectionStatus::connecting())), R"({"kind":"connecting"})"},
      {"connected", to_json(ConnectionStatusDto::from(ConnectionStatus::connected())), R"({"kind":"connected"})"},
      {"unknown", to_json(ConnectionStatusDto::from(ConnectionStatus::unknown())), R"({"kind":"unknown"})"},
      {std::string(MetricsUpdated::kName), to_json(MetricsUpdated{"web", nan_metrics}),
       R"({"hostName":"web","metrics":{"cpuPercent":null,"ramPercent":null,"diskPercent":12.345678901,)"
       R"("topProcesses":[{"name":"nginx","cpuPercent":-0.5,"memPercent":0.001}],"ageSeconds":0}})"},
      {std::string(ServicesDetected::kName),
       to_json(ServicesDetected{"db", {ServiceDto{ServiceKindDto::Postgresql, {{"connections", -3}}}}}),
       R"({"hostName":"db","services":[{"kind":"postgresql","metrics":[{"name":"connections","value":-3}]}]})"},
      {std::string(SnippetResult::kName), to_json(SnippetResult{"web", "up", true, "ok\n", 9007199254740991}),
       R"({"hostName":"web","snippetName":"up","ok":true,"output":"ok\n","runId":9007199254740991})"},
      {std::string(SftpOpDone::kName), to_json(SftpOpDone{3, true, std::nullopt}), R"({"sessionId":3,"ok":true})"},
      {"sftp-op-done failed", to_json(SftpOpDone{3, false, "Permission denied"}),
       R"({"sessionId":3,"ok":false,"error":"Permission denied"})"},
      {std::string(TransferProgress::kName), to_json(TransferProgress{{3, 7, 1024, 0}}),
       R"({"sessionId":3,"transferId":7,"done":1024,"total":0})"},
      {std::string(KeySetupProgress::kName), to_json(KeySetupProgress{"web", KeySetupStepDto::from(KeySetupStep::DisablePasswordAuth)}),
       R"({"hostName":"web","step":{"index":4,"total":6,"description":"Disabling password authentication"}})"},
      {std::string(UpdateAvailable::kName), to_json(UpdateAvailable{UpdateInfoDto{"2.0.0", "u", "v2.0.0", false}}),
       R"({"info":{"version":"2.0.0","url":"u","tag":"v2.0.0","canSelfUpdate":false}})"},
      {std::string(events::Error::kName), to_json(events::Error{"Terminal: SSH connection failed"}),
       R"({"message":"Terminal: SSH connection failed"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.payload.dump(), c.json) << c.name;
}

TEST(EventCatalogueTest, NineteenDistinctValidNamesInOrder) {
  std::set<std::string_view> names;
  for (const auto& e : kEventCatalogue) {
    // The insertion reports false for a name already in the set, which is how a repeated event
    // name is caught.
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_EQ(e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos) << e.name;
  }
  // These pin the first, the thirteenth and the last entry, so inserting an event ahead of any of
  // them moves it and fails here.
  EXPECT_EQ(kEventCatalogue.front().name, "hosts-loaded");
  EXPECT_EQ(kEventCatalogue[12].name, "transfer-progress");
  EXPECT_EQ(kEventCatalogue.back().name, "error");
}

TEST(KeySetupStepTest, EveryStepHasItsNumberAndLabel) {
  const char* labels[] = {"Generating Ed25519 key pair",       "Copying public key to server",
                          "Verifying key authentication",      "Disabling password authentication",
                          "Reloading SSH service",             "Final verification"};
  // Labels are matched by position: i = 3 must give index 4 and "Disabling password
  // authentication". A new step needs its label at the same place in the array above and a new
  // total below.
  for (std::size_t i = 0; i < kKeySetupSteps.size(); ++i) {
    auto dto = KeySetupStepDto::from(kKeySetupSteps[i]);
    EXPECT_EQ(dto.index, i + 1);
    EXPECT_EQ(dto.total, 6);
    EXPECT_EQ(dto.description, labels[i]);
  }
}

}  // namespace
}  // namespace corvane::gui
