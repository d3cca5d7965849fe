/*
 * Splits one volume setting between a physical device's decibel volume and a software volume
 * command, and keeps the two, the mute state and the listeners in step. A configuration call comes
 * first: it picks the mode, the hardware bounds and the curve. After that a property write stores
 * a scalar volume or a mute wish, and SetVolume turns the stored state into device and command
 * calls. In the other direction, device notices update the stored state and are then relayed to
 * clients. The shared state sits behind one mutex, which is held for copying and storing; the
 * device and the command are called on a snapshot, with the mutex released.
 */
#include "physical/OutputVolumeControl_HAL_Common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/HardwareVolumeRange.h"
#include "physical/PhysicalDevice.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/MuteStateModel.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr int32_t kArea = kLogArea_Utilities;

constexpr CorvailPropertySelector kVolm = FourCC("volm");
constexpr CorvailPropertySelector kVlma = FourCC("vlma");
// Used towards the device only: BuildAddresses does not list it, so clients set volume by scalar
// while the device is read and written in decibels.
constexpr CorvailPropertySelector kVold = kCorvailDevicePropertyVolumeDecibels;
constexpr CorvailPropertySelector kRange = kCorvailDevicePropertyVolumeRangeDecibels;
constexpr CorvailPropertySelector kV2db = FourCC("v2db");
constexpr CorvailPropertySelector kDb2v = FourCC("db2v");
constexpr CorvailPropertySelector kMute = kCorvailDevicePropertyMute;
constexpr CorvailPropertySelector kDivc = kOrvexDevicePropertyDeviceInitiatedVolumeChange;
constexpr CorvailPropertySelector kVcsp = kOrvexDevicePropertyVolumeControlSupported;
constexpr CorvailPropertySelector kXvol = kOrvexDeviceSetExternalVolumeHandler;
constexpr CorvailPropertySelector kVls = kOrvexDevicePropertyHasKnowableVolumeLevels;
constexpr CorvailPropertySelector kDvsf = FourCC("dvsf");
constexpr CorvailPropertySelector kVasd = kOrvexDevicePropertyDucking;
constexpr CorvailPropertySelector kVcen = FourCC("vcen");
constexpr CorvailPropertySelector kSwen = FourCC("swen");
// The largest int32_t, used as the top of the raw scale on which multi-range curves place their
// points.
constexpr int32_t kRawMaximum = 2147483647;

// Bit 2 selects the volume selectors, bit 8 mute and bit 64 ducking; bit 1 is refused. Flags 10,
// for example, give the ten volume selectors followed by kMute. It runs while the base class is
// being initialised, so bad flags throw before the device is asked for its range.
std::vector<CorvailPropertyAddress> BuildAddresses(uint32_t inFlags) {
  OX_THROW_IF(kArea, inFlags == 0, std::invalid_argument, "propertyFlags has no flags.");
  OX_THROW_IF(kArea, (inFlags & 1u) != 0, std::logic_error, "Output VolumeControls do not support decibel volume.");
  std::vector<CorvailPropertySelector> selectors;
  // This assigns the list instead of appending, so it has to come before the two push_back steps.
  if ((inFlags & 2u) != 0) selectors = {kVolm, kVlma, kRange, kV2db, kDb2v, kDivc, kVcsp, kXvol, kVls, kDvsf};
  if ((inFlags & 8u) != 0) selectors.push_back(kMute);
  if ((inFlags & 64u) != 0) selectors.push_back(kVasd);
  std::vector<CorvailPropertyAddress> addresses;
  for (const CorvailPropertySelector selector : selectors) {
    // Entries are listed under global scope and element 0; ListMatches relies on that when it
    // rewrites the element of a question put to the master control.
    addresses.push_back({selector, kCorvailObjectPropertyScopeGlobal, 0});
  }
  return addresses;
}

// HardwareOnlyReadOnly is not a software mode here, although it too carries a volume command.
bool IsSoftwareMode(uint32_t inMode) { return inMode == SoftwareHardwareMix || inMode == SoftwareOnly; }

std::string QueueLabel(const void* inControl) {
  char label[80];
  std::snprintf(label, sizeof(label), "Hardware Volume Updates For Control: %p", inControl);
  return label;
}

// The device's f32 at the address; no property, no size or a failed read throws the status.
float ReadDeviceFloat(const PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress) {
  // The status starts at the failure for a missing property and is replaced as each step succeeds:
  // a present property of size 0 ends as the unspecified error, and a real read ends with the
  // read's own status.
  CorvailStatus status = kCorvailHardwareUnknownPropertyError;
  float value = 0.0f;
  if (ObjectHasProperty(inDevice, inAddress)) {
    status = kCorvailHardwareUnspecifiedError;
    if (ObjectGetPropertyDataSize(inDevice, inAddress, 0, nullptr) != 0) {
      uint32_t size = sizeof(value);
      status = ObjectGetPropertyData(inDevice, inAddress, 0, nullptr, size, &value);
    }
  }
  OX_THROW_IF_ERROR(kArea, status, "Could not read the device's volume");
  return value;
}

Option<uint32_t> ReadOptionalUInt32(const PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress) {
  // Callers get the optional value alone and must test it before they call Value().
  return GetObjectPropertyUInt32(inDevice, inAddress, 0, nullptr).second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
OutputVolumeControl_HAL_Common::OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                                               CorvailPropertyElement inElement,
                                                               uint32_t inVolumeCurveKind, uint32_t inPropertyFlags,
                                                               SoftwareMuteInterface* inMuteTarget)
    : VolumeControl_HAL_Common(inDevice, BuildAddresses(inPropertyFlags), inScope, inElement, inVolumeCurveKind,
                               inPropertyFlags),
      mMuteTarget(this) {
  // Has to precede Construct, which publishes this range and builds the first curve from it.
  mDeviceRange = GetHardwareVolumeRange(*mDevice, mScope, mElement);
  Construct(inVolumeCurveKind, mDeviceRange);
  // Until here the mute target is this control itself, so mute decisions end in SetMuted; a given
  // target takes that role over.
  if (inMuteTarget != nullptr) mMuteTarget = inMuteTarget;
}

// The published range is the device's narrowed by the two limits: a device of {-60, 0} with limits
// {-50, -10} publishes {-50, -10}. mDeviceRange keeps the full {-60, 0}, and it is what Configure
// intersects with and SetVolume clamps to.
OutputVolumeControl_HAL_Common::OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice,
                                                               CorvailPropertyElement inElement,
                                                               uint32_t inPropertyFlags, double inMinimumDB,
                                                               double inMaximumDB)
    : VolumeControl_HAL_Common(inDevice, BuildAddresses(inPropertyFlags), kCorvailObjectPropertyScopeOutput, inElement,
                               VLVolumeCurve::kLinearCurve, inPropertyFlags),
      mMuteTarget(this) {
  mDeviceRange = GetHardwareVolumeRange(*mDevice, mScope, mElement);
  Construct(VLVolumeCurve::kLinearCurve, {std::max(mDeviceRange.mMinimum, inMinimumDB),
                                          std::min(mDeviceRange.mMaximum, inMaximumDB)});
}

