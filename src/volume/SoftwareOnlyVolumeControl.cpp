/*
 * Holds a volume and an explicit mute flag, maps the volume through a curve, and hands the result
 * to a software volume command or to an external handler when one is installed. SetPropertyData
 * stores a new value under mMutex and then calls ApplyVolume, which copies the state, decides on
 * mute, sends the volume and mutes last. SetVolumeCurveRangeDB brings in the command, so it has to
 * run before a volume can reach one. The command, the handler and the mute target are called
 * without mMutex held, because the mute path can come back into this object and lock it.
 */
#include "volume/SoftwareOnlyVolumeControl.h"

#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "volume/MuteStateModel.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr int32_t kArea = kLogArea_Utilities;

// The two products whose software-only outputs always use the same curve.
constexpr int32_t kFixedCurveSplitRaw = 429496729;

// mSize is the least a caller must provide; larger buffers pass the common check.
struct Property {
  CorvailPropertySelector mSelector;
  bool mSettable;
  uint32_t mSize;
};

// A listed selector passes HasProperty, except ducking, which also depends on the command. A
// settable row needs its own case in SetPropertyData, or a write to it ends in the assertion
// there.
constexpr Property kProperties[] = {
    {FourCC("volm"), true, 4},
    {FourCC("vlma"), true, 4},
    {kCorvailDevicePropertyMute, true, 4},
    {FourCC("v2db"), false, 4},
    {FourCC("db2v"), false, 4},
    {kCorvailDevicePropertyVolumeRangeDecibels, false, 16},
    {kOrvexDevicePropertyVolumeControlSupported, false, 4},
    {kOrvexDevicePropertyHasKnowableVolumeLevels, false, 4},
    {kOrvexDevicePropertyDeviceInitiatedVolumeChange, false, 4},
    {FourCC("vcen"), false, 4},
    {kOrvexDeviceSetExternalVolumeHandler, true, 16},
    {kOrvexDevicePropertyDucking, true, 8},
};

const Property* FindProperty(CorvailPropertySelector inSelector) {
  for (const Property& property : kProperties) {
    if (property.mSelector == inSelector) return &property;
  }
  return nullptr;
}

}  // namespace

// Without a mute target the control acts as its own and mutes through its command. A target passed
// in is kept as a plain pointer, so it must outlive its use here.
SoftwareOnlyVolumeControl::SoftwareOnlyVolumeControl(CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                                     uint32_t inTransferFunction, SoftwareMuteInterface* inMuteTarget,
                                                     double inMinimumDB, double inMaximumDB)
    : mScope(inScope),
      mElement(inElement),
      mHardwareRange{inMinimumDB, inMaximumDB},
      mMuteTarget(inMuteTarget != nullptr ? inMuteTarget : this),
      mCurve(inTransferFunction, inMinimumDB, inMaximumDB) {}

SoftwareOnlyVolumeControl::~SoftwareOnlyVolumeControl() { ForgetListenerRelays(); }

std::string SoftwareOnlyVolumeControl::GetDescription() const {
  return PlainControlDescription(static_cast<const VolumeControl*>(this));
}

// --- configuration ---------------------------------------------------------------------------
void SoftwareOnlyVolumeControl::SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB,
                                                      uint32_t inTransferFunction,
                                                      const VolumeConfiguration* inConfiguration,
                                                      std::unique_ptr<OwnedObject>&, uint32_t) {
  // Equal ends pass; a reversed range such as 0 to -60 throws before any state has changed.
  OX_THROW_IF(kArea, inDesiredVolumeCurveRangeDB.mMaximum < inDesiredVolumeCurveRangeDB.mMinimum,
              std::invalid_argument, "Argument desiredVolumeCurveRangeDB's mMaximum (%f) < mMinimum (%f)",
              inDesiredVolumeCurveRangeDB.mMaximum, inDesiredVolumeCurveRangeDB.mMinimum);
  ApplyRange(inDesiredVolumeCurveRangeDB, inTransferFunction,
             inConfiguration != nullptr ? inConfiguration->mSoftwareVolumeCommand : std::weak_ptr<VolumeCommand>());
  std::lock_guard<std::mutex> lock(mMutex);
  // Until a volume is applied on the new range, a change of external handler does not send one by
  // itself.
  mAppliedSinceRangeSet = false;
}

