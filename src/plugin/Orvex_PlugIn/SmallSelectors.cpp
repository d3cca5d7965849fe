// The plug-in object's small selectors: state reports, presence answers, its name, published
// ports of given types, routed device types, port discovery, the stream-capture refresh, camera
// parameters, the client callback and the state dump. Host request threads, under the Global
// Routing Mutex taken by the property operation.
#include <cstring>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/RouteActivationDescription.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "routing/engine/RoutingManager.h"
#include "tellix/TX.h"
#include "utilities/PropertyChecks.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// Answers small property requests on the plug-in object, mostly by copying one value or reference
// from member state into the caller's buffer. The setters copy the caller's bytes into a local
// first, check them where a check is needed, and only then store them or pass them on. The two
// lookup helpers search mVirtualDevices by identity, and the camera path uses them to choose its
// target device. Port and device-type lists come from mPortManager and mRoutingManager at the time
// of the request, so an answer holds only for that moment.
constexpr const char* kPlugInName = "quarnell.audio.Corvail.Orvex";

// Bits of the flag criteria word: field 2 is the port's input flag, field 6 its visibility.
constexpr uint32_t kInputCriterionShift = 2 * 2;
// Each criterion takes two bits, so field 6 starts at bit 12 and its mask is 3u << 12, or 0x3000;
// field 2 starts at bit 4 with mask 0x30.
constexpr uint32_t kVisibleCriterionShift = 2 * 6;

}  // namespace

// Null entries are skipped and the first match wins. The result is the very pointer held in
// mVirtualDevices, or null when no entry has the identity.
Orvex_Device* Orvex_PlugIn::FindVirtualDevice(const DeviceIdentity& inIdentity) const {
  for (Orvex_Device* device : mVirtualDevices) {
    if (device != nullptr && device->GetIdentity() == inIdentity) return device;
  }
  return nullptr;
}

// Zero stands for "no such device", so callers must test for it before using the ID.
CorvailObjectID Orvex_PlugIn::FindVirtualDeviceObjectID(const DeviceIdentity& inIdentity) const {
  const Orvex_Device* device = FindVirtualDevice(inIdentity);
  return device != nullptr ? device->GetObjectID() : 0;
}

void Orvex_PlugIn::GetCurrentCategory(const PropertyRequest&, uint32_t&, void* outData) const {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_RoutingManager, "Returning current category: '%s'",
          FourCCToString(mCurrentCategoryAndMode.mCategory).c_str());
  WriteUInt32(outData, mCurrentCategoryAndMode.mCategory);
}

void Orvex_PlugIn::GetCurrentMode(const PropertyRequest&, uint32_t&, void* outData) const {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_RoutingManager, "Returning current mode: '%s'",
          FourCCToString(mCurrentCategoryAndMode.mMode).c_str());
  WriteUInt32(outData, mCurrentCategoryAndMode.mMode);
}

void Orvex_PlugIn::GetVoiceProcessingEnabled(const PropertyRequest&, uint32_t&, void* outData) const {
  WriteUInt32(outData, mVoiceProcessingHandler->mEnabled ? 1 : 0);
}

// Reports 1 as long as mRouteUpdateMap holds at least one entry.
void Orvex_PlugIn::GetRouteUpdateInProgress(const PropertyRequest&, uint32_t&, void* outData) const {
  WriteUInt32(outData, mRouteUpdateMap.empty() ? 0 : 1);
}

void Orvex_PlugIn::GetBargeInSupported(const PropertyRequest&, uint32_t&, void* outData) const {
  WriteUInt32(outData, TXGetBoolAnswer("DeviceSupportsNembraBargeIn") ? 1 : 0);
}

void Orvex_PlugIn::GetPlugInName(const PropertyRequest&, uint32_t&, void* outData) const {
  // The caller owns the reference.
  const QBStringRef name = QBStringCreateWithCString(nullptr, kPlugInName, kQBStringEncodingUTF8);
  // Copies the reference itself, not the characters. Nothing here releases it, which is how the
  // reference from the create call passes to the caller.
  std::memcpy(outData, &name, sizeof(name));
}

void Orvex_PlugIn::GetAlwaysOne(const PropertyRequest&, uint32_t&, void* outData) const { WriteUInt32(outData, 1); }

// The written data is ignored; the write itself is the trigger.
void Orvex_PlugIn::RefreshStreamCaptureSettings(const PropertyRequest&, uint32_t, const void*) {
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "updating stream capture settings");
  for (Orvex_Device* device : mVirtualDevices) {
    // A null entry breaks a precondition here, whereas FindVirtualDevice passes over it.
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    device->SetStreamCaptureFlags();
  }
}

void Orvex_PlugIn::GetClientCallback(const PropertyRequest&, uint32_t&, void* outData) const {
  // Two 64-bit words, handle first, so the caller's buffer must hold 16 bytes.
  const uint64_t block[2] = {mClientCallbackHandle, mClientCallbackArgument};
  std::memcpy(outData, block, sizeof(block));
}

void Orvex_PlugIn::SetClientCallback(const PropertyRequest& inRequest, uint32_t, const void* inData) {
  Orvex_PlugInClientCallbackBlock block;
  std::memcpy(&block, inData, sizeof(block));
  // Only a callback the host issued is ever called; the words are never taken for an address.
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, block.mCallback != 0 && !CorvailClientCallbackIsValid(block.mCallback),
                     kCorvailHardwareIllegalOperationError, "%s: the client callback handle is not one the host issued",
                     PropertyAddressToString(inRequest.mAddress).c_str());
  // Both members change only after the check has passed, so a refused handle leaves the earlier
  // pair in place. A zero handle is not checked and is stored like a valid one.
  mClientCallbackHandle = block.mCallback;
  mClientCallbackArgument = block.mArgument;
}

