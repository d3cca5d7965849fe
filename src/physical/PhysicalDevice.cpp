/*
 * Answers questions about a real audio device by walking its streams and the controls its kind
 * registered, on top of the pure operations the kinds supply. A control passes through two steps:
 * AddControlToDeleteList takes an owning reference, then an Assign method files a weak one under
 * direction and port type, which the Get methods hand out. The rate search and the tap lookup read
 * stream state afresh on each call and store nothing in the device. The speaker's answer about its
 * channel property is different: it stays in a function static.
 */
#include "physical/PhysicalDevice.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/Stream_HAL_Common.h"
#include "objects/ObjectDestructionManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/SharedVolumeControls.h"

namespace ox {

namespace {

const CorvailPropertyAddress kSpeakerChannels{corvail::FourCC("SChs"), kCorvailObjectPropertyScopeOutput, 0};

// Outside a plug-in (no destruction manager) nobody else could have destroyed it.
bool IsDestroyedOutsideTheManager() {
  const ObjectDestructionManager* const manager = ObjectDestructionManager::FindInstance();
  // Either kind of destruction running on this thread counts as managed, so both must be absent
  // before the answer is true.
  return manager != nullptr && !manager->IsExecutingOnCurrentThread(ObjectDestructionKind::kObject) &&
         !manager->IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr);
}

bool IsAC3(uint32_t inFormatID) { return inFormatID == corvail::FourCC("ac-3") || inFormatID == corvail::FourCC("cac3"); }
// With the first character in the highest byte, clearing 0x100 turns a third character 'c' (0x63)
// into 'b' (0x62), so 'mtb+' and 'mtc+' both match.
bool IsMTFamily(uint32_t inFormatID) { return (inFormatID & ~0x100u) == corvail::FourCC("mtb+"); }

// Debug lines of the control lookups need the higher of the device and volume thresholds.
bool ControlLinesEnabled() {
  return ChooseLogScope(kLogArea_Device, kLogArea_Volume)->Threshold() >= kLogLevel_Minutiae;
}

}  // namespace

PhysicalDevice::~PhysicalDevice() {
  if (IsDestroyedOutsideTheManager()) {
    OX_ASSERT(kLogArea_Utilities, false,
              "The PhysicalDevice at %p is being destroyed by something other than the Object Destruction Handler",
              static_cast<const void*>(this));
  }
  // Drops the device's owning references while the other members still exist. The control maps
  // hold weak pointers, so a control with no other owner dies here.
  mControlDeleteList.clear();
}

std::string PhysicalDevice::GetDescription() const {
  std::string text = "[ id: " + std::to_string(GetObjectID()) + "; addr: " + ObjectAddressText(this) + "; uid: \"" +
                     CopyUIDText() + "\"; streams: { ";
  const uint32_t inputs = GetNumberStreams(false);
  const uint32_t outputs = GetNumberStreams(true);
  for (uint32_t i = 0; i < inputs; ++i) {
    const Stream_HAL_Common* stream = GetStreamByIndex(false, i);
    text += "i/" + std::to_string(stream->GetStreamID()) + "/" + ObjectAddressText(stream) + ", ";
  }
  for (uint32_t i = 0; i < outputs; ++i) {
    const Stream_HAL_Common* stream = GetStreamByIndex(true, i);
    text += "o/" + std::to_string(stream->GetStreamID()) + "/" + ObjectAddressText(stream);
    if (i + 1 < outputs) text += ", ";
  }
  return text + " } ]";
}

std::string PhysicalDevice::CopyUIDText() const {
  const VLQBString uid = CopyUID();
  // The null test comes first, so a device without a UID gives an empty string and the conversion
  // never sees null.
  return uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
}

std::weak_ptr<MuteControl> PhysicalDevice::GetMuteControl(bool inIsOutput, uint32_t inPortType) const {
  const auto found = mMuteControls.find({inIsOutput, inPortType});
  if (found == mMuteControls.end()) return {};
  if (ControlLinesEnabled()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Returning control %p for %s OrvexPortType '%s'",
           static_cast<const void*>(found->second.lock().get()), inIsOutput ? "output" : "input",
           FourCCToString(inPortType).c_str());
  }
  // Expiry is not checked here, unlike in GetVolumeControl: a control that has died comes back as
  // an expired pointer, so callers must test the result of lock().
  return found->second;
}

