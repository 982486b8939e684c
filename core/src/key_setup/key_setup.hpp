// Key setup: the steps of the guided flow that moves a host to key-based login.
// The flow itself (key generation, install, verification, sshd_config edit and
// rollback) is built on these types.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "event/records.hpp"

namespace corvane {

// Every step, in flow order; its size is the step total reported to the page.
inline constexpr std::array<KeySetupStep, 6> kKeySetupSteps = {
    KeySetupStep::GenerateKeyPair,     KeySetupStep::CopyPublicKey,    KeySetupStep::VerifyKeyAuth,
    KeySetupStep::DisablePasswordAuth, KeySetupStep::ReloadSshService, KeySetupStep::FinalVerification,
};

// The step's number, 1 to 6.
constexpr std::uint8_t step_number(KeySetupStep step) { return static_cast<std::uint8_t>(step); }

// The step's readable label.
constexpr std::string_view step_label(KeySetupStep step) {
  switch (step) {
    case KeySetupStep::GenerateKeyPair: return "Generating Ed25519 key pair";
    case KeySetupStep::CopyPublicKey: return "Copying public key to server";
    case KeySetupStep::VerifyKeyAuth: return "Verifying key authentication";
    case KeySetupStep::DisablePasswordAuth: return "Disabling password authentication";
    case KeySetupStep::ReloadSshService: return "Reloading SSH service";
    case KeySetupStep::FinalVerification: return "Final verification";
  }
  return "";
}

// How far a key setup got, as recorded by the flow and its supervisor.
enum class KeySetupStatus : std::uint8_t {
  NotStarted = 0,
  InProgress = 1,             // the last step reported so far succeeded
  Completed = 2,              // key login verified after password login was disabled
  CompletedPasswordKept = 3,  // key installed and verified; sudo needs a password
  FailedUnchanged = 4,        // failed before the server configuration was changed
  NeedsRollback = 5,          // failed after the server configuration was changed
  RolledBack = 6,             // the changed configuration was restored
};

// The record the flow writes while it runs and its caller reads afterwards.
struct KeySetupState {
  bool disable_password = true;  // cleared when sudo cannot be used without a password
  bool config_changed = false;   // set once the disable command succeeded
  KeySetupStatus status = KeySetupStatus::NotStarted;
  std::uint8_t step = 0;  // the step the status refers to
  // Set once the disable command has been handed to the host, cleared when its output
  // shows that it changed nothing: until then sshd_config may hold its edit, even when
  // its answer never came.
  bool disable_sent = false;
  std::string backup_stamp;  // the stamp of the disable command's backup and edit folder

  friend bool operator==(const KeySetupState&, const KeySetupState&) = default;
};

// The state record shared by a running flow and its supervisor. Once the supervisor
// has sealed it (the flow was abandoned at its deadline), later writes of the flow are
// ignored, so what the supervisor concluded stays. Thread-safe.
class KeySetupStateCell {
 public:
  KeySetupStateCell() = default;
  explicit KeySetupStateCell(KeySetupState initial) : state_(initial) {}

  KeySetupState get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // Applies `change` to the record unless it is sealed; false when it was sealed.
  template <class F>
  bool update(F&& change) {
    std::lock_guard lock(mutex_);
    if (sealed_) return false;
    change(state_);
    return true;
  }
  // Seals the record, applies `change` and returns the result.
  template <class F>
  KeySetupState seal(F&& change) {
    std::lock_guard lock(mutex_);
    sealed_ = true;
    change(state_);
    return state_;
  }
  // True once the supervisor has sealed the record.
  bool sealed() const {
    std::lock_guard lock(mutex_);
    return sealed_;
  }
  // Sets status and step.
  void set(KeySetupStatus status, std::uint8_t step) {
    update([&](KeySetupState& s) {
      s.status = status;
      s.step = step;
    });
  }

 private:
  mutable std::mutex mutex_;
  KeySetupState state_;
  bool sealed_ = false;
};

}  // namespace corvane