// Serves both a new range and a change of handler: it binds the command, switches its processor
// and rebuilds the curve.
void SoftwareOnlyVolumeControl::ApplyRange(const CorvailValueRange& inRange, uint32_t inTransferFunction,
                                           const std::weak_ptr<VolumeCommand>& inCommand) {
  bool hasHandler = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mCommand = inCommand;
    // The command may be a new one that has not seen the last value, so the next ApplyVolume must
    // send even an unchanged number.
    mValueApplied = false;
    hasHandler = !mExternalHandler.IsEmpty();
  }
  if (const std::shared_ptr<VolumeCommand> command = inCommand.lock()) {
    command->EnableSoftwareVolumeProcessor(!hasHandler);
  } else {
    OX_ASSERT(kArea, false,
              "Serious Logic error: requested software only volume, but given software volume command is NULL");
  }
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  std::lock_guard<std::mutex> lock(mMutex);
  // Here the caller's range and transfer function are ignored. The split lies at one fifth of the
  // raw scale (2147483647 / 5), so the lowest fifth covers -60 to -30 dB and the other four fifths
  // cover -30 to 0 dB.
  if (product == 2 || product == 3) {
    mCurve = VLVolumeCurve();
    mCurve.AddRange(0, kFixedCurveSplitRaw, -60.0f, -30.0f);
    mCurve.AddRange(kFixedCurveSplitRaw, 2147483647, -30.0f, 0.0f);
  } else {
    SetSingleRange(mCurve, inTransferFunction, inRange.mMinimum, inRange.mMaximum);
  }
}

void SoftwareOnlyVolumeControl::Reconfigure(const std::vector<CorvailValueRange>&, const VolumeConfiguration*,
                                            std::unique_ptr<OwnedObject>&, uint32_t) {
  OX_THROW(kArea, std::runtime_error, "Not implemented for Software only volume control");
}

// --- applying a volume -----------------------------------------------------------------------
void SoftwareOnlyVolumeControl::ApplyVolume() {
  // The rest works on copies taken under one lock. When the mute target is this object, its mute
  // methods lock mMutex themselves, and locking a std::mutex twice on one thread is undefined
  // behaviour.
  VLVolumeCurve curve;
  float volume = 0.0f;
  bool explicitMute = false;
  ExternalVolumeHandlerRecord handler;
  std::shared_ptr<VolumeCommand> command;
  float lastValue = 0.0f;
  bool valueApplied = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    curve = mCurve;
    volume = mVolume;
    explicitMute = mExplicitMute;
    handler = mExternalHandler;
    // The shared pointer keeps the command alive until this method returns, even if its owner lets
    // go meanwhile.
    command = mCommand.lock();
    lastValue = mLastAppliedValue;
    valueApplied = mValueApplied;
  }
  const float decibels = curve.ConvertScalarToDB(volume);
  // On a curve from -60 to 0 dB, a volume that maps to -60 calls for mute without a request, while
  // one that maps to -30 does so only with it.
  const MuteStateModel::Decision decision = MuteStateModel::Decide(curve, decibels, explicitMute, *mMuteTarget);
  if (!handler.IsEmpty()) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Setting Volume = %f dB, External Volume Handler: Yes",
                          static_cast<double>(decibels));
    // The handler gets the stored 0 to 1 volume, not decibels. The last applied value stays as it
    // was, since the command received nothing.
    CallExternalVolumeHandler(handler, volume);
  } else if (command == nullptr) {
    OX_ASSERT(kArea, false, "software volume is required but we have a NULL software volume command");
  } else {
    const bool scalar = command->GetVolumeUnitType() == kVolumeUnitTypeScalar;
    // A command that counts in scalars gets the decibels converted back on the same curve, not the
    // stored volume itself.
    const float value = scalar ? curve.ConvertDBToScalar(decibels) : decibels;
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    SW Volume: %f %s", static_cast<double>(value),
                          scalar ? "scalar" : "dB");
    // Sending -20 dB twice calls SetVolume once, unless ApplyRange ran in between. The flag is
    // needed beside the value, because a first volume could equal whatever mLastAppliedValue
    // holds.
    if (value != lastValue || !valueApplied) {
      command->SetVolume(value);
      std::lock_guard<std::mutex> lock(mMutex);
      mLastAppliedValue = value;
      mValueApplied = true;
    }
  }
  // Placed after the whole branch, so mute follows the decision even when an external handler
  // takes the volume.
  MuteStateModel::Apply(decision.mNextMuted, explicitMute, *mMuteTarget);
  std::lock_guard<std::mutex> lock(mMutex);
  mAppliedSinceRangeSet = true;
}

