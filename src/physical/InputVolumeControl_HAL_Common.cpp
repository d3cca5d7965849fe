/*
 * Keeps the input gain of one device scope and element in decibels and divides it between the
 * device's own volume and a software volume command. A set request is limited, stored in mState
 * and then applied by ApplyInputVolume, which works from a copy of that state. Changes made on the
 * device come back through PhysicalDevicePropertyListener, which refreshes the stored gain and
 * then triggers the relay that serves the control's listeners. mMutex guards mState and is not
 * held during calls to the device or the command, so code that needs several fields together takes
 * one Snapshot.
 */
#include "physical/InputVolumeControl_HAL_Common.h"

#include <algorithm>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/HardwareVolumeRange.h"
#include "physical/PhysicalDevice.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr int32_t kArea = kLogArea_Utilities;

constexpr CorvailPropertySelector kVold = kCorvailDevicePropertyVolumeDecibels;
constexpr CorvailPropertySelector kVolm = FourCC("volm");
constexpr CorvailPropertySelector kRange = kCorvailDevicePropertyVolumeRangeDecibels;
constexpr CorvailPropertySelector kV2db = FourCC("v2db");
constexpr CorvailPropertySelector kDb2v = FourCC("db2v");
constexpr CorvailPropertySelector kMute = kCorvailDevicePropertyMute;
constexpr CorvailPropertySelector kVcsp = kOrvexDevicePropertyVolumeControlSupported;
constexpr CorvailPropertySelector kVls = kOrvexDevicePropertyHasKnowableVolumeLevels;
constexpr CorvailPropertySelector kMvod = kOrvexDevicePropertyApplyMasterVolumeDefault;

// Turns the flag bits into the list of addresses the control answers for. Flags 1 give kVold and
// the four shared selectors, five addresses; flags 3 add kVolm for six; flags 8 give kMute alone.
// It runs in the constructor's initializer list, so flags of 0 throw before the base class is
// built.
std::vector<CorvailPropertyAddress> BuildAddresses(uint32_t inFlags) {
  OX_THROW_IF(kArea, inFlags == 0, std::invalid_argument, "propertyFlags has no flags.");
  const CorvailPropertyScope global = kCorvailObjectPropertyScopeGlobal;
  std::vector<CorvailPropertyAddress> addresses;
  const auto add = [&](CorvailPropertySelector inSelector, CorvailPropertyScope inScope) {
    addresses.push_back({inSelector, inScope, 0});
  };
  // Either volume form, decibel or scalar, brings in the conversions and the two capability
  // questions, and having both adds them only once.
  if ((inFlags & 3u) != 0) {
    for (const CorvailPropertySelector selector : {kVcsp, kVls, kV2db, kDb2v}) add(selector, global);
  }
  if ((inFlags & 2u) != 0) add(kVolm, global);
  // Any scope, so that routing code may set the gain with the global scope.
  if ((inFlags & 1u) != 0) add(kVold, kCorvailObjectPropertyScopeWildcard);
  if ((inFlags & 8u) != 0) add(kMute, global);
  if ((inFlags & 16u) != 0) add(kRange, global);
  if ((inFlags & 32u) != 0) add(kMvod, global);
  return addresses;
}

float ClampToRange(float inValue, const CorvailValueRange& inRange) {
  // This clamp takes the lower limit first, then the value, then the upper limit, unlike
  // std::clamp, which takes the value first.
  return clamp(static_cast<float>(inRange.mMinimum), inValue, static_cast<float>(inRange.mMaximum));
}

[[noreturn]] void ThrowUnsupported(const CorvailPropertyAddress& inAddress) {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnknownPropertyError, "Unsupported property: %s.",
                  PropertyAddressToString(inAddress).c_str());
}

[[noreturn]] void ThrowUnsupportedRemoval() {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnknownPropertyError, "Unsupported selector, scope, or element");
}

}  // namespace