// Leaves the control with a usable single-range curve before any configuration, so that SetVolume
// and the property reads can dereference mCurve without a null test.
void OutputVolumeControl_HAL_Common::Construct(uint32_t inVolumeCurveKind, const CorvailValueRange& inPublishedRange) {
  mPublishedMinimumDB = static_cast<float>(inPublishedRange.mMinimum);
  mPublishedMaximumDB = static_cast<float>(inPublishedRange.mMaximum);
  mState.mCurve = std::make_shared<const VLVolumeCurve>(inVolumeCurveKind, mPublishedMinimumDB, mPublishedMaximumDB);
  // The two capability flags are sampled once here and steer SetMuted, IsMuted, Configure,
  // SetVolume and Relay from then on; a device that gains or loses the property later is not
  // noticed.
  mDeviceHasMute = mDevice->HasProperty(DeviceAddress(kMute));
  // Hardware volume is judged by the decibel range property, not by kVold itself.
  mDeviceHasHardwareVolume = mDevice->HasProperty(DeviceAddress(kRange));
  mHardwareUpdateQueue = dispatch::queue_create(QueueLabel(this));
}

OutputVolumeControl_HAL_Common::~OutputVolumeControl_HAL_Common() {
  ForgetListenerRelays();
  // A posted read-only volume update reaches the settings manager: none may outlive the control,
  // or it could run while the plug-in's singletons are torn down after it.
  try {
    // Waiting for an empty block drains whatever was posted to the queue before it.
    dispatch::sync(mHardwareUpdateQueue, [] {});
  } catch (const dispatch::DeadlockError&) {
    // Destroyed from its own queue's work: nothing else of it can be pending.
  }
  // A device notice after this point must find no relay naming this control.
  mDeviceRelays.RemoveAll(mDevice, &PhysicalDevicePropertyListener, this);
  // The relay is shared, so another holder can outlast this control; that is logged and the
  // destructor goes on.
  if (mRelay.use_count() > 1) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                          "VudirOdadozPropertyListenerRelay ref count is currently greater than one (%lu).",
                          static_cast<unsigned long>(mRelay.use_count()));
  }
}

// Copies the state under one lock so that its fields belong together. The weak command is locked
// on the way, which keeps the command alive for as long as the snapshot exists; it is null when
// the command has expired or none was set. The values are positional and must follow the order of
// Snapshot's members.
OutputVolumeControl_HAL_Common::Snapshot OutputVolumeControl_HAL_Common::TakeSnapshot() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return Snapshot{mState.mIsMasterElement,    mState.mCurve,           mState.mMode,
                  mState.mHardwareMinimumDB,  mState.mHardwareMaximumDB, mState.mCommand.lock(),
                  mState.mScalarVolume,       mState.mCommittedHardwareDB, mState.mLastSoftwareValue,
                  mState.mSoftwareValueSent,  mState.mExplicitMute,      mState.mAppliedOnce,
                  mState.mExternalHandler,    mState.mVolumeConfirmations};
}

// --- configuration ---------------------------------------------------------------------------
// The previous owned object is destroyed outside the mutex.
void OutputVolumeControl_HAL_Common::AdoptOwnedObject(std::unique_ptr<OwnedObject>& ioOwnedObject,
                                                      uint32_t inIsMasterElement) {
  // Declared ahead of the lock because locals are destroyed in reverse order: the mutex is
  // released first, and only then does the old object go.
  std::unique_ptr<OwnedObject> previous;
  std::lock_guard<std::mutex> lock(mMutex);
  mState.mIsMasterElement = inIsMasterElement;
  previous = std::move(mState.mOwnedObject);
  // The caller's pointer is empty afterwards, whether or not the configuration that follows
  // succeeds.
  mState.mOwnedObject = std::move(ioOwnedObject);
}

void OutputVolumeControl_HAL_Common::SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB,
                                                           uint32_t inTransferFunction,
                                                           const VolumeConfiguration* inConfiguration,
                                                           std::unique_ptr<OwnedObject>& ioOwnedObject,
                                                           uint32_t inIsMasterElement) {
  // Comes before the range check, so the object and the master flag are taken over even when the
  // call then throws.
  AdoptOwnedObject(ioOwnedObject, inIsMasterElement);
  OX_THROW_IF(kArea, inDesiredVolumeCurveRangeDB.mMaximum < inDesiredVolumeCurveRangeDB.mMinimum,
              std::invalid_argument, "Argument desiredVolumeCurveRangeDB's mMaximum (%f) < mMinimum (%f)",
              inDesiredVolumeCurveRangeDB.mMaximum, inDesiredVolumeCurveRangeDB.mMinimum);
  // Configure locks the mutex itself and std::mutex is not recursive, so the lock below may be
  // taken only after it returns.
  Configure({inDesiredVolumeCurveRangeDB}, inTransferFunction, inConfiguration);
  std::lock_guard<std::mutex> lock(mMutex);
  // Makes the next SetVolume write the hardware volume even when the device already reports the
  // wanted value.
  mState.mAppliedOnce = false;
}

// The multi-range form of configuration: one range is treated as in SetVolumeCurveRangeDB with a
// linear curve, and several are joined into a piecewise curve. An empty vector makes Configure
// throw after the owned object has been adopted.
void OutputVolumeControl_HAL_Common::Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB,
                                                 const VolumeConfiguration* inConfiguration,
                                                 std::unique_ptr<OwnedObject>& ioOwnedObject,
                                                 uint32_t inIsMasterElement) {
  AdoptOwnedObject(ioOwnedObject, inIsMasterElement);
  Configure(inCurveRangesDB, VLVolumeCurve::kLinearCurve, inConfiguration);
  std::lock_guard<std::mutex> lock(mMutex);
  mState.mAppliedOnce = false;
}

