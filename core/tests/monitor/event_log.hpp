// Reading a monitor's engine events in tests: the next event within a generous
// guard (a fault shows as a failed expectation, never as a hung test).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "event/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace corvane::testing_support {

inline constexpr auto kGuard = std::chrono::seconds(60);

// The next event, or none when none came within `guard` (or the channel closed).
inline std::optional<CoreEvent> next_event(rt::Runtime& runtime, EventReceiver& rx,
                                           rt::Duration guard = kGuard) {
  auto got = runtime.block_on(rt::with_timeout(guard, rx.recv()));
  if (!got || !*got) return std::nullopt;
  return std::move(**got);
}

// The status of a HostStatusChanged event as a short text: "connecting",
// "connected", "failed: <message>"; other events give their variant's index.
inline std::string describe(const CoreEvent& ev) {
  if (auto* s = std::get_if<CoreEvent::HostStatusChanged>(&ev.value)) {
    switch (s->status.kind) {
      case ConnectionStatus::Kind::Unknown: return "unknown";
      case ConnectionStatus::Kind::Connecting: return "connecting";
      case ConnectionStatus::Kind::Connected: return "connected";
      case ConnectionStatus::Kind::Failed: return "failed: " + s->status.message;
    }
  }
  if (std::holds_alternative<CoreEvent::MetricsUpdated>(ev.value)) return "metrics";
  if (std::holds_alternative<CoreEvent::ServicesDetected>(ev.value)) return "services";
  if (std::holds_alternative<CoreEvent::ServicesFailed>(ev.value)) return "services failed";
  return "event #" + std::to_string(ev.value.index());
}

inline std::string next_description(rt::Runtime& runtime, EventReceiver& rx, rt::Duration guard = kGuard) {
  auto ev = next_event(runtime, rx, guard);
  return ev ? describe(*ev) : std::string("<nothing>");
}

}  // namespace corvane::testing_support