InputVolumeControl_HAL_Common::InputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                                             CorvailPropertyElement inElement,
                                                             uint32_t inVolumeCurveKind, uint32_t inPropertyFlags)
    : VolumeControl_HAL_Common(inDevice, BuildAddresses(inPropertyFlags), inScope, inElement, inVolumeCurveKind,
                               inPropertyFlags) {
  // Read first, because the curve and the limiting of the present gain both depend on it. A device
  // without the range property gives 0 to 0.
  const CorvailValueRange range = GetHardwareVolumeRange(*mDevice, mScope, mElement);
  mState.mUserRange = range;
  mState.mCurve = std::make_shared<const VLVolumeCurve>(inVolumeCurveKind, range.mMinimum, range.mMaximum);
  // Asked once and kept for the life of the control; later code relies on this flag before it
  // touches the device's volume.
  mHasHardwareVolume = mDevice->HasProperty(DeviceAddress(kVold));
  if (mHasHardwareVolume) {
    const float current = ReadDeviceVolume();
    const float clamped = ClampToRange(current, range);
    // Brings the device into its own stated range, so that device and stored gain start out equal.
    // With a range of -12 to 12 and a device at 20, 12 is written and stored; a gain already
    // inside causes no write.
    if (clamped != current) mDevice->SetPropertyData(DeviceAddress(kVold), 0, nullptr, sizeof(clamped), &clamped);
    mState.mVolumeDB = clamped;
  }
  // The range as it was at construction. ApplyInputVolume limits to this copy, while
  // GetHardwareDecibelRange asks the device again.
  mHardwareRange = range;
}

InputVolumeControl_HAL_Common::~InputVolumeControl_HAL_Common() {
  ForgetListenerRelays();
  // The relays carry this as client data, so they are taken off while the members that the
  // listener uses still exist.
  mDeviceRelays.RemoveAll(mDevice, &PhysicalDevicePropertyListener, this);
}

// The curve is shared and not copied. A snapshot therefore keeps its curve alive and unchanged
// even when SetVolumeCurveRangeDB puts another in its place.
InputVolumeControl_HAL_Common::State InputVolumeControl_HAL_Common::Snapshot() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mState;
}

// --- ranges, default, configuration ------------------------------------------------------------
CorvailValueRange InputVolumeControl_HAL_Common::GetHardwareDecibelRange() const {
  return GetHardwareVolumeRange(*mDevice, mScope, mElement);
}

// Answers with the device's range, not with the limits of the curve held in mState.
CorvailValueRange InputVolumeControl_HAL_Common::GetVolumeCurveRangeDB() const { return GetHardwareDecibelRange(); }

bool InputVolumeControl_HAL_Common::StoreDefaultVolumeDecibels(float inDecibels) {
  std::lock_guard<std::mutex> lock(mMutex);
  const CorvailValueRange& range = mState.mUserRange;
  const double value = inDecibels;
  // Both ends are included, and a NaN fails the test. The flag is written either way, so a refused
  // value also drops an earlier default: with a range of -10 to 20, storing 20.5 leaves the
  // control with none. Storing does not change the gain; setting kMvod does that.
  mState.mHasDefault = range.mMinimum <= value && value <= range.mMaximum;
  if (!mState.mHasDefault) {
    OX_LOG(kLogLevel_Warning, kLogArea_Control,
           "inDefaultVolume (%f) is out of range of the valid hardware volume range [%f, %f].", value, range.mMinimum,
           range.mMaximum);
    return false;
  }
  mState.mDefaultDB = inDecibels;
  return true;
}

void InputVolumeControl_HAL_Common::ClearDefaultVolumeDecibels() {
  std::lock_guard<std::mutex> lock(mMutex);
  // The old number stays in mDefaultDB but is not used while the flag is false.
  mState.mHasDefault = false;
}

void InputVolumeControl_HAL_Common::Reconfigure(const std::vector<CorvailValueRange>&, const VolumeConfiguration*,
                                                std::unique_ptr<OwnedObject>&, uint32_t) {
  // An input control has a single linear range, which is set through SetVolumeCurveRangeDB.
  OX_THROW(kArea, std::runtime_error, "Not implemented for input volume control");
}