std::weak_ptr<VolumeControl> PhysicalDevice::GetVolumeControl(bool inIsOutput, uint32_t inPortType) const {
  const auto found = mVolumeControls.find({inIsOutput, inPortType});
  if (found == mVolumeControls.end()) {
    // Separates the two meanings of a missing key: for an output it breaks an invariant, for an
    // input it is normal and leads to the shared null control.
    OX_INVARIANT(kLogArea_Utilities, !inIsOutput);
    OX_LOG(kLogLevel_Note, kLogArea_Device, "No control present for (%s %s). returning null volumecontrol",
           CopyUIDText().c_str(), FourCCToString(inPortType).c_str());
    return GetSharedNullVolumeControl();
  }
  // The strong reference lasts only for this call. The caller receives the weak pointer and has to
  // lock it again before use.
  const std::shared_ptr<VolumeControl> control = found->second.lock();
  OX_INVARIANT(kLogArea_Utilities, control != nullptr);
  if (ControlLinesEnabled()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Returning control %p for %s OrvexPortType '%s'",
           static_cast<const void*>(control.get()), inIsOutput ? "output" : "input",
           FourCCToString(inPortType).c_str());
  }
  return found->second;
}

bool PhysicalDevice::IsListed(const Object* inControl) const {
  for (const std::shared_ptr<Object>& listed : mControlDeleteList) {
    if (listed.get() == inControl) return true;
  }
  return false;
}

void PhysicalDevice::AddControlToDeleteList(const std::shared_ptr<Object>& inControl) {
  // Identity is the object's address. A second add of the same control is ignored, so the list
  // holds one owning reference per control.
  if (inControl == nullptr || IsListed(inControl.get())) return;
  OX_LOG(kLogLevel_Note, kLogArea_Device, "Adding control %p to delete list", static_cast<const void*>(inControl.get()));
  try {
    mControlDeleteList.push_back(inControl);
  } catch (...) {
    OX_LOG(kLogLevel_Error, kLogArea_Device, "Exception thrown adding control to the delete list. Deleting control.");
    // Rethrown so that the caller learns the control is not owned. An Assign call for it would be
    // refused, because IsListed would not find it.
    throw;
  }
}

void PhysicalDevice::AssignMuteControl(bool inIsOutput, uint32_t inPortType,
                                       const std::shared_ptr<MuteControl>& inControl) {
  // The map keeps only a weak pointer, so the delete list must already own the control. Otherwise
  // the entry would expire as soon as the caller let go of its reference.
  OX_THROW_IF(kLogArea_Utilities, inControl == nullptr || !IsListed(inControl.get()), std::logic_error,
              "muteControl does not exist in mControlDeleteList.");
  mMuteControls.emplace(ControlKey{inIsOutput, inPortType}, inControl);
}

void PhysicalDevice::AssignVolumeControl(bool inIsOutput, uint32_t inPortType,
                                         const std::shared_ptr<VolumeControl>& inControl) {
  OX_THROW_IF(kLogArea_Utilities, inControl == nullptr || !IsListed(inControl.get()), std::logic_error,
              "volumeControl does not exist in mControlDeleteList.");
  mVolumeControls.emplace(ControlKey{inIsOutput, inPortType}, inControl);
}

void PhysicalDevice::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool) {
  OX_PRECONDITION(kLogArea_Utilities, inSubPorts.empty());
}