// --- mute ------------------------------------------------------------------------------------
void SoftwareOnlyVolumeControl::EnableSoftwareMute() { SetCommandMute(true); }

void SoftwareOnlyVolumeControl::DisableSoftwareMute() { SetCommandMute(false); }

// Holds mMutex only while it turns the weak pointer into a shared one; the caller then uses the
// command unlocked, or gets null if it has gone.
std::shared_ptr<VolumeCommand> SoftwareOnlyVolumeControl::LockCommand() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCommand.lock();
}

void SoftwareOnlyVolumeControl::SetCommandMute(bool inMuted) {
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "%s software mute", inMuted ? "Enabling" : "Disabling");
  const std::shared_ptr<VolumeCommand> command = LockCommand();
  // Without a command the request is dropped, not queued; the next ApplyVolume decides on mute
  // afresh.
  if (command == nullptr) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Warning, "%s", "Software command expired");
    return;
  }
  // The command's flag runs the other way round: muting sends false. IsMuted negates GetMute to
  // match, so the two must change together.
  command->SetMute(!inMuted);
}

// Asks the command, not mExplicitMute, so it also reports a mute caused by the volume level. With
// no command the answer is false.
bool SoftwareOnlyVolumeControl::IsMuted() const {
  const std::shared_ptr<VolumeCommand> command = LockCommand();
  if (command == nullptr) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Warning, "%s", "Software command expired");
    return false;
  }
  return !command->GetMute();
}

// --- properties ------------------------------------------------------------------------------
bool SoftwareOnlyVolumeControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (FindProperty(inAddress.mSelector) == nullptr) return false;
  // Ducking is present only while the command lives and supports it, so the answer for this
  // selector can change over time.
  if (inAddress.mSelector != kOrvexDevicePropertyDucking) return true;
  const std::shared_ptr<VolumeCommand> command = LockCommand();
  return command != nullptr && command->SupportsDucking();
}

bool SoftwareOnlyVolumeControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // The lookup cannot give null here, because HasProperty is false for a selector outside the
  // table.
  return FindProperty(inAddress.mSelector)->mSettable;
}

uint32_t SoftwareOnlyVolumeControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                        const void*) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  return FindProperty(inAddress.mSelector)->mSize;
}

void SoftwareOnlyVolumeControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t& ioDataSize,
                                                void* outData) const {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // A minimum, so 8 bytes pass for a 4-byte volume; the decibel range is checked again below for
  // exactly 16.
  if (ioDataSize < GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData)) ThrowDataSizeInsufficient();
  VLVolumeCurve curve;
  float volume = 0.0f;
  bool explicitMute = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Copied together, so the answer reflects one moment and the curve is used without the lock.
    curve = mCurve;
    volume = mVolume;
    explicitMute = mExplicitMute;
  }
  switch (inAddress.mSelector) {
    case FourCC("volm"): case FourCC("vlma"):
      StorePropertyData<float>(volume, ioDataSize, outData);
      break;
    case kCorvailDevicePropertyMute:
      // Reports the explicit request alone: a volume at the bottom of the curve can mute the
      // output while this still reads 0.
      StorePropertyData<uint32_t>(explicitMute ? 1u : 0u, ioDataSize, outData);
      break;
    case FourCC("v2db"):
    case FourCC("db2v"):
      // The helper receives no other input value, so the number to convert has to arrive in
      // outData.
      ConvertOnCurve(curve, inAddress.mSelector, ioDataSize, outData);
      break;
    case kCorvailDevicePropertyVolumeRangeDecibels:
      CheckPropertyDataSizeExact(inAddress, ioDataSize, 16);
      StorePropertyData<CorvailValueRange>({curve.GetMinimumDB(), curve.GetMaximumDB()}, ioDataSize, outData);
      break;
    case kOrvexDevicePropertyVolumeControlSupported: case kOrvexDevicePropertyHasKnowableVolumeLevels:
      StorePropertyData<uint32_t>(1u, ioDataSize, outData);
      break;
    case kOrvexDevicePropertyDeviceInitiatedVolumeChange: case FourCC("vcen"):
      StorePropertyData<uint32_t>(0u, ioDataSize, outData);
      break;
    default:  // 'xvol' and 'vasd' are write-only
      // A read of these does not throw; it reports 0 bytes and leaves outData untouched.
      ioDataSize = 0;
      break;
  }
}

void SoftwareOnlyVolumeControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t inDataSize,
                                                const void* inData) {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // Checked before settability, so a short write to a read-only property fails for its size.
  if (inDataSize < GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData)) ThrowDataSizeInsufficient();
  if (!IsPropertySettable(inAddress)) ThrowNotSettable();
  switch (inAddress.mSelector) {
    case FourCC("volm"): case FourCC("vlma"): {
      // A value outside 0 to 1 moves to the nearer end: 1.5 is stored as 1.
      const float volume = clamp(0.0f, ReadPropertyData<float>(inDataSize, inData), 1.0f);
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mVolume = volume;
      }
      // Must stay outside the block above, because ApplyVolume takes mMutex itself.
      ApplyVolume();
      break;
    }
    case kCorvailDevicePropertyMute: {
      // Only 1 requests mute; 0, 2 or any other number clears the request.
      const bool muted = ReadPropertyData<uint32_t>(inDataSize, inData) == 1;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mExplicitMute = muted;
      }
      ApplyVolume();
      break;
    }
    case kOrvexDevicePropertyDucking:
      ApplyDuckingRequest(LockCommand(), inDataSize, inData);
      break;
    case kOrvexDeviceSetExternalVolumeHandler: {
      const ExternalVolumeHandlerRecord handler = ReadExternalVolumeHandler(inDataSize, inData);
      ExternalVolumeHandlerRecord previous;
      CorvailValueRange range{0.0, 0.0};
      uint32_t transferFunction = VLVolumeCurve::kLinearCurve;
      std::weak_ptr<VolumeCommand> command;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        previous = mExternalHandler;
        mExternalHandler = handler;
        // The curve's present ends and transfer function go back into ApplyRange, which rebuilds
        // the curve from them while it switches the processor.
        range = {mCurve.GetMinimumDB(), mCurve.GetMaximumDB()};
        transferFunction = mCurve.GetTransferFunction();
        command = mCommand;
      }
      // Switches the command's processor off while a handler takes the volume, and on again.
      ApplyRange(range, transferFunction, command);
      bool applied = false;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        applied = mAppliedSinceRangeSet;
      }
      // Sends the current volume to its new receiver when a handler arrives, is replaced or is
      // removed. Testing previous covers removal, where the new record is empty and the command
      // has to take over again.
      if (applied && (!handler.IsEmpty() || !previous.IsEmpty())) ApplyVolume();
      break;
    }
    default:
      OX_ASSERT(kArea, false,
                "GetPropertyDataSize() is correct and IsPropertySettable() and HasProperty() returned true, but I do "
                "not know about it.");
      break;
  }
}

// --- listeners -------------------------------------------------------------------------------
bool SoftwareOnlyVolumeControl::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                        CorvailObjectPropertyListenerProc, void*) {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // The listener is not kept; the call only checks that the address is known.
  return true;
}

bool SoftwareOnlyVolumeControl::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                          CorvailObjectPropertyListenerProc, void*) {
  if (!HasProperty(inAddress)) ThrowUnsupportedAddress();
  // True for a known address even if no listener was ever registered on it.
  return true;
}

}  // namespace ox
