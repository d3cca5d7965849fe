// The plug-in object's five property operations: the lock, the common checks in their fixed
// order, and one table of the custom selectors with the handler of each. A selector outside the
// table is the base's.
#include <optional>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

// One custom selector. Presence: null is always present. A row without a get handler either
// logs the get as unsupported or leaves it to the base; the size check is step 7 of the
// common checks, which some handlers make their own way. A handler is the plug-in's own (Own*)
// or one of a collaborator the plug-in holds (Via*).
struct Orvex_PlugIn::SelectorRow {
  enum Flags : uint32_t {
    kSettable = 1u << 0,
    kSettableWhenPresent = 1u << 1,
    kGetUnsupported = 1u << 2,
    kNoGetSizeCheck = 1u << 3,
    kNoSetSizeCheck = 1u << 4,
    // 'rtcf', 'iupd', 'vovp', 'oxtc' and 'oxtd' run unlocked at entry and take the mutex in sections.
    kSetUnlocked = 1u << 5,
  };
  using Presence = bool (*)(const Orvex_PlugIn& inPlugIn, const CorvailPropertyAddress& inAddress);
  using SizeHandler = uint32_t (*)(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest);
  using GetHandler = void (*)(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t& ioDataSize,
                              void* outData);
  using SetHandler = void (*)(Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t inDataSize,
                              const void* inData);

  template <auto inHandler>
  static bool OwnPresence(const Orvex_PlugIn& inPlugIn, const CorvailPropertyAddress& inAddress) {
    return (inPlugIn.*inHandler)(inAddress);
  }
  template <auto inHandler>
  static uint32_t OwnSize(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest) {
    return (inPlugIn.*inHandler)(inRequest);
  }
  template <auto inHandler>
  static void OwnGet(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t& ioDataSize,
                     void* outData) {
    (inPlugIn.*inHandler)(inRequest, ioDataSize, outData);
  }
  template <auto inHandler>
  static void OwnSet(Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t inDataSize,
                     const void* inData) {
    (inPlugIn.*inHandler)(inRequest, inDataSize, inData);
  }
  template <auto inCollaborator, auto inHandler>
  static bool ViaPresence(const Orvex_PlugIn& inPlugIn, const CorvailPropertyAddress& inAddress) {
    return ((*(inPlugIn.*inCollaborator)).*inHandler)(inAddress);
  }
  template <auto inCollaborator, auto inHandler>
  static uint32_t ViaSize(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest) {
    return ((*(inPlugIn.*inCollaborator)).*inHandler)(inRequest);
  }
  template <auto inCollaborator, auto inHandler>
  static void ViaGet(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t& ioDataSize,
                     void* outData) {
    ((*(inPlugIn.*inCollaborator)).*inHandler)(inRequest, ioDataSize, outData);
  }
  template <auto inCollaborator, auto inHandler>
  static void ViaSet(Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t inDataSize,
                     const void* inData) {
    ((*(inPlugIn.*inCollaborator)).*inHandler)(inRequest, inDataSize, inData);
  }

  CorvailPropertySelector mSelector;
  uint32_t mFlags;
  Presence mPresence;
  uint32_t mSize;
  SizeHandler mSizeHandler;  // null: mSize
  GetHandler mGet;
  SetHandler mSet;
};