void InputVolumeControl_HAL_Common::SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB,
                                                          uint32_t inTransferFunction,
                                                          const VolumeConfiguration* inConfiguration,
                                                          std::unique_ptr<OwnedObject>&, uint32_t) {
  // Read before anything is changed, so a device that fails here leaves the old configuration in
  // force.
  const CorvailValueRange hardware = GetHardwareDecibelRange();
  OX_THROW_IF(kArea, inTransferFunction != VLVolumeCurve::kLinearCurve, std::logic_error,
              "inTransferFunction must be VLVolumeCurve::kLinearCurve for input Volume Controls.");
  const CorvailValueRange& desired = inDesiredVolumeCurveRangeDB;
  OX_VOLUME_CONTROL_LOG(kLogLevel_Minutiae, "Desired input volume range: %f dB to %f dB", desired.mMinimum,
                        desired.mMaximum);
  OX_VOLUME_CONTROL_LOG(kLogLevel_Minutiae, "           HW volume range: %f dB to %f dB", hardware.mMinimum,
                        hardware.mMaximum);
  // No configuration means HardwareOnly. The later uses of inConfiguration all sit behind a mode
  // other than HardwareOnly, so a null pointer is not followed.
  uint32_t mode = inConfiguration != nullptr ? inConfiguration->mMode : static_cast<uint32_t>(HardwareOnly);
  // Refused before anything changes, so a failed configuration leaves the previous one whole.
  OX_THROW_IF(kArea,
              mode != HardwareOnly && !mHasHardwareVolume &&
                  (inConfiguration->mHardwareMinimumDB != 0.0 || inConfiguration->mHardwareMaximumDB != 0.0),
              std::invalid_argument, "Non-zero HW volume configured but physical device does not support HW volume");

  // The control holds the command weakly and does not keep it alive, so each use has to lock it
  // and cope with its being gone.
  std::weak_ptr<VolumeCommand> weakCommand;
  if (mode != HardwareOnly) {
    weakCommand = inConfiguration->mSoftwareVolumeCommand;
    if (const std::shared_ptr<VolumeCommand> command = weakCommand.lock()) {
      command->EnableSoftwareVolumeProcessor(true);
    } else {
      OX_ASSERT(kArea, false, "Logic error: requested software volume, but given software volume command is NULL");
      // With no live command the limits below are worked out for the hardware alone.
      mode = HardwareOnly;
    }
  }

  State previous = Snapshot();
  CorvailValueRange curveRange = desired;
  // The earlier limits carry over when software volume is used on a device without a volume of its
  // own; neither branch below changes them then.
  float hardwareMinimum = previous.mHardwareMinimumDB;
  float hardwareMaximum = previous.mHardwareMaximumDB;
  if (mode == HardwareOnly) {
    // The part that both ranges share: a desired -20 to 30 on hardware of -12 to 12 gives -12 to
    // 12, for the curve and for the hardware limits.
    curveRange = {std::max(desired.mMinimum, hardware.mMinimum), std::min(desired.mMaximum, hardware.mMaximum)};
    hardwareMinimum = static_cast<float>(curveRange.mMinimum);
    hardwareMaximum = static_cast<float>(curveRange.mMaximum);
  } else if (mHasHardwareVolume) {
    const CorvailPropertyAddress audible = DeviceAddress(kCorvailDevicePropertyMinimumAudibleVolumeDecibels);
    // The hardware minimum serves as the floor unless the device names a lowest audible level,
    // which then replaces it.
    double floor = mHardwareRange.mMinimum;
    if (mDevice->HasProperty(audible)) {
      float value = 0.0f;
      uint32_t size = sizeof(value);
      mDevice->GetPropertyData(audible, 0, nullptr, size, &value);
      floor = value;
    }
    // Only the hardware's share is narrowed; the curve keeps the whole desired range. With a floor
    // of -10, a hardware maximum of 12 and a configured -20 to 15, the hardware works from -10 to
    // 12 and ApplyInputVolume gives the rest to software.
    hardwareMinimum = static_cast<float>(std::max(floor, inConfiguration->mHardwareMinimumDB));
    hardwareMaximum = static_cast<float>(std::min(mHardwareRange.mMaximum, inConfiguration->mHardwareMaximumDB));
  }

  // The new range goes into a copy, because snapshots in other threads may still be using the
  // present curve.
  auto curve = std::make_shared<VLVolumeCurve>(*previous.mCurve);
  SetSingleRange(*curve, VLVolumeCurve::kLinearCurve, curveRange.mMinimum, curveRange.mMaximum);

  // All fields change under one lock, so a snapshot sees the old configuration or the new one, not
  // a mixture.
  std::lock_guard<std::mutex> lock(mMutex);
  mState.mMode = mode;
  if (mode != HardwareOnly) {
    mState.mCommand = weakCommand;
    // Makes the next ApplyInputVolume send its value even if it equals the last one, since this
    // command may not have received it.
    mState.mSoftwareApplied = false;
  }
  mState.mHardwareMinimumDB = hardwareMinimum;
  mState.mHardwareMaximumDB = hardwareMaximum;
  // Moves the stored gain inside the new curve: 15 becomes 12 when the new maximum is 12. Nothing
  // is sent to the device or the command here; that waits for the next ApplyInputVolume.
  if (mState.mVolumeDB < curve->GetMinimumDB()) {
    mState.mVolumeDB = curve->GetMinimumDB();
  } else if (mState.mVolumeDB > curve->GetMaximumDB()) {
    mState.mVolumeDB = curve->GetMaximumDB();
  }
  mState.mCurve = std::move(curve);
  // Keeps the range as requested, not the part shared with the hardware. This is what kRange
  // reports and what kVold requests are limited to; ApplyInputVolume still limits what reaches the
  // device.
  mState.mUserRange = desired;
}

