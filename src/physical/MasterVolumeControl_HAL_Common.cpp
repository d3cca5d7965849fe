/*
 * Lets a list of volume controls be driven as one. Property reads and range queries are answered
 * by the first control alone, while writes, listener changes, curve settings and default volumes
 * go to each control in the order added. Calls that need a control throw when the list is empty,
 * so AddSubVolumeControl has to come first; HasProperty and IsMuted accept an empty list. No
 * method here takes a lock around the list, so it has to be filled before other threads use the
 * master.
 */
#include "physical/MasterVolumeControl_HAL_Common.h"

#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Exception lines go to the utilities area; the master's own lines to the more verbose of the
// control and volume areas.
constexpr int32_t kThrowArea = kLogArea_Utilities;

// Only logs; the caller still has to carry the failure on, as a false result or by going on to the
// next control.
void LogFailedCall(const char* inOperation) {
  OX_LOG2(kLogLevel_Warning, kLogArea_Control, kLogArea_Volume, "A call to %s failed", inOperation);
}

}  // namespace

// Destroys the controls last added first. A plain vector destructor gives no such promise about
// the order.
MasterVolumeControl_HAL_Common::~MasterVolumeControl_HAL_Common() {
  while (!mSubVolumeControls.empty()) mSubVolumeControls.pop_back();
}

// Takes ownership. Null is refused here because the other methods dereference entries without a
// check. The first control added becomes the one that answers reads for the whole list.
void MasterVolumeControl_HAL_Common::AddSubVolumeControl(std::unique_ptr<VolumeControl> inSubVolumeControl) {
  OX_THROW_IF_NULL(kThrowArea, inSubVolumeControl, std::invalid_argument, "Argument inSubVolumeControl is NULL");
  mSubVolumeControls.push_back(std::move(inSubVolumeControl));
}

// An empty list fails here too, since HasProperty is then false, and gives the same status as an
// unknown address.
void MasterVolumeControl_HAL_Common::RequireAddress(const CorvailPropertyAddress& inAddress) const {
  OX_THROW_STATUS_IF(kThrowArea, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError,
                     "Unsupported selector, scope, or element");
}

void MasterVolumeControl_HAL_Common::RequireControls() const {
  OX_THROW_STATUS_IF(kThrowArea, mSubVolumeControls.empty(), kCorvailHardwareUnknownPropertyError,
                     "volume control list is empty");
}

// The reference stays owned by the list, so callers use it only within their own call.
VolumeControl& MasterVolumeControl_HAL_Common::FirstControl() const {
  RequireControls();
  return *mSubVolumeControls.front();
}

bool MasterVolumeControl_HAL_Common::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return !mSubVolumeControls.empty() && mSubVolumeControls.front()->HasProperty(inAddress);
}

bool MasterVolumeControl_HAL_Common::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  RequireAddress(inAddress);
  return FirstControl().IsPropertySettable(inAddress);
}

uint32_t MasterVolumeControl_HAL_Common::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                             uint32_t inQualifierDataSize,
                                                             const void* inQualifierData) const {
  RequireAddress(inAddress);
  return FirstControl().GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void MasterVolumeControl_HAL_Common::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData,
                                                     uint32_t& ioDataSize, void* outData) const {
  RequireAddress(inAddress);
  VolumeControl& first = FirstControl();
  // The size is checked before outData is touched: if the first control needs 8 bytes and
  // ioDataSize is 4, this throws and the buffer stays as it was.
  OX_THROW_STATUS_IF(kThrowArea, first.GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) > ioDataSize,
                     kCorvailHardwareBadPropertySizeError, "Data size insufficient.");
  first.GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void MasterVolumeControl_HAL_Common::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData,
                                                     uint32_t inDataSize, const void* inData) {
  RequireAddress(inAddress);
  VolumeControl& first = FirstControl();
  // Both checks ask only the first control and run before the loop, so a refusal here leaves each
  // control unchanged. A larger buffer than needed passes, and its full size is handed on.
  OX_THROW_STATUS_IF(kThrowArea, first.GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) > inDataSize,
                     kCorvailHardwareBadPropertySizeError, "Data size insufficient.");
  OX_THROW_STATUS_IF(kThrowArea, !first.IsPropertySettable(inAddress), kCorvailHardwareUnsupportedOperationError,
                     "Property is not settable.");
  // An exception from one control ends the loop: those before it have the new value, those after
  // it keep the old one.
  for (const auto& control : mSubVolumeControls) {
    control->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
}

std::string MasterVolumeControl_HAL_Common::GetDescription() const {
  return PlainControlDescription(static_cast<const Object*>(this));
}

// Undoes a partial registration. It runs inside a catch block that rethrows, so it is noexcept and
// swallows what a control throws; the original exception then reaches the caller. The pointers are
// borrowed from the list.
void MasterVolumeControl_HAL_Common::UnregisterFrom(const std::vector<VolumeControl*>& inControls,
                                                    const CorvailPropertyAddress& inAddress,
                                                    CorvailObjectPropertyListenerProc inListener,
                                                    void* inClientData) noexcept {
  for (VolumeControl* control : inControls) {
    try {
      if (!control->UnregisterRelayedListener(inAddress, inListener, inClientData)) {
        LogFailedCall("UnregisterRelayedListener");
      }
    } catch (...) {
      // Already logged where it was thrown; the remaining channels still give the listener back.
    }
  }
}