const Orvex_PlugIn::SelectorRow* Orvex_PlugIn::FindSelectorRow(CorvailPropertySelector inSelector) {
  using Row = SelectorRow;
  using corvail::FourCC;
  static const Row kRows[] = {
      {FourCC("acrc"), 0, &Row::OwnPresence<&Orvex_PlugIn::IsSubPortQueryPresent>, 8, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetSubPortsForRouteConfiguration>, nullptr},
      {FourCC("ancs"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetANCSupported>, nullptr},
      {FourCC("anqp"), 0, nullptr, 8, &Row::OwnSize<&Orvex_PlugIn::GetCategoryQualifiedQuerySize>,
       &Row::OwnGet<&Orvex_PlugIn::GetActivePortsForCategory>, nullptr},
      {FourCC("anqr"), 0, nullptr, 8, &Row::OwnSize<&Orvex_PlugIn::GetRequiredDictionaryQuerySize>,
       &Row::OwnGet<&Orvex_PlugIn::GetActivePortsForRouteConfiguration>, nullptr},
      {FourCC("anwr"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetActivePortsForRouteConfiguration>,
       nullptr},
      {FourCC("apfc"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetActivePortsForCategory>, nullptr},
      {FourCC("aprc"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetActivePortsForRouteConfiguration>,
       nullptr},
      {FourCC("avrc"), 0, &Row::OwnPresence<&Orvex_PlugIn::IsSubPortQueryPresent>, 8, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetSubPortsForRouteConfiguration>, nullptr},
      {FourCC("bipt"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPortsForCategory>, nullptr},
      {FourCC("birc"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPortsForRouteConfiguration>, nullptr},
      {FourCC("brgs"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetBargeInSupported>, nullptr},
      {FourCC("camp"), Row::kSettable | Row::kGetUnsupported, nullptr, 8, nullptr, nullptr,
       &Row::OwnSet<&Orvex_PlugIn::SetCameraParameters>},
      {FourCC("cpfc"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPortsForCategory>, nullptr},
      {FourCC("cprc"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPortsForRouteConfiguration>, nullptr},
      {FourCC("ctpr"), 0, nullptr, 8, &Row::OwnSize<&Orvex_PlugIn::GetCategoryQualifiedQuerySize>,
       &Row::OwnGet<&Orvex_PlugIn::GetCategoryInfo>, nullptr},
      {FourCC("dcst"), Row::kSettable | Row::kNoSetSizeCheck, nullptr, 4, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetAlwaysOne>,
       &Row::ViaSet<&Orvex_PlugIn::mDiagnostics, &PlugInDiagnostics::DumpCurrentState>},
      {FourCC("disr"), 0, nullptr, 4, &Row::OwnSize<&Orvex_PlugIn::GetDisruptivenessQuerySize>,
       &Row::OwnGet<&Orvex_PlugIn::GetRouteConfigurationIsDisruptive>, nullptr},
      {FourCC("dsds"), Row::kSettable, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPortDiscoveryEnabled>,
       &Row::OwnSet<&Orvex_PlugIn::SetPortDiscoveryEnabled>},
      {FourCC("inpm"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetCurrentMode>, nullptr},
      {FourCC("iupd"), Row::kSettable | Row::kSetUnlocked | Row::kNoSetSizeCheck, nullptr, 32, nullptr, nullptr,
       &Row::OwnSet<&Orvex_PlugIn::SetInternalRouteUpdate>},
      {FourCC("lnam"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPlugInName>, nullptr},
      {FourCC("odra"), 0, &Row::OwnPresence<&Orvex_PlugIn::IsAdditiveRoutingPresent>, 4, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetOnDemandOXTRouted>, nullptr},
      {FourCC("odrs"), 0, &Row::OwnPresence<&Orvex_PlugIn::IsAdditiveRoutingPresent>, 4, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetOnDemandOXTSupported>, nullptr},
      // The set-with-reply record; the handlers take the mutex in sections around the route change.
      {FourCC("oxtc"), Row::kSettable | Row::kGetUnsupported | Row::kSetUnlocked, nullptr, 32, nullptr, nullptr,
       &Row::OwnSet<&Orvex_PlugIn::SetCreateOXT>},
      {FourCC("oxtd"), Row::kSettable | Row::kGetUnsupported | Row::kSetUnlocked, nullptr, 32, nullptr, nullptr,
       &Row::OwnSet<&Orvex_PlugIn::SetDeleteOXT>},
      {FourCC("pomu"), Row::kSettable, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPolicyMute>,
       &Row::OwnSet<&Orvex_PlugIn::SetPolicyMute>},
      {FourCC("prsp"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetRouteConfigurationSupportsPortType>,
       nullptr},
      {FourCC("prts"), 0, nullptr, 8, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetPublishedPortsOfTypes>, nullptr},
      {FourCC("qnbr"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetHasAlwaysOnProcessorDevice>, nullptr},
      {FourCC("rctx"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetCurrentCategory>, nullptr},
      {FourCC("rdcp"), Row::kSettable | Row::kNoSetSizeCheck, nullptr, 4, nullptr,
       &Row::OwnGet<&Orvex_PlugIn::GetAlwaysOne>, &Row::OwnSet<&Orvex_PlugIn::RefreshStreamCaptureSettings>},
      {FourCC("rtcf"), Row::kSettable | Row::kSetUnlocked | Row::kNoSetSizeCheck, nullptr, 32, nullptr, nullptr,
       &Row::OwnSet<&Orvex_PlugIn::SetRouteConfiguration>},
      {FourCC("ruip"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetRouteUpdateInProgress>, nullptr},
      {FourCC("rwbu"), Row::kSettable, nullptr, 16, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetClientCallback>,
       &Row::OwnSet<&Orvex_PlugIn::SetClientCallback>},
      {FourCC("sesi"), Row::kSettable | Row::kGetUnsupported, nullptr, 8, nullptr, nullptr,
       &Row::ViaSet<&Orvex_PlugIn::mDiagnostics, &PlugInDiagnostics::SetSessionInformation>},
      {FourCC("spct"), Row::kNoGetSizeCheck, nullptr, 0, &Row::OwnSize<&Orvex_PlugIn::GetRoutedDeviceTypesSize>,
       &Row::OwnGet<&Orvex_PlugIn::GetRoutedDeviceTypes>, nullptr},
      {FourCC("spde"), Row::kSettableWhenPresent, &Row::OwnPresence<&Orvex_PlugIn::IsSpeechDetectionPolicyPresent>, 4,
       nullptr, &Row::OwnGet<&Orvex_PlugIn::GetSpeechDetectionPolicy>,
       &Row::OwnSet<&Orvex_PlugIn::SetSpeechDetectionPolicy>},
      {FourCC("spin"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetHasAlwaysOnProcessorDevice>, nullptr},
      {FourCC("srzl"), Row::kSettable, nullptr, 16, nullptr,
       &Row::ViaGet<&Orvex_PlugIn::mDiagnostics, &PlugInDiagnostics::GetSerializationContext>,
       &Row::ViaSet<&Orvex_PlugIn::mDiagnostics, &PlugInDiagnostics::SetSerializationContext>},
      {FourCC("vovp"), Row::kSettable | Row::kSetUnlocked | Row::kNoGetSizeCheck, nullptr, 8, nullptr,
       &Row::ViaGet<&Orvex_PlugIn::mColistening, &PlugInColistening::GetOverrideToPartnerPort>,
       &Row::ViaSet<&Orvex_PlugIn::mColistening, &PlugInColistening::OverrideToPartnerPort>},
      {FourCC("vpen"), 0, nullptr, 4, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetVoiceProcessingEnabled>, nullptr},
      {FourCC("xbem"), Row::kSettable, nullptr, 16, nullptr, &Row::OwnGet<&Orvex_PlugIn::GetExternalBeamFormer>,
       &Row::OwnSet<&Orvex_PlugIn::SetExternalBeamFormer>},
  };
  for (const Row& row : kRows) {
    if (row.mSelector == inSelector) return &row;
  }
  return nullptr;
}

bool Orvex_PlugIn::IsSelectorPresent(const SelectorRow& inRow, const CorvailPropertyAddress& inAddress) const {
  return inRow.mPresence == nullptr || inRow.mPresence(*this, inAddress);
}

uint32_t Orvex_PlugIn::GetSelectorDataSize(const SelectorRow& inRow, const PropertyRequest& inRequest) const {
  return inRow.mSizeHandler != nullptr ? inRow.mSizeHandler(*this, inRequest) : inRow.mSize;
}

void Orvex_PlugIn::CheckDataSize(const PropertyRequest& inRequest, uint32_t inDataSize) const {
  CheckPropertyDataSizeExact(inRequest.mAddress, inDataSize,
                             GetPropertyDataSize(inRequest.mAddress, inRequest.mQualifierDataSize,
                                                 inRequest.mQualifierData));
}

bool Orvex_PlugIn::HasProperty(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  if (const SelectorRow* row = FindSelectorRow(inAddress.mSelector)) return IsSelectorPresent(*row, inAddress);
  return HP_HardwarePlugIn::HasProperty(inAddress);
}

bool Orvex_PlugIn::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  if (row == nullptr) return HP_HardwarePlugIn::IsPropertySettable(inAddress);
  if ((row->mFlags & SelectorRow::kSettableWhenPresent) != 0) return IsSelectorPresent(*row, inAddress);
  return (row->mFlags & SelectorRow::kSettable) != 0;
}

uint32_t Orvex_PlugIn::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (const SelectorRow* row = FindSelectorRow(inAddress.mSelector)) {
    return GetSelectorDataSize(*row, PropertyRequest{inAddress, inQualifierDataSize, inQualifierData});
  }
  return HP_HardwarePlugIn::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Orvex_PlugIn::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  if (row != nullptr && row->mGet != nullptr) {
    const PropertyRequest request{inAddress, inQualifierDataSize, inQualifierData};
    if ((row->mFlags & SelectorRow::kNoGetSizeCheck) == 0) CheckDataSize(request, ioDataSize);
    row->mGet(*this, request, ioDataSize, outData);
    return;
  }
  if (row != nullptr && (row->mFlags & SelectorRow::kGetUnsupported) != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "GetPropertyData() unsupported for '%s'",
                 FourCCToString(inAddress.mSelector).c_str());
    return;
  }
  HP_HardwarePlugIn::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

bool Orvex_PlugIn::SetTakesItsOwnStateMutex(const CorvailPropertyAddress& inAddress) const {
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  return row != nullptr && (row->mFlags & SelectorRow::kSetUnlocked) != 0;
}

void Orvex_PlugIn::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                   const CorvailTimeStamp* inWhen) {
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  std::optional<VLMutex::Locker> locker;
  if (!SetTakesItsOwnStateMutex(inAddress)) locker.emplace(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  if (row != nullptr && row->mSet != nullptr) {
    const PropertyRequest request{inAddress, inQualifierDataSize, inQualifierData};
    if ((row->mFlags & SelectorRow::kNoSetSizeCheck) == 0) CheckDataSize(request, inDataSize);
    row->mSet(*this, request, inDataSize, inData);
    return;
  }
  HP_HardwarePlugIn::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

}  // namespace ox