// --- applying a gain ---------------------------------------------------------------------------
float InputVolumeControl_HAL_Common::ReadDeviceVolume() const {
  float value = 0.0f;
  uint32_t size = sizeof(value);
  mDevice->GetPropertyData(DeviceAddress(kVold), 0, nullptr, size, &value);
  return value;
}

void InputVolumeControl_HAL_Common::SetVolumeAndApply(float inDecibels) {
  {
    // The inner block ends the lock before ApplyInputVolume, which locks the same mutex in
    // Snapshot. A std::mutex is not recursive, so keeping it held would deadlock.
    std::lock_guard<std::mutex> lock(mMutex);
    mState.mVolumeDB = inDecibels;
  }
  ApplyInputVolume();
}

void InputVolumeControl_HAL_Common::ApplyInputVolume() {
  const State s = Snapshot();
  const float volume = s.mVolumeDB;
  float hardware = 0.0f;
  float software = 0.0f;
  // The hardware takes what lies within its limits and the software the remainder, so the two add
  // up to the requested gain. With limits of 0 and 12, a gain of 15 becomes 12 and 3, -5 becomes 0
  // and -5, and 6 becomes 6 and 0.
  if (s.mMode == SoftwareHardwareMix) {
    if (volume < s.mHardwareMinimumDB) {
      hardware = s.mHardwareMinimumDB;
      software = volume - s.mHardwareMinimumDB;
    } else if (volume > s.mHardwareMaximumDB) {
      hardware = s.mHardwareMaximumDB;
      software = volume - s.mHardwareMaximumDB;
    } else {
      hardware = volume;
    }
  } else {
    // Outside the mix the software part stays 0 and the hardware goes as far as its range allows:
    // a gain of 20 on a range of -12 to 12 sends 12.
    hardware = static_cast<float>(clamp(mHardwareRange.mMinimum, static_cast<double>(volume), mHardwareRange.mMaximum));
  }
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                        "  Setting Input Volume: %f dB, Final HW Volume: %f dB, Final SW Volume: %f dB",
                        static_cast<double>(volume), static_cast<double>(hardware), static_cast<double>(software));
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "  PhysicalDevice UID = \"%s\"", DeviceUIDText(*mDevice).c_str());
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "  Scope = %u (\"%s\")", mScope, FourCCToString(mScope).c_str());
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "  Element = %u (\"%s\")", mElement, FourCCToString(mElement).c_str());
  if (s.mMode == HardwareOnly) OX_VOLUME_CONTROL_LOG(kLogLevel_Details, "%s", "  SW Volume: disabled");

  bool hardwareChanged = false;
  // The device is asked for its present volume, so an equal value is not written again. Whether a
  // write took place also decides below who tells the listeners.
  if (mHasHardwareVolume && ReadDeviceVolume() != hardware) {
    mDevice->SetPropertyData(DeviceAddress(kVold), 0, nullptr, sizeof(hardware), &hardware);
    hardwareChanged = true;
  }
  // Nothing is posted in this mode: listeners hear of a change through the device's own notice,
  // and a request that left the device as it was is silent.
  if (s.mMode == HardwareOnly) return;

  // The local shared pointer keeps the command alive until the end of this method, even if its
  // owner lets go meanwhile.
  const std::shared_ptr<VolumeCommand> command = s.mCommand.lock();
  if (command == nullptr) {
    OX_ASSERT(kArea, false, "software volume is required but we have a NULL software volume command");
    return;
  }
  const bool scalar = command->GetVolumeUnitType() == kVolumeUnitTypeScalar;
  // Only the software part is converted, on the curve of the same snapshot; a command that works
  // in decibels gets it as it is.
  const float value = scalar ? s.mCurve->ConvertDBToScalar(software) : software;
  OX_VOLUME_CONTROL_LOG(kLogLevel_Details, "  Input SW Volume: %f %s", static_cast<double>(value),
                        scalar ? "scalar" : "dB");
  // mSoftwareApplied is tested as well because mLastSoftwareValue says nothing about a command
  // that has not been sent a value since it was configured. Returning here also skips the
  // notification.
  if (value == s.mLastSoftwareValue && s.mSoftwareApplied) return;
  command->SetVolume(value);
  {
    // Recorded only after SetVolume returns. If it throws, the value does not count as applied and
    // the next call sends it again.
    std::lock_guard<std::mutex> lock(mMutex);
    mState.mLastSoftwareValue = value;
    mState.mSoftwareApplied = true;
  }
  // A hardware change reaches the listeners through the device's own notice.
  if (!hardwareChanged) PostVolumeNotification();
}