// Works out mode, hardware bounds, curve and confirmation count in locals, asking the device and
// the command without the mutex, then stores the results. It does not apply a volume; the caller
// does that through SetVolume.
void OutputVolumeControl_HAL_Common::Configure(const std::vector<CorvailValueRange>& inCurveRanges,
                                               uint32_t inTransferFunction,
                                               const VolumeConfiguration* inConfiguration) {
  OX_THROW_IF(kArea, inCurveRanges.empty(), std::invalid_argument, "Empty vector of curve ranges");
  // The overall range runs from the first entry's minimum to the last entry's maximum, so the
  // ranges are expected in ascending order: {-80, -40} and {-40, 0} give -80 to 0.
  const double desiredMinimum = inCurveRanges.front().mMinimum;
  const double desiredMaximum = inCurveRanges.back().mMaximum;
  OX_THROW_IF(kArea, desiredMaximum < desiredMinimum, std::invalid_argument,
              "Argument desiredVolumeCurveRangeDB's mMaximum (%f) < mMinimum (%f)", desiredMaximum, desiredMinimum);

  // A null configuration means HardwareOnly, which is why the branches for the other modes can
  // dereference inConfiguration without testing it.
  uint32_t mode = inConfiguration != nullptr ? inConfiguration->mMode : static_cast<uint32_t>(HardwareOnly);
  std::weak_ptr<VolumeCommand> weakCommand;
  ExternalVolumeHandlerRecord handler;
  std::shared_ptr<const VLVolumeCurve> currentCurve;
  float hardwareMinimum = 0.0f;
  float hardwareMaximum = 0.0f;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    handler = mState.mExternalHandler;
    currentCurve = mState.mCurve;
    hardwareMinimum = mState.mHardwareMinimumDB;
    hardwareMaximum = mState.mHardwareMaximumDB;
  }
  // Taken before mode can fall back to HardwareOnly below, so the record of the last software
  // value is reset in the fallback case too.
  const bool softwareConfigured = mode != HardwareOnly;
  if (softwareConfigured) {
    weakCommand = inConfiguration->mSoftwareVolumeCommand;
    const std::shared_ptr<VolumeCommand> command = weakCommand.lock();
    if (command == nullptr) {
      OX_ASSERT(kArea, false, "Logic error: requested software volume, but given software volume command is NULL");
      // With no live command there is nothing to carry software volume, so the rest of the
      // function continues as for hardware volume.
      mode = HardwareOnly;
    } else if (!handler.IsEmpty()) {
      // An external handler does the attenuation in place of the software processor, so the
      // processor is switched off and the configured and applied flags are left alone.
      command->EnableSoftwareVolumeProcessor(false);
    } else {
      command->SetSoftwareVolumeConfigured(true);
      // HardwareOnlyReadOnly counts as configured but not applied: the command is told about
      // volumes while the device does the attenuating.
      command->SetSoftwareVolumeApplied(mode != HardwareOnlyReadOnly);
    }
  }
  // A lambda because two paths need it: the normal end, and the refusal of a non-zero hardware
  // range, which stores the new mode and command before it throws.
  const auto commitModeAndCommand = [&] {
    std::lock_guard<std::mutex> lock(mMutex);
    mState.mMode = mode;
    mState.mCommand = weakCommand;
    // The command may be a different one now, so the next software value must be sent even if it
    // equals the last.
    if (softwareConfigured) mState.mSoftwareValueSent = false;
  };

  const CorvailValueRange& device = mDeviceRange;
  // With a device of {-60, 0}, a wish for {-80, -10} gives {-60, -10}. A wish for {-100, -70} does
  // not overlap and would give the inverted {-60, -70}, so the next line takes the device's whole
  // range instead.
  CorvailValueRange intersection{std::max(desiredMinimum, device.mMinimum), std::min(desiredMaximum, device.mMaximum)};
  if (desiredMaximum < device.mMinimum || desiredMinimum > device.mMaximum) intersection = device;
  // The software modes keep the full desired range for the curve, since software can attenuate
  // below the device's minimum.
  CorvailValueRange curveRange{desiredMinimum, desiredMaximum};
  if (mode == SoftwareHardwareMix) {
    if (mDeviceHasHardwareVolume) {
      const CorvailPropertyAddress audible = DeviceAddress(kCorvailDevicePropertyMinimumAudibleVolumeDecibels);
      // The device's minimum audible level, where it reports one, takes the place of its range
      // minimum as the floor.
      const double floor =
          mDevice->HasProperty(audible) ? static_cast<double>(ReadDeviceFloat(*mDevice, audible)) : device.mMinimum;
      // The narrower bound wins on both sides: an audible floor of -50 with a configured minimum
      // of -60 gives -50, and a device maximum of 0 with a configured maximum of -10 gives -10.
      hardwareMinimum = static_cast<float>(std::max(floor, inConfiguration->mHardwareMinimumDB));
      hardwareMaximum = static_cast<float>(std::min(device.mMaximum, inConfiguration->mHardwareMaximumDB));
    } else if (inConfiguration->mHardwareMinimumDB != 0.0 || inConfiguration->mHardwareMaximumDB != 0.0) {
      commitModeAndCommand();
      OX_THROW(kArea, std::invalid_argument,
               "Non-zero HW volume {%f, %f} configured but physical device does not support HW volume",
               inConfiguration->mHardwareMinimumDB, inConfiguration->mHardwareMaximumDB);
    }
  } else if (mode != SoftwareOnly) {
    // Without software attenuation the curve must stay within what the device can reach, so both
    // the curve and the hardware bounds take the intersection.
    curveRange = intersection;
    hardwareMinimum = static_cast<float>(intersection.mMinimum);
    hardwareMaximum = static_cast<float>(intersection.mMaximum);
  }

  std::shared_ptr<VLVolumeCurve> curve;
  if (inCurveRanges.size() == 1) {
    // Stored curves are shared with snapshots and are const, so the current one is copied and the
    // copy changed; readers holding the old curve are not disturbed.
    curve = std::make_shared<VLVolumeCurve>(*currentCurve);
    SetSingleRange(*curve, inTransferFunction, curveRange.mMinimum, curveRange.mMaximum);
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Reconfiguring volume curve with dB range {%f, %f}", curveRange.mMinimum,
                          curveRange.mMaximum);
  } else {
    const auto count = static_cast<int32_t>(inCurveRanges.size());
    // Each range gets an equal part of the raw scale, however many decibels it spans. Three ranges
    // give a step of 715827882 and the points 0, 715827882, 1431655764 and 2147483646; integer
    // division leaves the last point one short of the maximum, and i * step cannot overflow.
    const int32_t step = kRawMaximum / count;
    std::vector<int32_t> points;
    std::string text = "{ ";
    // Runs up to and including count because n ranges need n + 1 boundary points.
    for (int32_t i = 0; i <= count; ++i) {
      points.push_back(i * step);
      text += (i == 0 ? "" : ", ") + std::to_string(i * step);
    }
    text += " }";
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Max: %d Step size: %d, VolumeCurve Scalar points: %s", kRawMaximum, step,
                          text.c_str());
    OX_INVARIANT(kArea, points.size() == inCurveRanges.size() + 1);
    // Starts from an empty curve, and inTransferFunction plays no part on this path.
    curve = std::make_shared<VLVolumeCurve>();
    for (size_t i = 1; i < points.size(); ++i) {
      // Range i - 1 lies between points i - 1 and i, so neighbouring ranges share a boundary
      // point.
      curve->AddRange(points[i - 1], points[i], static_cast<float>(inCurveRanges[i - 1].mMinimum),
                      static_cast<float>(inCurveRanges[i - 1].mMaximum));
    }
  }

  // Nothing happens in HardwareOnly mode, where weakCommand was left empty or had already expired.
  if (const std::shared_ptr<VolumeCommand> command = weakCommand.lock()) command->ReconfigureDosimetry();

  // The device's own count wins if it gives one. Otherwise it is 1, or 0 where the hardware volume
  // has no part: SoftwareOnly, or a mix on a device without hardware volume whose bounds are both
  // 0. SetVolume posts no kVold trigger of its own while the count is 0.
  uint32_t confirmations = 1;
  const Option<uint32_t> deviceConfirmations = ReadOptionalUInt32(*mDevice, DeviceAddress(kVcen));
  if (deviceConfirmations) {
    confirmations = deviceConfirmations.Value();
  } else if (mode == SoftwareOnly || (!mDeviceHasHardwareVolume && mode == SoftwareHardwareMix &&
                                      hardwareMinimum == 0.0f && hardwareMaximum == 0.0f)) {
    confirmations = 0;
  }
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "VolumeConfirmations : %u for physical device %s", confirmations,
                        DeviceUIDText(*mDevice).c_str());

  // A failed device read or curve build above leaves the stored mode, bounds and curve as they
  // were; the refusal of a non-zero hardware range is the exception, having stored mode and
  // command itself.
  commitModeAndCommand();
  std::lock_guard<std::mutex> lock(mMutex);
  mState.mHardwareMinimumDB = hardwareMinimum;
  mState.mHardwareMaximumDB = hardwareMaximum;
  mState.mCurve = std::move(curve);
  // Kept so that SetExternalVolumeHandler can run Configure again; a non-empty list also tells it
  // that a configuration has taken place.
  mState.mCurveRanges = inCurveRanges;
  mState.mVolumeConfirmations = confirmations;
}

