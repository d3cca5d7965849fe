// What Orvex_Device pushes into the route device's streams and DSP outside its property
// answers: stream-format changes, camera parameters, the sound auto-configuration strips and
// the personal-media bypass. Host request threads, the route-changing thread and the thread
// that delivers the route device's changes; the format changes take the state mutex and the IO
// monitor themselves, the rest relies on its caller. Never on an IO thread.
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "device/ConfigurationChangeScope.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Stream.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"
#include "objects/ObjectPublicationChanges.h"
#include "product/HardwareModelName.h"
#include "product/ProductIdentification.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SaldorInterface.h"
#include "services/SystemFiles.h"
#include "streams/VirtualStream.h"
#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/TuningRoot.h"

namespace ox {

namespace {

using namespace device_files;
// Passed as the target of each DSP property and parameter call below, so camera, strip and bypass
// settings all address the same graph.
constexpr uint32_t kDSPGraph = FC("dspg");

// Feeds the error lines of HandleSoundAutoConfigChange. A null device or a device without a UID
// gives an empty string, so a log call needs no check of its own.
std::string UIDOf(const AggregateDevice* inDevice) {
  if (inDevice == nullptr) return std::string();
  const TL::QB::StringRef uid(inDevice->CopyDeviceUID());
  return uid.get() != nullptr ? QBStringToStdString(uid.get()) : std::string();
}

// Null for a null dictionary, a missing key or any failure.
QBTypeRef CopyDictionaryValueForKey(QBDictionaryRef inDictionary, const char* inKey) {
  if (inDictionary == nullptr) return nullptr;
  try {
    const TL::QB::StringRef key = TL::QB::make_StringRef(inKey);
    const void* value = QBDictionaryGetValue(inDictionary, key.get());
    // The dictionary only lends its value. The retain gives the caller a reference of its own,
    // which the ObjectRef in ApplyCameraParameters takes over and which outlives the dictionary if
    // need be.
    return value != nullptr ? QBRetain(value) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

std::string TuningFolderName() {
  // A non-zero AcousticID answer decides at once; the run-time default is asked only when the
  // answer is 0 or missing, since 0 is also the fallback passed here. If neither holds, the folder
  // is named after the hardware model.
  if (TXGetSInt64Answer("AcousticID", 0) != 0 || RunTimeDefaults::GetAcousticIDFolder()) return GetAcousticIDString();
  return GetHardwareModelName();
}

// A criterion's value matches the state's value itself or, given as an array, one element.
bool CriterionMatches(QBTypeRef inWanted, QBTypeRef inActual) {
  // A key that the state lacks fails its criterion, and returning here keeps null out of the
  // QBEqual calls below.
  if (inActual == nullptr) return false;
  if (QBGetTypeID(inWanted) != QBArrayGetTypeID()) return QBEqual(inWanted, inActual);
  const auto array = static_cast<QBArrayRef>(inWanted);
  // One equal element is enough, so an array reads as "any of these". An empty array matches
  // nothing.
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    if (QBEqual(QBArrayGetValueAtIndex(array, i), inActual)) return true;
  }
  return false;
}

// Every key of the criteria must match, while an array value offers alternatives for its key. With
// {A: [1, 2], B: 3}, a state of A = 2, B = 3 matches and A = 2, B = 4 does not. Keys that only the
// state has are ignored, and empty criteria match any state.
bool CriteriaMatch(QBDictionaryRef inCriteria, QBDictionaryRef inState) {
  const QBIndex count = QBDictionaryGetCount(inCriteria);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  if (count != 0) QBDictionaryGetKeysAndValues(inCriteria, keys.data(), values.data());
  for (QBIndex i = 0; i < count; ++i) {
    if (!CriterionMatches(values[i], QBDictionaryGetValue(inState, keys[i]))) return false;
  }
  return true;
}

// The strip's file: a plain name inside the strips folder, "mrstrip" unless it names its kind.
std::string StripPath(const std::string& inFolder, const std::string& inName) {
  // The name is a key of the strips dictionary and gets joined to a folder path, so "a/b" and
  // "../a" are refused. The test looks for ".." anywhere, which also rules out "a..b". The
  // exception ends the whole pass in HandleSoundAutoConfigChange, before a strip has been sent.
  if (inName.empty() || inName.find('/') != std::string::npos || inName.find("..") != std::string::npos) {
    throw std::runtime_error("SoundAutoConfig strip name is not a plain file name: " + inName);
  }
  const size_t dot = inName.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : inName.substr(dot + 1);
  // Only the two known extensions count. "front" becomes "front.mrstrip", "front.propstrip" stays
  // as it is, and "front.v2" becomes "front.v2.mrstrip" because "v2" is taken as part of the name.
  const bool named = extension == "mrstrip" || extension == "propstrip";
  return inFolder + "/" + inName + (named ? "" : ".mrstrip");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void Orvex_Device::HandleSoundAutoConfigChange() {
  // Works in two passes: first it picks and loads the strips whose criteria fit the current state,
  // then it sends them to the route device. The caller must keep mDevice from changing meanwhile;
  // the property cache does so by holding the state mutex around this call.
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  if (product != 2 && product != 3 && product != 5) return;
  if (mDevice == nullptr) return;
  try {
    const CorvailObjectID self = GetObjectID();
    const CorvailPropertyAddress address{FC("saci"), kCorvailObjectPropertyScopeGlobal, 0};
    QBDictionaryRef info = nullptr;
    uint32_t size = sizeof(info);
    if (!CorvailObjectHasProperty(self, &address) ||
        CorvailObjectGetPropertyData(self, &address, 0, nullptr, &size, &info) != 0 || info == nullptr) {
      OX_LOG(kLogLevel_Error, kArea, "Couldn't find SoundAutoConfigInfo property on device %s", UIDOf(mDevice.get()).c_str());
      return;
    }
    // Takes ownership of the returned dictionary, so that a throw further down releases it too.
    const TL::QB::DictionaryRef held(info);
    // The route mode and device type are added to a copy, which lets criteria test them beside the
    // reported keys without altering the dictionary that came from the property.
    const TL::QB::ObjectRef state(QBDictionaryCreateMutableCopy(kQBAllocatorDefault, 0, info));
    auto* mutableState = static_cast<QBMutableDictionaryRef>(const_cast<void*>(state.get()));
    const TL::QB::StringRef modeKey = TL::QB::make_StringRef("OrvexPlugInMode");
    const TL::QB::StringRef mode = TL::QB::make_StringRef(FourCCToString(mDevice->GetRouteRecord().mMode).c_str());
    const TL::QB::StringRef typeKey = TL::QB::make_StringRef("OrvexDeviceType");
    const TL::QB::StringRef type = TL::QB::make_StringRef(FourCCToString(mIdentity.mDeviceType).c_str());
    QBDictionarySetValue(mutableState, modeKey.get(), mode.get());
    QBDictionarySetValue(mutableState, typeKey.get(), type.get());

    const std::string folder = std::string(kTuningRootPath) + "/" + TuningFolderName() + "/OXT";
    const TL::QB::DictionaryRef strips = SoundAutoConfigUtilities::DictionaryWithContentsOfPath(folder + "/SoundAutoConfigStrips.plist");
    const QBIndex count = QBDictionaryGetCount(strips.get());
    std::vector<const void*> names(static_cast<size_t>(count));
    std::vector<const void*> criteria(static_cast<size_t>(count));
    if (count != 0) QBDictionaryGetKeysAndValues(strips.get(), names.data(), criteria.data());
    // Sending waits until the loop is done, so a malformed key, criteria entry or strip name
    // throws before the DSP has been touched.
    std::vector<TL::QB::DictionaryRef> loaded;
    for (QBIndex i = 0; i < count; ++i) {
      // The static casts below check nothing, so the types read from the property list are
      // verified first.
      OX_THROW_IF(kArea, QBGetTypeID(names[i]) != QBStringGetTypeID(), std::runtime_error,
                  "SoundAutoConfig strips dictionary key is not a string");
      OX_THROW_IF(kArea, QBGetTypeID(criteria[i]) != QBDictionaryGetTypeID(), std::runtime_error,
                  "SoundAutoConfig strips dictionary value is not a dictionary");
      if (!CriteriaMatch(static_cast<QBDictionaryRef>(criteria[i]), mutableState)) continue;
      const std::string name = QBStringToStdString(static_cast<QBStringRef>(names[i]));
      OX_LOG(kLogLevel_Note, kArea, "SoundAutoConfig triggered loading of MR strip: %s for OXT %s\n", name.c_str(),
             FourCCToString(mIdentity.mDeviceType).c_str());
      loaded.push_back(SoundAutoConfigUtilities::DictionaryWithContentsOfPath(StripPath(folder, name)));
    }
    // Without a match the second loop has nothing to do, and the DSP keeps the strips it already
    // has.
    if (loaded.empty()) OX_LOG(kLogLevel_Warning, kArea, "no strips found for SoundAutoConfig state change");
    const TL::QB::StringRef boxes = TL::QB::make_StringRef("Boxes");
    for (const TL::QB::DictionaryRef& strip : loaded) {
      // A strip that did not load ends the loop through the catch below, and the strips after it
      // are not sent.
      OX_THROW_IF(kArea, strip.get() == nullptr, std::runtime_error, "Could not construct");
      QBDictionaryRef reference = strip.get();
      // The content decides which property receives the strip, not the file extension: a
      // dictionary with a "Boxes" key goes to 'prsp', one without it to 'ausp'.
      const uint32_t property = QBDictionaryContainsKey(reference, boxes.get()) ? FC("prsp") : FC("ausp");
      // The property's data is the dictionary reference itself, hence the address and size of a
      // pointer. The entry in loaded keeps the dictionary alive during the call.
      mDevice->SetDSPProperty(kDSPGraph, property, &reference, sizeof(reference), true, 0);
    }
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kArea, "SoundAutoConfig MR strip error '%s' on device %s", e.what(),
           UIDOf(mDevice.get()).c_str());
  }
}

// Switching on loads a preset, sets 'hlpm' to 1 and then lifts the bypass; switching off only sets
// the bypass. Nothing happens without a route device, with mRouteFlag set, or when the DSP graph
// has no 'byhl' property.
void Orvex_Device::HandleTamberEnableStateChange(uint32_t inEnabled, uint32_t inCategory, uint32_t inMode) {
  if (mRouteFlag || mDevice == nullptr || !mDevice->HasDSPProperty(kDSPGraph, FC("byhl"), 0, true)) return;
  if (inEnabled != 0) {
    // The speech preset needs both the category and the mode to fit; either one alone gets the
    // other preset.
    const bool speech = inCategory == FC("cpar") && inMode == FC("hacc");
    const TL::QB::ObjectRef preset = SaldorInterface::CopyPersonalMediaPreset(speech);
    // Returning here leaves the bypass as it was, so the processing is not switched on without a
    // preset.
    if (!preset) {
      OX_LOG(kLogLevel_Error, kLogArea_OrvexPlugIn, "HandleTamberEnableStateChange: Preset Configuration is not available");
      return;
    }
    QBTypeRef reference = preset.get();
    // The preset and 'hlpm' go in before the bypass is lifted below, so both are set by the time
    // the processing takes part.
    mDevice->SetDSPProperty(kDSPGraph, FC("_tmb"), &reference, sizeof(reference), true, 0);
    mDevice->SetDSPParameter(kDSPGraph, FC("hlpm"), 0, 1.0f);
  }
  // The property is the inverse of the argument: any non-zero inEnabled gives 0, and 0 gives 1.
  const uint32_t bypass = inEnabled == 0 ? 1 : 0;
  mDevice->SetDSPProperty(kDSPGraph, FC("byhl"), &bypass, sizeof(bypass), true, 0);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Tamber Bypass state change %u", bypass);
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::ApplyCameraParameters(QBDictionaryRef inParameters, uint32_t inMode) {
  OX_PRECONDITION(kArea, inParameters != nullptr);
  OX_PRECONDITION(kArea, mDevice != nullptr);
  // The mode picks which keys are read: 'spre' takes direction and field of view, 'mcam' takes the
  // microphone mask, and any other mode is ignored without a log line.
  if (inMode == FC("spre")) {
    // Both parameters must exist before either is set, so a chain that knows only one of them is
    // left alone.
    if (!mDevice->HasDSPParameter(kDSPGraph, FC("cdir"), 0) || !mDevice->HasDSPParameter(kDSPGraph, FC("cfov"), 0)) {
      OX_LOG(kLogLevel_Error, kArea, "Camera parameters [%s %s] not supported by DSP chain", "cdir", "cfov");
      return;
    }
    const TL::QB::ObjectRef direction(CopyDictionaryValueForKey(inParameters, "camera dir"));
    // Direction and field of view are independent: a missing or unusable entry leaves its DSP
    // parameter at the present value and does not stop the other.
    if (const boost::optional<uint32_t> value = TL::QB::NumberToOptionalUInt32(direction.get())) {
      OX_LOG(kLogLevel_Note, kLogArea_AggregateDevice, "Setting camera direction %d on DSP", static_cast<int>(*value));
      mDevice->SetDSPParameter(kDSPGraph, FC("cdir"), 0, static_cast<float>(*value));
    }
    const TL::QB::ObjectRef fieldOfView(CopyDictionaryValueForKey(inParameters, "camera fov"));
    if (const boost::optional<float> value = TL::QB::NumberToOptionalFloat32(fieldOfView.get())) {
      OX_LOG(kLogLevel_Note, kLogArea_AggregateDevice, "Setting camera fov %f on DSP", static_cast<double>(*value));
      mDevice->SetDSPParameter(kDSPGraph, FC("cfov"), 0, *value);
    }
    return;
  }
  if (inMode != FC("mcam")) return;
  // As above, it is all three or none, checked before the mask is even read.
  if (!mDevice->IsDSPPropertySettable(kDSPGraph, FC("mfnt"), 0) || !mDevice->IsDSPPropertySettable(kDSPGraph, FC("mbck"), 0) ||
      !mDevice->IsDSPPropertySettable(kDSPGraph, FC("momn"), 0)) {
    OX_LOG(kLogLevel_Error, kArea, "Camera properties [%s %s %s] not supported by DSP chain", "mfnt", "mbck", "momn");
    return;
  }
  const TL::QB::ObjectRef mics(CopyDictionaryValueForKey(inParameters, "camera mics"));
  const boost::optional<uint32_t> value = TL::QB::NumberToOptionalUInt32(mics.get());
  if (!value) {
    OX_LOG(kLogLevel_Error, kArea, "No value set for kOrvexDeviceCameraMicsKey");
    return;
  }
  // Zero has none of the bits tested below and would set nothing, so it is reported as an error.
  if (*value == 0) {
    OX_LOG(kLogLevel_Error, kArea, "Invalid value %u for kOrvexDeviceCameraMicsKey", *value);
    return;
  }
  const uint32_t one = 1;
  // The value is a bit mask. 5 is binary 101 and sets 'mfnt' and 'momn'; 2 sets only 'mbck'.
  // Higher bits are ignored, and a clear bit leaves its property untouched.
  const struct {
    uint32_t bit;
    uint32_t property;
  } microphones[] = {{0x4, FC("mfnt")}, {0x2, FC("mbck")}, {0x1, FC("momn")}};
  for (const auto& microphone : microphones) {
    if ((*value & microphone.bit) != 0) mDevice->SetDSPProperty(kDSPGraph, microphone.property, &one, sizeof(one), true, 0);
  }
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::HandleStreamFormatPreferenceChange() {
  // The state mutex is taken first and the IO monitor second, by the ConfigurationChangeScope.
  // Entering with the monitor already held would reverse that order.
  OX_PRECONDITION(kArea, !mIOMonitor.IsHeldByCurrentThread());
  OX_LOG(kLogLevel_Details, kArea, "Stream preference state change begun.");
  VLMutex* stateMutex = GetObjectStateMutex();
  if (stateMutex == nullptr) {
    OX_LOG(kLogLevel_Error, kArea, "Invalid state mutex (OXT = %p), returning...", static_cast<void*>(this));
    return;
  }
  VLMutex::Locker locker(*stateMutex);
  // Leaves before the scope exists, so a device without streams goes through no configuration
  // change.
  if (GetStreams(false).empty()) return;
  ConfigurationChangeScope scope(*this);
  OX_INVARIANT(kArea, mIOMonitor.IsHeldByCurrentThread());
  ChangedPropertyList changes;
  for (HP_Stream* stream : GetStreams(false)) {
    OX_LOG(kLogLevel_Details, kArea, "Refreshing output stream %p for stream format preference change.",
           static_cast<void*>(stream));
    auto* oxStream = dynamic_cast<Orvex_Stream*>(stream);
    const bool hasUnderlying = oxStream != nullptr && oxStream->GetUnderlyingStream() != nullptr;
    OX_ASSERT(kArea, hasUnderlying, "underlying stream is NULL");
    if (!hasUnderlying) continue;
    // The preference changes which client formats the stream offers.
    oxStream->RefreshAvailableFormats(changes);
  }
  // Changes already queued join the list, so one Send below delivers both.
  if (mPropertyManager != nullptr) mPropertyManager->MoveQueuedNotifications(changes);
  // Listeners may call back into the device, so both locks are released for the Send. Being
  // declared last, the unlocker is destroyed first, and the locks are held again when the scope
  // and the locker unwind.
  IOMonitorAndStateMutexUnlocker unlocker(mIOMonitor, *stateMutex);
  changes.Send();
}

void Orvex_Device::SetHardwareStreamFormat(const CorvailStreamBasicDescription& inFormat, VirtualStream& inStream) {
  VLMutex* stateMutex = GetObjectStateMutex();
  // Here the caller must own the state mutex already, unlike in
  // HandleStreamFormatPreferenceChange, which takes it itself.
  OX_PRECONDITION(kArea, stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread());
  OX_PRECONDITION(kArea, !mIOMonitor.IsHeldByCurrentThread());
  ChangedPropertyList changes;
  ConfigurationChangeScope scope(*this);
  OX_INVARIANT(kArea, mIOMonitor.IsHeldByCurrentThread());
  CorvailStatus theResult = 0;
  // Turns a VLException into a status, so that the check below raises it with a message of its
  // own. Other exceptions pass straight through.
  try {
    inStream.SetPropertyData({FC("sfmt"), kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, sizeof(inFormat), &inFormat);
  } catch (const VLException& e) {
    theResult = e.GetStatus();
  }
  OX_THROW_IF_ERROR(kArea, theResult, "error setting the format on the hardware stream");
  // Runs only after the hardware stream took the format: the device's own streams are brought in
  // line with the route device first, then the buffer size is refreshed. On an error neither is
  // touched.
  UpdateStreamsFromRouteDevice(changes);
  RefreshIOBufferFrameSize();
  if (mPropertyManager != nullptr) mPropertyManager->MoveQueuedNotifications(changes);
  // The locks are released only for the Send, and the caller finds the state mutex owned again on
  // return.
  IOMonitorAndStateMutexUnlocker unlocker(mIOMonitor, *stateMutex);
  changes.Send();
}

}  // namespace ox