void InputVolumeControl_HAL_Common::PostVolumeNotification() const {
  // Relay files listeners for kVolm under kVold too, so this one trigger serves both.
  PostRelayTrigger(kVold,
                   "Skipped notifying audio object property listener relay for input volume control, since it may be "
                   "destructed.");
}

// --- properties --------------------------------------------------------------------------------
bool InputVolumeControl_HAL_Common::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return MatchesListedAddress(mAddresses, inAddress);
}

void InputVolumeControl_HAL_Common::CheckAccess(const CorvailPropertyAddress& inAddress) const {
  // The switches after this check reach their default only for an address that is listed but has
  // no case there.
  if (!HasProperty(inAddress)) ThrowUnsupported(inAddress);
}

bool InputVolumeControl_HAL_Common::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  CheckAccess(inAddress);
  switch (inAddress.mSelector) {
    case kVold: case kVolm: case kMute: case kMvod:
      return true;
    case kRange: case kV2db: case kDb2v: case kVcsp: case kVls:
      return false;
    default:
      OX_ASSERT(kArea, false, "HasProperty() returned true, but I do not know about property %s.",
                PropertyAddressToString(inAddress).c_str());
      return false;
  }
}

uint32_t InputVolumeControl_HAL_Common::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                            const void*) const {
  CheckAccess(inAddress);
  switch (inAddress.mSelector) {
    // The values answered as uint32_t share this case because they take the same four bytes as a
    // float. kMvod cannot be read but needs a size, since SetPropertyData checks the incoming data
    // against it.
    case kVold: case kVolm: case kV2db: case kDb2v: case kMute: case kVcsp: case kVls: case kMvod:
      return sizeof(float);
    case kRange:
      return sizeof(CorvailValueRange);
    default:
      OX_ASSERT(kArea, false, "HasProperty() returned true, but I do not know about property %s.",
                PropertyAddressToString(inAddress).c_str());
      return 0;
  }
}