// Answers the range fixed at construction, including the limits of the narrowing constructor;
// later configurations do not change it.
CorvailValueRange OutputVolumeControl_HAL_Common::GetHardwareDecibelRange() const {
  return {mPublishedMinimumDB, mPublishedMaximumDB};
}

// Answers the device's range as read at construction. The bounds of the configured curve are read
// through the kRange property instead.
CorvailValueRange OutputVolumeControl_HAL_Common::GetVolumeCurveRangeDB() const { return mDeviceRange; }

// The returned curve stays valid and unchanged after a reconfiguration, which swaps in a new
// object and does not edit the old one.
std::shared_ptr<const VLVolumeCurve> OutputVolumeControl_HAL_Common::GetVolumeCurve() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mState.mCurve;
}

// False while the device does software volume itself in a mixed mode. SetVolume then writes the
// software share to kVold, so a notice about kVold does not describe the hardware volume and must
// not be taken over as one.
bool OutputVolumeControl_HAL_Common::FollowsDeviceVolumeChanges() const {
  const Option<uint32_t> softwareVolume =
      ReadOptionalUInt32(*mDevice, {kSwen, kCorvailObjectPropertyScopeGlobal, 0});
  uint32_t mode = HardwareOnly;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mode = mState.mMode;
  }
  return !(softwareVolume && softwareVolume.Value() != 0 && mode == SoftwareHardwareMix);
}

// --- applying a volume -----------------------------------------------------------------------
float OutputVolumeControl_HAL_Common::ReadHardwareVolumeDecibels() const {
  return ReadDeviceFloat(*mDevice, DeviceAddress(kVold));
}

void OutputVolumeControl_HAL_Common::LogDeviceLines() const {
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    PhysicalDevice UID = \"%s\"", DeviceUIDText(*mDevice).c_str());
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    Scope = %u (\"%s\")", mScope, FourCCToString(mScope).c_str());
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    Element = %u (\"%s\")", mElement, FourCCToString(mElement).c_str());
}

