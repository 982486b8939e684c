// Key setup: the steps of the guided flow that moves a host to key-based login.
// The flow itself (key generation, install, verification, sshd_config edit and
// rollback) is built on these types.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane {

// The six steps of the flow, numbered 1 to 6 in this order.
enum class KeySetupStep : std::uint8_t {
  GenerateKeyPair = 1,
  CopyPublicKey = 2,
  VerifyKeyAuth = 3,
  DisablePasswordAuth = 4,
  ReloadSshService = 5,
  FinalVerification = 6,
};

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

}  // namespace corvane