uint32_t InputVolumeControl_HAL_Common::DeviceAnswerOrHasVolume(CorvailPropertySelector inSelector,
                                                                uint32_t inQualifierDataSize,
                                                                const void* inQualifierData) const {
  const CorvailPropertyAddress address = DeviceAddress(inSelector);
  // A device that has the property gives its own answer. Otherwise the answer is 1 or 0 depending
  // on whether it has a decibel volume at all.
  if (!mDevice->HasProperty(address)) return mDevice->HasProperty(DeviceAddress(kVold)) ? 1u : 0u;
  uint32_t answer = 0;
  uint32_t size = sizeof(answer);
  mDevice->GetPropertyData(address, inQualifierDataSize, inQualifierData, size, &answer);
  return answer;
}

void InputVolumeControl_HAL_Common::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t& ioDataSize, void* outData) const {
  CheckAccess(inAddress);
  // More room than needed is accepted; only a buffer that is too small is refused.
  OX_THROW_STATUS_IF(kArea, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) > ioDataSize,
                     kCorvailHardwareBadPropertySizeError, "Data size insufficient for property %s.",
                     PropertyAddressToString(inAddress).c_str());
  // A single copy for the whole request, so the gain and the curve that converts it belong
  // together.
  const State s = Snapshot();
  switch (inAddress.mSelector) {
    case kVold:
      StorePropertyData<float>(s.mVolumeDB, ioDataSize, outData);
      break;
    case kVolm:
      StorePropertyData<float>(s.mCurve->ConvertDBToScalar(s.mVolumeDB), ioDataSize, outData);
      break;
    case kRange:
      StorePropertyData<CorvailValueRange>(s.mUserRange, ioDataSize, outData);
      break;
    case kV2db:
    case kDb2v:
      // The number to convert arrives in outData, and the result replaces it there.
      ConvertOnCurve(*s.mCurve, inAddress.mSelector, ioDataSize, outData);
      break;
    case kMute:
      StorePropertyData<uint32_t>(s.mMuted ? 1u : 0u, ioDataSize, outData);
      break;
    case kVcsp:
      StorePropertyData<uint32_t>(
          s.mMode != HardwareOnly ? 1u : DeviceAnswerOrHasVolume(kVcsp, inQualifierDataSize, inQualifierData),
          ioDataSize, outData);
      break;
    case kVls:
      StorePropertyData<uint32_t>(DeviceAnswerOrHasVolume(kVls, inQualifierDataSize, inQualifierData), ioDataSize,
                                  outData);
      break;
    case kMvod:
      OX_THROW(kArea, std::runtime_error,
               "Attempt to GetPropertyData for kOrvexDevicePropertyApplyMasterVolumeDefault.  This property is "
               "write-only.");
    default:
      OX_ASSERT(kArea, false,
                "GetPropertyDataSize() is correct and HasProperty() returned true, but I do not know about property %s.",
                PropertyAddressToString(inAddress).c_str());
      break;
  }
}