// Applies the stored scalar and mute wish, so callers store those first and release the mutex. The
// steps are: convert the scalar to decibels, split it between hardware and software, inform the
// command and the global handler, write the device, send the software share, post the triggers,
// and apply the mute decision. A throw from the device ends it early.
void OutputVolumeControl_HAL_Common::SetVolume() {
  const Snapshot s = TakeSnapshot();
  const VLVolumeCurve& curve = *s.mCurve;
  const std::shared_ptr<VolumeCommand>& command = s.mCommand;
  const bool hasHandler = !s.mExternalHandler.IsEmpty();
  const float volume = curve.ConvertScalarToDB(s.mScalarVolume);

  float hardware = 0.0f;
  float software = 0.0f;
  if (hasHandler) {
    // The handler attenuates from the scalar it is given further down, so the hardware is opened
    // to its upper bound.
    hardware = s.mHardwareMaximumDB;
  } else if (s.mMode == SoftwareOnly) {
    // The hardware share stays at 0 dB.
    software = volume;
  } else if (s.mMode == SoftwareHardwareMix) {
    // The shares add up to the volume. With bounds of -40 and -10, a volume of -55 gives hardware
    // -40 and software -15, a volume of -20 gives -20 and 0, and a volume of -5 gives -10 and +5.
    if (volume < s.mHardwareMinimumDB) {
      hardware = s.mHardwareMinimumDB;
      software = volume - s.mHardwareMinimumDB;
    } else {
      hardware = std::min(volume, s.mHardwareMaximumDB);
      software = volume > s.mHardwareMaximumDB ? volume - s.mHardwareMaximumDB : 0.0f;
    }
  } else {
    // HardwareOnlyReadOnly passes this check, so on a device without hardware volume it goes on
    // and skips the device write below.
    OX_THROW_IF(kArea, s.mMode == HardwareOnly && !mDeviceHasHardwareVolume, std::invalid_argument,
                "Volume Mode is HardwareOnly but physical device does not support HW volume");
    // This clamp takes the lower bound first and the value second: with a device of {-60, 0}, a
    // volume of -70 becomes -60.
    hardware = clamp(static_cast<float>(mDeviceRange.mMinimum), volume, static_cast<float>(mDeviceRange.mMaximum));
  }

  if (!hasHandler && command != nullptr) {
    if (!command->IsApplyHeadroomActive()) {
      const float gain = command->GetRemapGain(s.mScalarVolume);
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Applying %f dB to remapGain", static_cast<double>(gain));
      command->ApplyRemapGain(gain);
    } else {
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                            "ApplyHeadroom is Active CommitedHardwareVolume %f dB MaxHardwareVolume[Device] %f dB "
                            "MaxHardwareVolume[VolumeCurve] %f dB",
                            static_cast<double>(hardware), mDeviceRange.mMaximum,
                            static_cast<double>(curve.GetMaximumDB()));
      const float gain = command->GetRemapGain(s.mScalarVolume);
      // While headroom is active the attenuation moves from the device into the headroom gain:
      // with a remap gain of 2, a hardware share of -20 and a curve maximum of 0, the gain is -18
      // and the hardware is then set to 0.
      command->ApplyHeadroomGain(gain + hardware - curve.GetMaximumDB());
      hardware = curve.GetMaximumDB();
    }
    // Reports the share left after the headroom step, ahead of any write to the device.
    command->SetHardwareVolume(hardware, s.mScalarVolume);
  }

  // This handler is separate from the one stored in this control. It receives the hardware share
  // in decibels, whereas the control's own handler receives the scalar.
  const ExternalVolumeHandlerRecord global = ExternalHardwareVolumeHandler::Get();
  if (const CorvailVolumeNotificationProc proc = global.IsEmpty() ? nullptr : global.Resolve()) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Details, "Calling external hardware volume handler %p with volume %f",
                          reinterpret_cast<void*>(proc), static_cast<double>(hardware));
    proc(0, reinterpret_cast<void*>(static_cast<uintptr_t>(global.mContext)), hardware);
  }

  // Decided from the whole volume, not the hardware share, and needed early because the software
  // value below depends on it; it is applied to the mute target near the end.
  const MuteStateModel::Decision decision = MuteStateModel::Decide(curve, volume, s.mExplicitMute, *mMuteTarget);

  OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                        "Setting Volume = %f dB, Final HW Volume = %f dB, Final SW Volume = %f dB, External Volume "
                        "Handler: %s",
                        static_cast<double>(volume), static_cast<double>(hardware), static_cast<double>(software),
                        hasHandler ? "Yes" : "No");
  LogDeviceLines();
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    VolumeMode = %u", s.mMode);
  if (s.mMode == HardwareOnly) OX_VOLUME_CONTROL_LOG(kLogLevel_Details, "%s", "    SW Volume: disabled");

  bool hardwareChanged = false;
  if (mDeviceHasHardwareVolume) {
    // Asked at global scope and element 0, since it concerns the device as a whole and not this
    // control's element.
    const Option<uint32_t> deviceSoftware = ReadOptionalUInt32(*mDevice, {kSwen, kCorvailObjectPropertyScopeGlobal, 0});
    if (deviceSoftware && deviceSoftware.Value() != 0 && s.mMode == SoftwareHardwareMix &&
        !RunTimeDefaults::ForceSoftwareVolumeMode()) {
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "%s", "Software Volume Mode Enabled!");
      float attenuation = 0.0f;
      if (command != nullptr) {
        attenuation = command->GetVolumeLimitAttenuation(software);
      } else {
        OX_LOG_ERROR(kLogArea_Control, "%s", "SoftwareVolumeCommand pointer expired !");
      }
      // Here kVold carries the software share: -15 dB with a limit attenuation of -3 dB is written
      // as -18 dB. An expired command leaves the attenuation at 0.
      const float written = software + attenuation;
      // A failed write is logged and the remaining steps still run; a failure of the write in the
      // other branch passes out to the caller.
      try {
        mDevice->SetPropertyData(DeviceAddress(kVold), 0, nullptr, sizeof(written), &written);
      } catch (const VLException&) {
        OX_LOG_ERROR(kLogArea_Control, "Setting volume %s, %f failed for %s", FourCCToString(kVold).c_str(),
                     static_cast<double>(written), DeviceUIDText(*mDevice).c_str());
      }
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                            "Hardware device is in software volume mode. sending volume level %f dB and "
                            "VolumeLimitAttenuation %f dB",
                            static_cast<double>(software), static_cast<double>(attenuation));
      // Replaces the value reported earlier: the device's volume control is busy with the software
      // share, so the hardware share counts as 0 dB.
      if (command != nullptr) command->SetHardwareVolume(0.0f, s.mScalarVolume);
    } else {
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Hardware volume is %f dB", static_cast<double>(s.mCommittedHardwareDB));
      {
        // Stored before the device is written. The notice caused by the write then finds the
        // committed value equal to the device's and HandleDeviceVolumeChange returns without
        // treating it as a change from outside.
        std::lock_guard<std::mutex> lock(mMutex);
        mState.mCommittedHardwareDB = hardware;
      }
      const float current = ReadHardwareVolumeDecibels();
      // The write is skipped only when a volume has been applied since the last configuration and
      // the device already holds exactly this value.
      if (!(s.mAppliedOnce && current == hardware)) {
        OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Setting hardware volume to %f dB", static_cast<double>(hardware));
        // When the level rises or stays the same, the command learns of it before the device is
        // written; the update posted after the write reports the same value again.
        if (current <= hardware && command != nullptr) command->SetHardwareVolume(hardware, s.mScalarVolume);
        mDevice->SetPropertyData(DeviceAddress(kVold), 0, nullptr, sizeof(hardware), &hardware);
        PostHardwareReadOnlyVolumeUpdate(command, hardware, s.mScalarVolume);
        // Holds back the kVold trigger further down, since PhysicalDevicePropertyListener relays
        // the device's own notice of this write.
        hardwareChanged = true;
      }
    }
  }

  bool softwareSent = false;
  if (hasHandler) {
    // The handler takes the place of the software command, which gets no volume on this path.
    CallExternalVolumeHandler(s.mExternalHandler, s.mScalarVolume);
    softwareSent = true;
  } else if (s.mMode != HardwareOnly && command != nullptr) {
    const uint32_t unit = command->GetVolumeUnitType();
    const bool scalar = unit == kVolumeUnitTypeScalar;
    float value = software;
    if (decision.mNextMuted) {
      // Muting replaces the value with the command's own mute level in the command's unit,
      // whatever share was worked out above.
      value = command->GetMuteVolume(unit);
    } else if (scalar) {
      value = curve.ConvertDBToScalar(software);
    }
    // The flag is needed beside the comparison: before the first send, or after a reconfiguration,
    // an equal last value does not mean that this command received it.
    if (!(value == s.mLastSoftwareValue && s.mSoftwareValueSent)) {
      if (!command->HasMixedVolumeUnitTypes()) {
        OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "software volume command present:    SW Volume: %f %s",
                              static_cast<double>(value), scalar ? "scalar" : "dB");
        command->SetVolume(value);
      } else {
        OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                              "Aggregate software volume commands present:    SW Volume: %f %s\t; DB Volume %f dB",
                              static_cast<double>(value), scalar ? "scalar" : "dB", static_cast<double>(software));
        // Aggregated commands that mix units get the share in both forms, -15 dB together with its
        // scalar on the curve, so each can use the one it understands.
        command->SetVolumeDecibelsAndScalar(software, curve.ConvertDBToScalar(software));
      }
      std::lock_guard<std::mutex> lock(mMutex);
      mState.mLastSoftwareValue = value;
      mState.mSoftwareValueSent = true;
      softwareSent = true;
    }
  }

  // With no hardware write there is no device notice to relay, so clients waiting on kVold are
  // told from here, provided that confirmations are expected and something was really sent.
  if (!hardwareChanged && s.mVolumeConfirmations != 0 && softwareSent) {
    PostRelayTrigger(kVold, "Skipped notifying audio object property listener relay, since it may be destructed.");
  }
  // Posted on every apply that gets this far, even when neither hardware nor software changed;
  // kVlma clients are registered on this trigger.
  PostRelayTrigger(kVlma, nullptr);
  // Follows the volume writes, so the target's mute changes only once the new levels are in place.
  MuteStateModel::Apply(decision.mNextMuted, s.mExplicitMute, *mMuteTarget);
  std::lock_guard<std::mutex> lock(mMutex);
  // A throw above skips this, so a first apply that failed still counts as not applied and the
  // next one writes the hardware again.
  mState.mAppliedOnce = true;
}

// The update takes two hops: the control's own queue, then a command submitted to the settings
// manager. The lambdas capture the weak command and the two numbers by value and not this, so the
// submitted command may run after the control is gone.
void OutputVolumeControl_HAL_Common::PostHardwareReadOnlyVolumeUpdate(const std::weak_ptr<VolumeCommand>& inCommand,
                                                                      float inHardwareDB, float inScalarVolume) const {
  dispatch::async(mHardwareUpdateQueue, [inCommand, inHardwareDB, inScalarVolume] {
    // Keeps exceptions from escaping into the queue that runs the block.
    ExceptionBarrier(
        [&] {
          SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
          // Without a valid context the update is dropped, not retried.
          if (!settings.IsSerializationContextValid()) return;
          settings.SubmitCommand(std::make_unique<GenericLambdaCommand>(
              "PlaybackDosimetry HW readonly volume", [inCommand, inHardwareDB, inScalarVolume] {
                // Locked at run time because the command may have expired since the update was
                // posted; in that case nothing is done.
                const std::shared_ptr<VolumeCommand> command = inCommand.lock();
                if (command == nullptr) return;
                OX_VOLUME_CONTROL_LOG(kLogLevel_Details,
                                      "PlaybackDosimetry: setting hardware read only volume %.2fdB, %p",
                                      static_cast<double>(inHardwareDB), static_cast<void*>(command.get()));
                command->SetHardwareVolume(inHardwareDB, inScalarVolume);
              }));
        },
        __FILE__, __LINE__);
  });
}