void Orvex_PlugIn::SetCameraParameters(const PropertyRequest&, uint32_t, const void* inData) {
  QBTypeRef value = nullptr;
  std::memcpy(&value, inData, sizeof(value));
  // The bytes are the client's: read through only when they name a dictionary alive here.
  OX_THROW_IF(kLogArea_Utilities, value != nullptr && !IsLiveObjectOfType(value, QBDictionaryGetTypeID()),
              std::runtime_error, "Could not construct");
  // Holds a reference for the length of the call. This must follow the type check, because
  // retaining already touches the object. A null value also passes the check and goes on to
  // ApplyCameraParameters.
  const TL::QB::ObjectRef parameters(value, TL::QB::kRetain);
  ApplyCameraParameters(static_cast<QBDictionaryRef>(value));
}

void Orvex_PlugIn::ApplyCameraParameters(QBDictionaryRef inParameters) {
  const uint32_t mode = mCurrentCategoryAndMode.mMode;
  // Outside the play-and-record category, or in a mode other than the two below, the parameters
  // are dropped without an error to the caller.
  if (!IsPlayAndRecordCategory(mCurrentCategoryAndMode.mCategory)) return;
  if (mode != FourCC("spre") && mode != FourCC("mcam")) return;
  // The 'vdfi' device is preferred and 'vdef' is only the fallback; at most one of them receives
  // the parameters.
  Orvex_Device* device = FindVirtualDevice({FourCC("vdfi"), 0});
  if (device == nullptr) device = FindVirtualDevice({FourCC("vdef"), 0});
  if (device == nullptr) return;
  device->ApplyCameraParameters(inParameters, mode);
}

void Orvex_PlugIn::GetPublishedPortsOfTypes(const PropertyRequest& inRequest, uint32_t&, void* outData) const {
  PortFilter filter;
  // Integer division drops an incomplete last entry: a 10-byte qualifier gives two types and its
  // last 2 bytes are ignored.
  const uint32_t count = inRequest.mQualifierDataSize / sizeof(uint32_t);
  filter.mPortTypes.resize(count);
  // With no types there is nothing to copy, and the qualifier pointer is left untouched.
  if (count != 0) std::memcpy(filter.mPortTypes.data(), inRequest.mQualifierData, count * sizeof(uint32_t));
  filter.mCriteria &= ~(3u << kVisibleCriterionShift);  // client visible required
  const uint32_t scope = inRequest.mAddress.mScope;
  // For 'inpt' field 2 becomes 0, for 'outp' it becomes 1 (0x10). Any other scope leaves the field
  // as PortFilter set it up, so the scope does not narrow the search.
  if (scope == FourCC("inpt") || scope == FourCC("outp")) {
    filter.mCriteria &= ~(3u << kInputCriterionShift);
    if (scope == FourCC("outp")) filter.mCriteria |= 1u << kInputCriterionShift;
  }
  const std::vector<uint32_t> objectIDs = mPortManager->CopyPortObjectsMatching(filter);
  TL::QB::ArrayRef array = TL::QB::MakeUInt32Array(objectIDs);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_RoutingManager,
          "Returning connected ports for scope '%s' and OrvexPortTypes %s: %s", FourCCToString(scope).c_str(),
          FourCCListToString(filter.mPortTypes).c_str(), QBObjectToString(array.get()).c_str());
  // Gives up ownership so the array outlives this method and its reference goes to the caller. The
  // log line above still needs array.get(), so the release has to come after it.
  const QBTypeRef answer = array.release();
  std::memcpy(outData, &answer, sizeof(answer));
}

// Four bytes per routed type, so three types give 12.
uint32_t Orvex_PlugIn::GetRoutedDeviceTypesSize(const PropertyRequest&) const {
  return static_cast<uint32_t>(mRoutingManager->GetRoutedDeviceTypes().size() * sizeof(uint32_t));
}

void Orvex_PlugIn::GetRoutedDeviceTypes(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const {
  // The required size is worked out again now, since the routed types may have changed after the
  // caller asked for the size.
  CheckPropertyDataSizeMinimum(inRequest.mAddress, ioDataSize,
                               GetPropertyDataSize(inRequest.mAddress, inRequest.mQualifierDataSize,
                                                   inRequest.mQualifierData));
  const std::vector<uint32_t> types = mRoutingManager->GetRoutedDeviceTypes();
  // Guards the copy below against the list actually fetched: a 10-byte buffer has room for two
  // types, so three would throw.
  OX_THROW_IF(kLogArea_Utilities, types.size() > ioDataSize / sizeof(uint32_t), std::logic_error,
              "provided list exceeds the size of the provided array.");
  // Reached with a zero size only when the list is empty; even then the caller has to offer a
  // buffer.
  OX_THROW_IF(kLogArea_Utilities, ioDataSize == 0, std::logic_error, "ioDataSize is 0.");
  if (!types.empty()) std::memcpy(outData, types.data(), types.size() * sizeof(uint32_t));
  // Tells the caller how many bytes were filled, which can be fewer than offered: one type in a
  // 12-byte buffer sets this to 4.
  ioDataSize = static_cast<uint32_t>(types.size() * sizeof(uint32_t));
}

}  // namespace ox