void InputVolumeControl_HAL_Common::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t inDataSize, const void* inData) {
  CheckAccess(inAddress);
  // The size is tested before settability, so short data for a read-only property is answered as a
  // bad size.
  OX_THROW_STATUS_IF(kArea, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) > inDataSize,
                     kCorvailHardwareBadPropertySizeError, "Data size insufficient for property %s.",
                     PropertyAddressToString(inAddress).c_str());
  OX_THROW_STATUS_IF(kArea, !IsPropertySettable(inAddress), kCorvailHardwareUnsupportedOperationError,
                     "Property %s is not settable.", PropertyAddressToString(inAddress).c_str());
  switch (inAddress.mSelector) {
    case kVold: {
      const float desired = ReadPropertyData<float>(inDataSize, inData);
      // The limits are the user range, not the curve's, and are narrowed to float so that they
      // compare in the type of the incoming value.
      const CorvailValueRange range = Snapshot().mUserRange;
      const auto minimum = static_cast<float>(range.mMinimum);
      const auto maximum = static_cast<float>(range.mMaximum);
      if (desired > maximum) {
        OX_LOG(kLogLevel_Warning, kLogArea_Control,
               "desiredVolume (%f) is greater than the maximum decibel volume of the device (%f). Clamping to "
               "mUserVolumeRangeDecibels.mMaximum (%f)",
               static_cast<double>(desired), static_cast<double>(maximum), static_cast<double>(maximum));
      } else if (desired < minimum) {
        OX_LOG(kLogLevel_Warning, kLogArea_Control,
               "desiredVolume (%f) is less than the minimum decibel volume of the device (%f). Clamping to "
               "mUserVolumeRangeDecibels.mMinimum (%f)",
               static_cast<double>(desired), static_cast<double>(minimum), static_cast<double>(minimum));
      }
      SetVolumeAndApply(clamp(minimum, desired, maximum));
      break;
    }
    case kVolm: {
      // Values outside 0 to 1 are pulled in before the curve sees them: 1.5 is treated as 1 and
      // -0.2 as 0.
      const float scalar = clamp(0.0f, ReadPropertyData<float>(inDataSize, inData), 1.0f);
      SetVolumeAndApply(Snapshot().mCurve->ConvertScalarToDB(scalar));
      break;
    }
    case kMute: {
      // A non-zero word counts as muted; the device receives the caller's bytes unchanged.
      const bool muted = ReadPropertyData<uint32_t>(inDataSize, inData) != 0;
      // Cached only once the device took it; a refusal passes out with the device's status.
      mDevice->SetPropertyData(DeviceAddress(kMute), 0, nullptr, inDataSize, inData);
      std::lock_guard<std::mutex> lock(mMutex);
      mState.mMuted = muted;
      break;
    }
    case kMvod: {
      const State s = Snapshot();
      // Having no default is not an error: the request is logged and the gain stays as it is.
      if (!s.mHasDefault) {
        OX_VOLUME_CONTROL_LOG(kLogLevel_Minutiae, "%s",
                              "Ignoring request to apply default volume.  This control has no default value.");
        break;
      }
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Applying default input gain of %f dB", static_cast<double>(s.mDefaultDB));
      // Tested against the user range when it was stored, so it is applied without another clamp.
      SetVolumeAndApply(s.mDefaultDB);
      break;
    }
    default:
      OX_ASSERT(kArea, false,
                "GetPropertyDataSize() is correct and IsPropertySettable() and HasProperty() returned true, but I do "
                "not know about property %s.",
                PropertyAddressToString(inAddress).c_str());
      break;
  }
}

// --- listeners ---------------------------------------------------------------------------------
bool InputVolumeControl_HAL_Common::Relay(const CorvailPropertyAddress& inAddress,
                                          CorvailObjectPropertyListenerProc inListener, void* inClientData,
                                          bool inAdd) {
  // A scalar listener is filed under the decibel selector, because that is the change the device
  // and this control announce. info keeps the address the client asked for.
  const CorvailPropertySelector selector = inAddress.mSelector == kVolm ? kVold : inAddress.mSelector;
  // Built from the control's own scope and element, not those of inAddress, which may be global
  // while the device property is not.
  const CorvailPropertyAddress trigger = DeviceAddress(selector);
  const ClientCallbackInfo info{inAddress, inListener, inClientData};
  // The relay hears the control's own notices even when the device has nothing to relay.
  const bool deviceHasTrigger = mDevice->HasProperty(trigger);
  // Removal answers true whether or not the client had been registered.
  if (!inAdd) {
    if (deviceHasTrigger) mDeviceRelays.Remove(mDevice, trigger, &PhysicalDevicePropertyListener, this);
    mRelay->UnregisterClientCallback(trigger, info);
    return true;
  }
  // The client is entered before the device relay is added, so a notice that arrives straight away
  // finds it. If the device refuses, the entry is taken back and the call answers false.
  mRelay->RegisterClientCallback(trigger, info);
  if (!deviceHasTrigger) return true;
  if (AddDeviceRelay(trigger, &PhysicalDevicePropertyListener, this)) return true;
  mRelay->UnregisterClientCallback(trigger, info);
  return false;
}