// --- mute ------------------------------------------------------------------------------------
void OutputVolumeControl_HAL_Common::EnableSoftwareMute() { SetMuted(true); }

void OutputVolumeControl_HAL_Common::DisableSoftwareMute() { SetMuted(false); }

// Prefers the device's mute property and falls back on the software command. An expired command is
// logged and the request is dropped, and while an external handler is set the command is left
// alone.
void OutputVolumeControl_HAL_Common::SetMuted(bool inMuted) {
  if (mDeviceHasMute) {
    const uint32_t muted = inMuted ? 1u : 0u;
    mDevice->SetPropertyData(DeviceAddress(kMute), 0, nullptr, sizeof(muted), &muted);
    return;
  }
  const Snapshot s = TakeSnapshot();
  if (s.mCommand == nullptr) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Warning, "%s software mute, but software volume command expired",
                          inMuted ? "Enabling" : "Disabling");
  } else if (s.mExternalHandler.IsEmpty()) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "%s software mute", inMuted ? "Enabling" : "Disabling");
    // The command's flag has the opposite sense: muting passes false, and IsMuted negates
    // GetMute() to match.
    s.mCommand->SetMute(!inMuted);
  }
}

// Reads back from the same place SetMuted writes to. Without a device mute, an expired command or
// an external handler gives false.
bool OutputVolumeControl_HAL_Common::IsMuted() const {
  if (mDeviceHasMute) {
    uint32_t muted = 0;
    uint32_t size = sizeof(muted);
    mDevice->GetPropertyData(DeviceAddress(kMute), 0, nullptr, size, &muted);
    // Only 1 counts as muted, as in the kMute write.
    return muted == 1;
  }
  const Snapshot s = TakeSnapshot();
  if (s.mCommand == nullptr) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Warning, "%s", "Is muted: software volume command expired");
    return false;
  }
  return s.mExternalHandler.IsEmpty() && !s.mCommand->GetMute();
}

// --- properties ------------------------------------------------------------------------------
bool OutputVolumeControl_HAL_Common::ListMatches(const CorvailPropertyAddress& inAddress,
                                                 uint32_t inIsMasterElement) const {
  CorvailPropertyAddress asked = inAddress;
  // The master control answers for whichever element is asked: element 1 is looked up as element 0
  // and so finds the listed entry. Passing 0 for the flag keeps the element as it was asked.
  if (inIsMasterElement == 1) asked.mElement = 0;
  return MatchesListedAddress(mAddresses, asked);
}

// Returns a shared pointer so that the command cannot disappear while the caller uses it; null
// when it has expired.
std::shared_ptr<VolumeCommand> OutputVolumeControl_HAL_Common::LockCommand() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mState.mCommand.lock();
}

bool OutputVolumeControl_HAL_Common::SupportsDucking() const {
  const std::shared_ptr<VolumeCommand> command = LockCommand();
  return command != nullptr && command->SupportsDucking();
}

// The other property operations start with this test, so what it accepts must be known to their
// switches as well; their default cases assert otherwise.
bool OutputVolumeControl_HAL_Common::HasProperty(const CorvailPropertyAddress& inAddress) const {
  uint32_t mode = HardwareOnly;
  uint32_t master = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mode = mState.mMode;
    master = mState.mIsMasterElement;
  }
  switch (inAddress.mSelector) {
    case kDvsf:
      // In software modes the factor is worked out here, so the control's own list decides; in
      // hardware modes the device is asked with the address unchanged.
      return IsSoftwareMode(mode) ? ListMatches(inAddress, 0) : mDevice->HasProperty(inAddress);
    case kVcen:
      // Accepted at any scope and element, and not part of the list from BuildAddresses.
      return true;
    case kVasd:
      // Depends on the command as well as the list, so the answer can turn false when the command
      // expires.
      return ListMatches(inAddress, 0) && SupportsDucking();
    default:
      return ListMatches(inAddress, master);
  }
}

bool OutputVolumeControl_HAL_Common::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  switch (inAddress.mSelector) {
    case kVolm: case kVlma: case kMute: case kXvol: case kVasd:
      return true;
    case kRange: case kV2db: case kDb2v: case kDivc: case kVcen: case kVcsp: case kVls:
      return false;
    case kDvsf: {
      uint32_t mode = HardwareOnly;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mode = mState.mMode;
      }
      // In software modes the factor is derived from the curve and cannot be set; in hardware
      // modes the device decides.
      return !IsSoftwareMode(mode) && mDevice->IsPropertySettable(inAddress);
    }
    default:
      OX_ASSERT(kArea, false, "HasProperty() returned true, but I do not know about it.");
      return false;
  }
}

uint32_t OutputVolumeControl_HAL_Common::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                             const void*) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  switch (inAddress.mSelector) {
    case kVolm: case kVlma: case kV2db: case kDb2v: case kMute: case kDivc: case kVcen: case kVcsp: case kVls:
      // Four bytes serve the float properties and the uint32_t ones alike.
      return sizeof(float);
    case kRange: case kXvol:
      return 16;
    case kDvsf:
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "%s", "Getting scalar factor property size");
      // Also the answer in hardware modes, where the value itself comes from the device.
      return sizeof(double);
    case kVasd:
      return sizeof(QBDictionaryRef);
    default:
      OX_ASSERT(kArea, false, "HasProperty() returned true, but I do not know about it.");
      return 0;
  }
}