double PhysicalDevice::FindMatchingSampleRate(double inSampleRate) const {
  bool sawAC3 = false;
  bool sawMT = false;
  for (uint32_t i = 0; i < GetNumberStreams(true); ++i) {
    CorvailStreamBasicDescription format{};
    // A stream that cannot report its current format is passed over; the remaining streams still
    // decide which encoded formats count.
    if (GetStreamByIndex(true, i)->GetCurrentFormat(format) != 0) continue;
    if (IsAC3(format.mFormatID)) {
      sawAC3 = true;
    } else if (IsMTFamily(format.mFormatID)) {
      sawMT = true;
    }
  }
  std::map<double, double> ranges;  // by minimum; the first range of a minimum stays
  for (const bool isOutput : {false, true}) {
    for (uint32_t i = 0; i < GetNumberStreams(isOutput); ++i) {
      StreamFormatList formats;
      if (GetStreamByIndex(isOutput, i)->GetAvailableFormats(formats) != 0) continue;
      for (const CorvailStreamRangedDescription& format : formats) {
        const uint32_t id = format.mFormat.mFormatID;
        // Linear PCM ranges always count. An encoded format's ranges count only if some output
        // stream is currently running in that family, even when the range itself comes from an
        // input stream.
        if (id == kCorvailFormatLinearPCM || (IsAC3(id) && sawAC3) || (IsMTFamily(id) && sawMT)) {
          ranges.emplace(format.mSampleRateRange.mMinimum, format.mSampleRateRange.mMaximum);
        }
      }
    }
  }
  const auto holds = [&ranges](double rate) {
    for (const auto& [minimum, maximum] : ranges) {
      if (minimum <= rate && rate <= maximum) return true;
    }
    return false;
  };
  // With ranges 44100-44100 and 48000-48000, a request for 48000 stays, 24000 doubles to 48000 and
  // 16000 triples to 48000. 11025 fits neither way (22050, 33075) and takes the next minimum,
  // 44100. 96000 has nothing above it and falls back to the largest maximum, 48000.
  double result = 0.0;
  if (holds(inSampleRate)) {
    result = inSampleRate;
  } else if (holds(2.0 * inSampleRate)) {
    result = 2.0 * inSampleRate;
  } else if (holds(3.0 * inSampleRate)) {
    result = 3.0 * inSampleRate;
  } else {
    // The largest float serves as the mark for "no minimum above the request", so a real minimum
    // has to be smaller than it to be chosen.
    double above = static_cast<double>(std::numeric_limits<float>::max());
    for (const auto& range : ranges) {
      if (range.first > inSampleRate && range.first < above) above = range.first;
    }
    if (above < static_cast<double>(std::numeric_limits<float>::max())) {
      result = above;
    } else {
      for (const auto& range : ranges) result = std::max(result, range.second);
    }
  }
  // Without a single usable range each step above comes up empty and the result is still 0.0,
  // which is thrown rather than returned as a rate.
  OX_THROW_IF(kLogArea_Utilities, result == 0.0, std::logic_error, "Did not find a valid matching sample rate");
  return result;
}

Option<uint32_t> PhysicalDevice::GetTapStreamIndex() const {
  const uint32_t inputs = GetNumberStreams(false);
  // Must come before the subtraction below: with no input streams, inputs - 1 would wrap to
  // 4294967295.
  if (inputs == 0) return {};
  const CorvailPropertyAddress taps{corvail::FourCC("taps"), kCorvailObjectPropertyScopeGlobal,
                                    kCorvailObjectPropertyElementMaster};
  const auto [status, value] = GetObjectPropertyUInt32(*GetStreamByIndex(false, inputs - 1), taps, 0, nullptr);
  if (status != 0 || !value.HasValue() || value.Value() == 0) return {};
  return Option<uint32_t>(inputs - 1);
}

bool IsSpeakerPhysicalDevice(const PhysicalDevice* inDevice) {
  OX_PRECONDITION(kLogArea_Utilities, inDevice != nullptr);
  return detail::PortText(inDevice->CopyUID()) == "Speaker";
}

bool DeviceHasSpeakerChannelsProperty(const PhysicalDevice& inDevice) {
  // Only the speaker's answer is kept: another device must not decide it for the speaker.
  if (!IsSpeakerPhysicalDevice(&inDevice)) return inDevice.HasProperty(kSpeakerChannels);
  static std::once_flag sOnce;
  static bool sHasProperty = false;
  // Concurrent first callers wait for one query. If HasProperty throws, the flag stays unset and
  // the next call asks again; a false answer, however, is kept like a true one.
  std::call_once(sOnce, [&] { sHasProperty = inDevice.HasProperty(kSpeakerChannels); });
  return sHasProperty;
}

}  // namespace ox