bool InputVolumeControl_HAL_Common::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                            CorvailObjectPropertyListenerProc inListener,
                                                            void* inClientData) {
  CheckAccess(inAddress);
  switch (inAddress.mSelector) {
    // Accepted without storing anything: no notice is relayed for these two, and removing such a
    // listener has nothing to undo.
    case kVls: case kMvod:
      return true;
    case kVolm: case kVold: case kMute: case kVcsp: case kRange:
      return Relay(inAddress, inListener, inClientData, true);
    default:
      OX_ASSERT(kArea, false, "HasProperty() returned true, but I do not know about property %s.",
                PropertyAddressToString(inAddress).c_str());
      return false;
  }
}

bool InputVolumeControl_HAL_Common::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                              CorvailObjectPropertyListenerProc inListener,
                                                              void* inClientData) {
  if (!HasProperty(inAddress)) ThrowUnsupportedRemoval();
  switch (inAddress.mSelector) {
    case kVls: case kMvod:
      return true;
    case kVolm: case kVold: case kMute: case kVcsp: case kRange:
      return Relay(inAddress, inListener, inClientData, false);
    default:
      // Does not return, so no value is needed after the switch.
      ThrowUnsupportedRemoval();
  }
}

CorvailStatus InputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(Object*, uint32_t inNumberAddresses,
                                                                            const CorvailPropertyAddress* inAddresses,
                                                                            void* inClientData) {
  // The host must never see an exception: a bad call is logged and answered 0.
  ExceptionBarrier(
      [&] {
        auto* const This =
            &DeviceNoticeTarget<InputVolumeControl_HAL_Common>(inNumberAddresses, inAddresses, inClientData);
        const CorvailObjectID objectID = This->mDevice->GetObjectID();
        for (uint32_t i = 0; i < inNumberAddresses; ++i) {
          const CorvailPropertyAddress& address = inAddresses[i];
          // The stored gain is refreshed before the relay runs, so a listener that reads the
          // volume in its callback gets the new value. A notice for another scope or element
          // leaves the gain alone but may still be relayed below.
          if (address.mSelector == kVold && address.mScope == This->mScope && address.mElement == This->mElement) {
            // This inner barrier keeps a failed device read from stopping the relay or the
            // remaining addresses.
            ExceptionBarrier([This] { This->HandleDeviceVolumeChange(); }, __FILE__, __LINE__);
          }
          // A listener may go between the test and the call: the relay then refuses the trigger.
          if (!This->mRelay->IsListening(address)) continue;
          ExceptionBarrier([&] { This->mRelay->ExecuteTrigger(address, objectID); }, __FILE__, __LINE__);
        }
      },
      __FILE__, __LINE__);
  return 0;
}

void InputVolumeControl_HAL_Common::HandleDeviceVolumeChange() {
  if (!mHasHardwareVolume) return;
  // Read before the lock is taken, so a slow device does not hold up threads that only want a
  // snapshot.
  const float value = ReadDeviceVolume();
  std::lock_guard<std::mutex> lock(mMutex);
  // With software volume in use the device holds only its share. If a gain of 15 was split into 12
  // and 3, storing the 12 it reports would lose the software part. An equal value is usually the
  // echo of the control's own write.
  if (value == mState.mVolumeDB || mState.mMode != HardwareOnly) return;
  // Only the stored gain is limited and the device is not written to, so handling a notice cannot
  // cause another. With a user range of -5 to 10, a device at 12 is stored as 10.
  mState.mVolumeDB =
      static_cast<float>(clamp(mState.mUserRange.mMinimum, static_cast<double>(value), mState.mUserRange.mMaximum));
}

}  // namespace ox