void OutputVolumeControl_HAL_Common::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData,
                                                     uint32_t& ioDataSize, void* outData) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // A larger buffer passes here; the stores below then report the size used.
  if (ioDataSize < GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData)) ThrowDataSizeInsufficient();
  const Snapshot s = TakeSnapshot();
  const VLVolumeCurve& curve = *s.mCurve;
  // Forwards to the device under this control's scope and element. If the device lacks the
  // property, the answer is 1 when it has a kVold and 0 when it does not.
  const auto deviceOrVolume = [&](CorvailPropertySelector inSelector) {
    const CorvailPropertyAddress address = DeviceAddress(inSelector);
    if (mDevice->HasProperty(address)) {
      mDevice->GetPropertyData(address, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    } else {
      StorePropertyData<uint32_t>(mDevice->HasProperty(DeviceAddress(kVold)) ? 1u : 0u, ioDataSize, outData);
    }
  };
  switch (inAddress.mSelector) {
    case kVolm: case kVlma:
      StorePropertyData<float>(s.mScalarVolume, ioDataSize, outData);
      break;
    case kRange:
      // Asks for exactly 16 bytes, where the check above also lets larger buffers through.
      CheckPropertyDataSizeExact(inAddress, ioDataSize, 16);
      // The bounds of the current curve, which in software modes can reach beyond the device's
      // range.
      StorePropertyData<CorvailValueRange>({curve.GetMinimumDB(), curve.GetMaximumDB()}, ioDataSize, outData);
      break;
    case kV2db:
    case kDb2v:
      // Converts in place: the caller's buffer holds the value to convert and receives the result.
      ConvertOnCurve(curve, inAddress.mSelector, ioDataSize, outData);
      break;
    case kMute:
      // Reports the mute the client asked for, not IsMuted(), which reflects the device or the
      // command.
      StorePropertyData<uint32_t>(s.mExplicitMute ? 1u : 0u, ioDataSize, outData);
      break;
    case kDivc:
      StorePropertyData<uint32_t>(0u, ioDataSize, outData);
      break;
    case kVcen:
      StorePropertyData<uint32_t>(s.mVolumeConfirmations, ioDataSize, outData);
      break;
    case kVcsp:
      // Software or an external handler can provide the volume even if the device has none; plain
      // HardwareOnly leaves the answer to the device.
      if (s.mMode != HardwareOnly || !s.mExternalHandler.IsEmpty()) {
        StorePropertyData<uint32_t>(1u, ioDataSize, outData);
      } else {
        deviceOrVolume(kVcsp);
      }
      break;
    case kVls:
      deviceOrVolume(kVls);
      break;
    case kDvsf:
      ReadScalarFactor(inQualifierDataSize, inQualifierData, ioDataSize, outData);
      break;
    case kXvol: case kVasd:
      // These two can be written but hold nothing to read, so the read succeeds with zero bytes.
      ioDataSize = 0;
      break;
    default:
      OX_ASSERT(kArea, false,
                "GetPropertyDataSize() is correct and HasProperty() returned true, but I do not know about it.");
      break;
  }
}

// Answers the factor that takes the current scalar volume to the one matching the decibel value in
// the qualifier. The qualifier must be a double; it is copied with memcpy, which makes no demand
// on its alignment.
void OutputVolumeControl_HAL_Common::ReadScalarFactor(uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t& ioDataSize, void* outData) const {
  const Snapshot s = TakeSnapshot();
  const std::string selector = FourCCToString(kDvsf);
  if (!IsSoftwareMode(s.mMode)) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Info, "Hardware volume mode: Forwarding property (%s) request to device",
                          selector.c_str());
    mDevice->GetPropertyData(DeviceAddress(kDvsf), inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Software volume mode: calculating %s in-house", selector.c_str());
  OX_PRECONDITION(kArea, inQualifierDataSize == sizeof(double) && inQualifierData != nullptr);
  double wanted = 0.0;
  std::memcpy(&wanted, inQualifierData, sizeof(wanted));
  const float wantedScalar = s.mCurve->ConvertDBToScalar(static_cast<float>(wanted));
  double factor = 0.0;
  // Guards the division: at scalar 0 neither outData nor ioDataSize is written.
  if (s.mScalarVolume > 0.0f) {
    // A wanted scalar of 0.25 at a current 0.5 gives 0.5; a wanted 0.8 gives 1.6 and is held to 1,
    // so the factor can lower the volume but not raise it.
    factor = clamp(0.0, static_cast<double>(wantedScalar) / s.mScalarVolume, 1.0);
    std::memcpy(outData, &factor, sizeof(factor));
    ioDataSize = sizeof(factor);
  }
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                        "Calculated scalar factor of %f for requested DB %f and current scalar volume %f requested "
                        "scalar volume %f",
                        factor, wanted, static_cast<double>(s.mScalarVolume), static_cast<double>(wantedScalar));
}

// The checks run in a fixed order, address, then size, then settability, so a short buffer for a
// read-only property is reported as a size error. Volume and mute writes store the value and then
// let SetVolume carry it out.
void OutputVolumeControl_HAL_Common::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData,
                                                     uint32_t inDataSize, const void* inData) {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  if (inDataSize < GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData)) ThrowDataSizeInsufficient();
  if (!IsPropertySettable(inAddress)) ThrowNotSettable();
  switch (inAddress.mSelector) {
    case kVolm: case kVlma: {
      // Out-of-range values are limited, not refused: 1.3 is stored as 1.
      const float volume = clamp(0.0f, ReadPropertyData<float>(inDataSize, inData), 1.0f);
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mState.mScalarVolume = volume;
      }
      // Called after the inner block has released the mutex, because SetVolume locks it again for
      // its snapshot.
      SetVolume();
      break;
    }
    case kMute: {
      const bool muted = ReadPropertyData<uint32_t>(inDataSize, inData) == 1;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mState.mExplicitMute = muted;
      }
      // Mute goes through SetVolume too, so that the mute decision and the software mute level are
      // worked out from the same state.
      SetVolume();
      break;
    }
    case kXvol:
      SetExternalVolumeHandler(ReadExternalVolumeHandler(inDataSize, inData));
      break;
    case kVasd:
      // The command may be null here if it expired after HasProperty accepted the address.
      ApplyDuckingRequest(LockCommand(), inDataSize, inData);
      break;
    case kDvsf:
      // Reached in hardware modes only, since IsPropertySettable refuses kDvsf in software modes.
      mDevice->SetPropertyData(DeviceAddress(kDvsf), inQualifierDataSize, inQualifierData, inDataSize, inData);
      break;
    default:
      OX_ASSERT(kArea, false,
                "GetPropertyDataSize() is correct and IsPropertySettable() and HasProperty() returned true, but I do "
                "not know about it.");
      break;
  }
}

// Swaps the handler first, so that the Configure call below sees the new one and turns the
// software processor off or the software volume on accordingly. Ranges, transfer function, bounds
// and mode are carried over from the stored state.
void OutputVolumeControl_HAL_Common::SetExternalVolumeHandler(const ExternalVolumeHandlerRecord& inHandler) {
  ExternalVolumeHandlerRecord previous;
  std::vector<CorvailValueRange> ranges;
  VolumeConfiguration configuration;
  uint32_t transferFunction = VLVolumeCurve::kLinearCurve;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    previous = mState.mExternalHandler;
    mState.mExternalHandler = inHandler;
    ranges = mState.mCurveRanges;
    transferFunction = mState.mCurve->GetTransferFunction();
    configuration = {mState.mHardwareMinimumDB, mState.mHardwareMaximumDB, mState.mMode, mState.mCommand};
  }
  // Before the first configuration there is no software volume to switch.
  if ((!previous.IsEmpty() || !inHandler.IsEmpty()) && !ranges.empty()) {
    Configure(ranges, transferFunction, &configuration);
  }
  const Snapshot s = TakeSnapshot();
  // A volume is applied again only if one was applied before. Setting a handler calls for it, so
  // that the handler hears the current volume; removing one calls for it outside HardwareOnly,
  // where software takes the attenuation back.
  if (s.mAppliedOnce && (!inHandler.IsEmpty() || (!previous.IsEmpty() && s.mMode != HardwareOnly))) SetVolume();
}

// --- listeners -------------------------------------------------------------------------------
bool OutputVolumeControl_HAL_Common::RelayToDevice(const CorvailPropertyAddress& inTrigger, bool inAdd) {
  if (inAdd) return AddDeviceRelay(inTrigger, &PhysicalDevicePropertyListener, this);
  mDeviceRelays.Remove(mDevice, inTrigger, &PhysicalDevicePropertyListener, this);
  return true;
}

