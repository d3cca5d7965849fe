// The K65 manager: the boot phase waits for the primus state, the run phase follows the DSP's
// block execution counter.
#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "utilities/Log.h"

namespace ox {

namespace {

constexpr uint64_t kMillisecond = 1000000;
constexpr uint32_t kBootedPrimusState = 10;
constexpr uint32_t kStallsUntilNotOK = 6;

uint32_t ReadPrimusState(AncManager& ioManager) {
  uint32_t state = 0;
  if (!ioManager.GetAncParameter(kAncParam_clp_primus_state, state)) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Failure reading clp_primus_state");
    state = 0;
  }
  return state;
}

}  // namespace

AncManagerV3::AncManagerV3(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext)
    : AncManager(inProductNumber, std::move(inChipDevice), inClientContext) {
  mGeneration = kGenerationK65;
}

bool AncManagerV3::PrintTrimGains(std::string* ioText, bool inHumanReadable) const {
  if (ioText == nullptr) return false;
  AppendTrimLines(ioText, inHumanReadable);
  AppendVersionLine(ioText, inHumanReadable, 0x800024);
  return true;
}

void AncManagerV3::StartStatusPolling(bool inShortDelay) {
  if (!mEnabled.load()) return;
  ScheduleCheck((inShortDelay ? 200 : 1000) * kMillisecond, &AncManagerV3::CheckHealth, inShortDelay);
}

void AncManagerV3::ScheduleProximityCheck(bool) {
  if (!HasProximityToken() || !mEnabled.load()) return;
  ScheduleCheck(200 * kMillisecond, &AncManager::CheckProximity, false);
}

void AncManagerV3::CheckHealth(const std::shared_ptr<AncManager>& inManager, bool inBootPhase) {
  if (inManager == nullptr || !inManager->IsANCEnabled()) return;
  auto& manager = static_cast<AncManagerV3&>(*inManager);
  if (inBootPhase) {
    const uint32_t state = ReadPrimusState(manager);
    if ((state & 0xFF) != kBootedPrimusState) {
      if (++manager.mHealthCounter % 10 == 0) {
        OX_LOG_ERROR(kLogArea_ANC,
                     "Warning: ANC DSP program still not booted after %g seconds, clp_primus_state = 0x%x",
                     manager.mHealthCounter * 200 / 1000.0, state);
      }
      manager.StartStatusPolling(true);
      return;
    }
    manager.mHealthCounter = 0;
    manager.mDSPOK.store(1, std::memory_order_relaxed);
    manager.mRunning.store(true);
    manager.StartStatusPolling(false);
    return;
  }
  uint32_t count = 0;
  if (!manager.GetAncParameter(kAncParam_cust_block_exec_count, count)) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Failure reading cust_block_exec_count");
    count = 0;
  }
  if (count > manager.mLastExecutionCount) {
    manager.mLastExecutionCount = count;
    manager.mHealthCounter = 0;
    manager.mDSPOK.store(1, std::memory_order_relaxed);
  } else {
    ++manager.mHealthCounter;
    const uint32_t state = ReadPrimusState(manager);
    OX_LOG_ERROR(kLogArea_ANC, "ANC DSP detected to be not running for %g seconds, clp_primus_state = 0x%x",
                 static_cast<double>(manager.mHealthCounter), state);
    if (manager.mHealthCounter >= kStallsUntilNotOK) manager.mDSPOK.store(0, std::memory_order_relaxed);
  }
  manager.StartStatusPolling(false);
}

}  // namespace ox