// All or nothing: either each control holds the listener on return, or those that took it are
// asked to give it back.
bool MasterVolumeControl_HAL_Common::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                             CorvailObjectPropertyListenerProc inListener,
                                                             void* inClientData) {
  RequireControls();
  std::vector<VolumeControl*> taken;
  // Reserved before any registration so that push_back cannot run out of memory after a control
  // has taken the listener, which would leave that control out of the rollback.
  taken.reserve(mSubVolumeControls.size());
  bool all = true;
  try {
    for (const auto& control : mSubVolumeControls) {
      if (control->RegisterRelayedListener(inAddress, inListener, inClientData)) {
        taken.push_back(control.get());
        continue;
      }
      LogFailedCall("RegisterRelayedListener");
      all = false;
    }
  } catch (...) {
    // The control that threw is not in the list, as it is recorded only after returning true.
    UnregisterFrom(taken, inAddress, inListener, inClientData);
    throw;
  }
  // A refusal does not stop the loop. With three controls where the second refuses, the first and
  // third are in the list, both are unregistered here and the result is false.
  if (!all) UnregisterFrom(taken, inAddress, inListener, inClientData);
  return all;
}

// Goes on after a refusal so the remaining controls still drop the listener; nothing is registered
// again when the result is false.
bool MasterVolumeControl_HAL_Common::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                               CorvailObjectPropertyListenerProc inListener,
                                                               void* inClientData) {
  RequireControls();
  bool all = true;
  for (const auto& control : mSubVolumeControls) {
    if (control->UnregisterRelayedListener(inAddress, inListener, inClientData)) continue;
    LogFailedCall("UnregisterRelayedListener");
    all = false;
  }
  return all;
}

void MasterVolumeControl_HAL_Common::SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB,
                                                           uint32_t inTransferFunction,
                                                           const VolumeConfiguration* inConfiguration,
                                                           std::unique_ptr<OwnedObject>& /*ioOwnedObject*/,
                                                           uint32_t inIsMasterElement) {
  // Written as a negated greater-than so that NaN is rejected along with empty and reversed
  // ranges: -60 to 0 passes, 0 to 0 throws.
  OX_THROW_IF(kThrowArea, !(inDesiredVolumeCurveRangeDB.mMaximum > inDesiredVolumeCurveRangeDB.mMinimum),
              std::invalid_argument, "Argument desiredVolumeCurveRangeDB's mMaximum (%f) <= mMinimum (%f)",
              inDesiredVolumeCurveRangeDB.mMaximum, inDesiredVolumeCurveRangeDB.mMinimum);
  RequireControls();
  for (const auto& control : mSubVolumeControls) {
    // Each control gets its own empty holder, so the caller's object stays untouched. Anything a
    // control puts in the holder is destroyed at the end of that pass.
    std::unique_ptr<OwnedObject> none;
    control->SetVolumeCurveRangeDB(inDesiredVolumeCurveRangeDB, inTransferFunction, inConfiguration, none,
                                   inIsMasterElement);
  }
}

void MasterVolumeControl_HAL_Common::Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB,
                                                 const VolumeConfiguration* inConfiguration,
                                                 std::unique_ptr<OwnedObject>& ioOwnedObject,
                                                 uint32_t inIsMasterElement) {
  RequireControls();
  // Taken once up front: the caller's list may belong to a channel that the first call reconfigures.
  const std::vector<CorvailValueRange> ranges = inCurveRangesDB;
  // Moved only after the empty-list check, so the caller keeps the object if that check throws.
  // From here on the caller's pointer is null.
  std::unique_ptr<OwnedObject> owned = std::move(ioOwnedObject);
  for (const auto& control : mSubVolumeControls) {
    const std::vector<CorvailValueRange> copy = ranges;
    // The first pass hands over the object; moving from a unique_ptr leaves it null, so later
    // controls receive null. Whatever a control leaves in its holder is destroyed when the pass
    // ends.
    std::unique_ptr<OwnedObject> handed = std::move(owned);
    control->Reconfigure(copy, inConfiguration, handed, inIsMasterElement);
  }
}

CorvailValueRange MasterVolumeControl_HAL_Common::GetHardwareDecibelRange() const {
  return FirstControl().GetHardwareDecibelRange();
}

CorvailValueRange MasterVolumeControl_HAL_Common::GetVolumeCurveRangeDB() const {
  return FirstControl().GetVolumeCurveRangeDB();
}

// Asks each control even after one refuses. Unlike listener registration there is no rollback:
// controls that accepted keep the new default although the result is false.
bool MasterVolumeControl_HAL_Common::StoreDefaultVolumeDecibels(float inDecibels) {
  RequireControls();
  bool all = true;
  for (const auto& control : mSubVolumeControls) {
    if (control->StoreDefaultVolumeDecibels(inDecibels)) continue;
    LogFailedCall("StoreDefaultVolumeDecibels");
    all = false;
  }
  return all;
}

void MasterVolumeControl_HAL_Common::ClearDefaultVolumeDecibels() {
  RequireControls();
  for (const auto& control : mSubVolumeControls) control->ClearDefaultVolumeDecibels();
}

void MasterVolumeControl_HAL_Common::EnableSoftwareMute() {
  RequireControls();
  for (const auto& control : mSubVolumeControls) static_cast<SoftwareMuteInterface&>(*control).EnableSoftwareMute();
}

void MasterVolumeControl_HAL_Common::DisableSoftwareMute() {
  RequireControls();
  for (const auto& control : mSubVolumeControls) static_cast<SoftwareMuteInterface&>(*control).DisableSoftwareMute();
}

// Muted means that no control reports itself unmuted, so one false decides.
// InputVolumeControl_HAL_Common answers false from its own override, so it keeps the master
// unmuted. With an empty list the loop does not run and the answer is true.
bool MasterVolumeControl_HAL_Common::IsMuted() const {
  for (const auto& control : mSubVolumeControls) {
    if (!static_cast<const SoftwareMuteInterface&>(*control).IsMuted()) return false;
  }
  return true;
}

}  // namespace ox