// Registering and unregistering take the same triggers; taking a listener back always answers true.
bool OutputVolumeControl_HAL_Common::Relay(const CorvailPropertyAddress& inAddress,
                                           CorvailObjectPropertyListenerProc inListener, void* inClientData,
                                           bool inAdd) {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  const ClientCallbackInfo info{inAddress, inListener, inClientData};
  // Clients are filed under the address that will fire, which can differ from the one they asked
  // for; info keeps the original address.
  const auto relayClient = [&](const CorvailPropertyAddress& inTrigger) {
    if (inAdd) {
      mRelay->RegisterClientCallback(inTrigger, info);
    } else {
      mRelay->UnregisterClientCallback(inTrigger, info);
    }
  };
  switch (inAddress.mSelector) {
    case kVls:
      // Accepted without registering anything, so no trigger is tied to this property.
      return true;
    case kVcsp: case kDivc: case kMute: {
      const CorvailPropertyAddress trigger = DeviceAddress(inAddress.mSelector);
      relayClient(trigger);
      // If the device lacks the property the client stays in the relay and the answer is true;
      // there is just no device notice to subscribe to.
      return !mDevice->HasProperty(trigger) || RelayToDevice(trigger, inAdd);
    }
    case kVlma:
      // These clients hang on two triggers: kVlma, which SetVolume posts, and, through the
      // fall-through, kVold, which stands for device changes.
      relayClient(DeviceAddress(kVlma));
      [[fallthrough]];
    case kVolm: {
      const CorvailPropertyAddress trigger = DeviceAddress(kVold);
      relayClient(trigger);
      // Without hardware volume no device listener is needed; the triggers posted by SetVolume
      // still reach the client.
      if (!mDeviceHasHardwareVolume) return true;
      if (!RelayToDevice(trigger, inAdd)) return false;
      OX_VOLUME_CONTROL_LOG(kLogLevel_Details,
                            inAdd ? "AddPropertyListener() succeeded. mPhysicalDevice: %p; selector: '%s'; scope: %u; "
                                    "element: %u."
                                  : "RemovePropertyListener() succeeded. mPhysicalDevice: %p; selector: '%s'; scope: "
                                    "%u; element: %u.",
                            static_cast<void*>(mDevice), FourCCToString(kVold).c_str(), mScope, mElement);
      return true;
    }
    default:
      // Also reached by properties that exist but do not offer listeners, such as kRange.
      ThrowUnsupportedAddress();
  }
}

bool OutputVolumeControl_HAL_Common::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                             CorvailObjectPropertyListenerProc inListener,
                                                             void* inClientData) {
  return Relay(inAddress, inListener, inClientData, true);
}

bool OutputVolumeControl_HAL_Common::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                               CorvailObjectPropertyListenerProc inListener,
                                                               void* inClientData) {
  return Relay(inAddress, inListener, inClientData, false);
}

// Runs two passes over the addresses. The first brings the stored volume up to date, the second
// calls the clients, so a client that reads the volume in its callback gets the new value.
CorvailStatus OutputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(Object*, uint32_t inNumberAddresses,
                                                                             const CorvailPropertyAddress* inAddresses,
                                                                             void* inClientData) {
  auto* const This = &DeviceNoticeTarget<OutputVolumeControl_HAL_Common>(inNumberAddresses, inAddresses, inClientData);
  const bool follows = This->FollowsDeviceVolumeChanges();
  const auto isVolumeChange = [This](const CorvailPropertyAddress& inAddress) {
    return inAddress.mScope == This->mScope && inAddress.mElement == This->mElement &&
           (inAddress.mSelector == kVold || inAddress.mSelector == kDivc);
  };
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    if (follows && isVolumeChange(inAddresses[i])) This->HandleDeviceVolumeChange();
  }
  const CorvailObjectID objectID = This->mDevice->GetObjectID();
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    // When device changes are not followed, volume notices are withheld from clients too, since
    // they only echo the software share written to the device.
    if (!follows && isVolumeChange(inAddresses[i])) continue;
    // A listener may go between the test and the call: the relay then refuses the trigger.
    if (!This->mRelay->IsListening(inAddresses[i])) continue;
    // The barrier stands around each trigger, so a throwing client does not keep the later
    // addresses from being relayed.
    ExceptionBarrier([&] { This->mRelay->ExecuteTrigger(inAddresses[i], objectID); }, __FILE__, __LINE__);
  }
  return 0;
}

// Takes over a volume changed at the device. It updates the stored state and the mute but does not
// call SetVolume, which would write back to the device that has just reported.
void OutputVolumeControl_HAL_Common::HandleDeviceVolumeChange() {
  const float hardware = ReadHardwareVolumeDecibels();
  const Snapshot s = TakeSnapshot();
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "CommittedHardwareVolumeDecibels %f dB vs hardwareVolumeDecibels %f dB",
                        static_cast<double>(s.mCommittedHardwareDB), static_cast<double>(hardware));
  // Equal values mean the notice echoes a write by SetVolume, or a change already handled by an
  // earlier address of the same notice.
  if (s.mCommittedHardwareDB == hardware) return;
  float scalar = s.mScalarVolume;
  bool followScalar = false;
  // In a mix the hardware holds just one share of the volume, and with a handler it sits at its
  // upper bound, so the scalar cannot be derived from it.
  if (s.mMode != SoftwareHardwareMix && s.mExternalHandler.IsEmpty()) {
    // With headroom active SetVolume parks the device at the curve's maximum; following that would
    // push the scalar to the top.
    if (s.mCommand != nullptr && s.mCommand->IsApplyHeadroomActive()) {
      OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                            "Tamber ApplyHeadroom is active,  Not performing volume scalar adjustment, delta "
                            "(Commited - Hardware) %f dB",
                            static_cast<double>(s.mCommittedHardwareDB - hardware));
    } else {
      scalar = clamp(0.0f, s.mCurve->ConvertDBToScalar(hardware), 1.0f);
      followScalar = true;
    }
  }
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Device initiated volume change - Previous Hardware Volume: %f dB",
                        static_cast<double>(s.mCommittedHardwareDB));
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (followScalar) mState.mScalarVolume = scalar;
    // Stored even if the scalar was not followed, so the same notice is not handled twice.
    mState.mCommittedHardwareDB = hardware;
  }
  // Uses the device's level in place of the curve volume, so a change made at the device can alter
  // the mute just as SetVolume can.
  const MuteStateModel::Decision decision =
      MuteStateModel::Decide(*s.mCurve, hardware, s.mExplicitMute, *mMuteTarget);
  MuteStateModel::Apply(decision.mNextMuted, s.mExplicitMute, *mMuteTarget);
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note,
                        "Device initiated volume change - Committed Hardware Volume: %f dB, Volume Scalar: %f",
                        static_cast<double>(hardware), static_cast<double>(scalar));
  LogDeviceLines();
  if (s.mMode == HardwareOnly) OX_VOLUME_CONTROL_LOG(kLogLevel_Details, "%s", "    SW Volume: disabled");
}

}  // namespace ox
