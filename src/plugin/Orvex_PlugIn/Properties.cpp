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
// common checks, which some handlers make their own way. A handler is the plug-in's own or one
// of a collaborator the plug-in holds.
struct Orvex_PlugIn::SelectorRow {
  // The bits combine within a row. The get and set size checks are switched off separately: 'vovp'
  // skips the check on get but keeps it on set, while 'dcst' does the opposite.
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

  // The object a handler runs on: the plug-in itself or the collaborator of the handler's class.
  template <typename T>
  struct HandlerClass;
  // Pulls the class out of a member function pointer's type. The primary template has no body, so
  // a handler that is not a member function fails to compile. So does a noexcept one, because
  // noexcept is part of the type and neither specialization names it.
  template <typename C, typename R, typename... A>
  struct HandlerClass<R (C::*)(A...)> {
    using Type = C;
  };
  // Const is part of a member function's type too, so getters need this second form.
  template <typename C, typename R, typename... A>
  struct HandlerClass<R (C::*)(A...) const> {
    using Type = C;
  };
  // A pointer type that serves only as a tag: ClassOf<handler>() is a null pointer whose type
  // picks the overload of Of below, and it is never dereferenced. A handler from a new
  // collaborator class needs its own overload of Of, or its row won't compile.
  template <auto inHandler>
  using ClassOf = typename HandlerClass<decltype(inHandler)>::Type*;
  static const Orvex_PlugIn& Of(const Orvex_PlugIn& inPlugIn, const Orvex_PlugIn*) { return inPlugIn; }
  // Chosen when the plug-in is not const, which is how SetBy passes it. Get, size and presence
  // handlers receive a const plug-in and use the overload above, so a method of the plug-in that
  // changes state can't be put in those columns.
  static Orvex_PlugIn& Of(Orvex_PlugIn& inPlugIn, Orvex_PlugIn*) { return inPlugIn; }
  // Collaborators come back non-const even from a const plug-in, because constness does not pass
  // through the pointer that holds them. For their handlers the compiler therefore doesn't stop a
  // getter from changing the collaborator. The pointer is dereferenced unchecked, so the
  // collaborator must exist before a handler runs.
  static PlugInDiagnostics& Of(const Orvex_PlugIn& inPlugIn, const PlugInDiagnostics*) {
    return *inPlugIn.mDiagnostics;
  }
  static PlugInColistening& Of(const Orvex_PlugIn& inPlugIn, const PlugInColistening*) {
    return *inPlugIn.mColistening;
  }
  static PlugInPublication& Of(const Orvex_PlugIn& inPlugIn, const PlugInPublication*) {
    return *inPlugIn.mPublication;
  }
  static RouteChangeRunner& Of(const Orvex_PlugIn& inPlugIn, const RouteChangeRunner*) {
    return *inPlugIn.mRouteChanges;
  }

  // Each instantiation is an ordinary static function with the handler fixed at compile time, so
  // its address fits the plain function pointer in the row and the table needs no captured state.
  // SizeBy, GetBy and SetBy work the same way.
  template <auto inHandler>
  static bool PresentBy(const Orvex_PlugIn& inPlugIn, const CorvailPropertyAddress& inAddress) {
    // The outer parentheses are required: a call binds tighter than .*, so without them the
    // handler would be called before it is bound to its object.
    return (Of(inPlugIn, ClassOf<inHandler>()).*inHandler)(inAddress);
  }
  template <auto inHandler>
  static uint32_t SizeBy(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest) {
    return (Of(inPlugIn, ClassOf<inHandler>()).*inHandler)(inRequest);
  }
  template <auto inHandler>
  static void GetBy(const Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t& ioDataSize,
                    void* outData) {
    (Of(inPlugIn, ClassOf<inHandler>()).*inHandler)(inRequest, ioDataSize, outData);
  }
  // The only adapter that takes a non-const plug-in, which lets a set handler change its state.
  template <auto inHandler>
  static void SetBy(Orvex_PlugIn& inPlugIn, const PropertyRequest& inRequest, uint32_t inDataSize,
                    const void* inData) {
    (Of(inPlugIn, ClassOf<inHandler>()).*inHandler)(inRequest, inDataSize, inData);
  }

  CorvailPropertySelector mSelector;
  uint32_t mFlags;
  // Asked on each query rather than once, so a selector can appear or vanish as the plug-in's
  // state changes.
  Presence mPresence;
  // Size in bytes, for get and set alike. It is ignored when a size handler is present: 'spct'
  // holds 0 here, and its real size comes from GetRoutedDeviceTypesSize.
  uint32_t mSize;
  SizeHandler mSizeHandler;  // null: mSize
  GetHandler mGet;
  // Null in the rows that are not settable. A row that gains a settable flag needs a handler as
  // well, or the write would go to the base class.
  SetHandler mSet;
};

// Null means the selector belongs to the base class. A returned row stays valid until the process
// exits, so callers may keep the pointer without holding the mutex.
const Orvex_PlugIn::SelectorRow* Orvex_PlugIn::FindSelectorRow(CorvailPropertySelector inSelector) {
  using Row = SelectorRow;
  using corvail::FourCC;
  // Initialised once, and the language makes that safe between threads. This matters because
  // SetPropertyData looks up its row before it takes any lock. The rows are constant afterwards.
  static const Row kRows[] = {
      {FourCC("acrc"), 0, &Row::PresentBy<&PlugInPublication::IsSubPortQueryPresent>, 8, nullptr,
       &Row::GetBy<&PlugInPublication::GetSubPortsForRouteConfiguration>, nullptr},
      {FourCC("ancs"), 0, nullptr, 4, nullptr, &Row::GetBy<&PlugInPublication::GetANCSupported>, nullptr},
      {FourCC("anqp"), 0, nullptr, 8, &Row::SizeBy<&PlugInPublication::GetCategoryQualifiedQuerySize>,
       &Row::GetBy<&PlugInPublication::GetActivePortsForCategory>, nullptr},
      {FourCC("anqr"), 0, nullptr, 8, &Row::SizeBy<&PlugInPublication::GetRequiredDictionaryQuerySize>,
       &Row::GetBy<&PlugInPublication::GetActivePortsForRouteConfiguration>, nullptr},
      {FourCC("anwr"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetActivePortsForRouteConfiguration>,
       nullptr},
      {FourCC("apfc"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetActivePortsForCategory>, nullptr},
      {FourCC("aprc"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetActivePortsForRouteConfiguration>,
       nullptr},
      {FourCC("avrc"), 0, &Row::PresentBy<&PlugInPublication::IsSubPortQueryPresent>, 8, nullptr,
       &Row::GetBy<&PlugInPublication::GetSubPortsForRouteConfiguration>, nullptr},
      {FourCC("bipt"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetPortsForCategory>, nullptr},
      {FourCC("birc"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetPortsForRouteConfiguration>, nullptr},
      {FourCC("brgs"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetBargeInSupported>, nullptr},
      {FourCC("camp"), Row::kSettable | Row::kGetUnsupported, nullptr, 8, nullptr, nullptr,
       &Row::SetBy<&Orvex_PlugIn::SetCameraParameters>},
      {FourCC("cpfc"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetPortsForCategory>, nullptr},
      {FourCC("cprc"), 0, nullptr, 8, nullptr, &Row::GetBy<&PlugInPublication::GetPortsForRouteConfiguration>, nullptr},
      {FourCC("ctpr"), 0, nullptr, 8, &Row::SizeBy<&PlugInPublication::GetCategoryQualifiedQuerySize>,
       &Row::GetBy<&PlugInPublication::GetCategoryInfo>, nullptr},
      {FourCC("dcst"), Row::kSettable | Row::kNoSetSizeCheck, nullptr, 4, nullptr,
       &Row::GetBy<&Orvex_PlugIn::GetAlwaysOne>,
       &Row::SetBy<&PlugInDiagnostics::DumpCurrentState>},
      {FourCC("disr"), 0, nullptr, 4, &Row::SizeBy<&PlugInPublication::GetDisruptivenessQuerySize>,
       &Row::GetBy<&PlugInPublication::GetRouteConfigurationIsDisruptive>, nullptr},
      {FourCC("dsds"), Row::kSettable, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetPortDiscoveryEnabled>,
       &Row::SetBy<&Orvex_PlugIn::SetPortDiscoveryEnabled>},
      {FourCC("inpm"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetCurrentMode>, nullptr},
      {FourCC("iupd"), Row::kSettable | Row::kSetUnlocked | Row::kNoSetSizeCheck, nullptr, 32, nullptr, nullptr,
       &Row::SetBy<&RouteChangeRunner::SetInternalRouteUpdate>},
      {FourCC("lnam"), 0, nullptr, 8, nullptr, &Row::GetBy<&Orvex_PlugIn::GetPlugInName>, nullptr},
      {FourCC("odra"), 0, &Row::PresentBy<&PlugInPublication::IsAdditiveRoutingPresent>, 4, nullptr,
       &Row::GetBy<&PlugInPublication::GetOnDemandOXTRouted>, nullptr},
      {FourCC("odrs"), 0, &Row::PresentBy<&PlugInPublication::IsAdditiveRoutingPresent>, 4, nullptr,
       &Row::GetBy<&PlugInPublication::GetOnDemandOXTSupported>, nullptr},
      // The set-with-reply record; the handlers take the mutex in sections around the route change.
      {FourCC("oxtc"), Row::kSettable | Row::kGetUnsupported | Row::kSetUnlocked, nullptr, 32, nullptr, nullptr,
       &Row::SetBy<&PlugInPublication::SetCreateOXT>},
      {FourCC("oxtd"), Row::kSettable | Row::kGetUnsupported | Row::kSetUnlocked, nullptr, 32, nullptr, nullptr,
       &Row::SetBy<&PlugInPublication::SetDeleteOXT>},
      {FourCC("pomu"), Row::kSettable, nullptr, 4, nullptr, &Row::GetBy<&RouteChangeRunner::GetPolicyMute>,
       &Row::SetBy<&RouteChangeRunner::SetPolicyMute>},
      {FourCC("prsp"), 0, nullptr, 4, nullptr, &Row::GetBy<&PlugInPublication::GetRouteConfigurationSupportsPortType>,
       nullptr},
      {FourCC("prts"), 0, nullptr, 8, nullptr, &Row::GetBy<&Orvex_PlugIn::GetPublishedPortsOfTypes>, nullptr},
      {FourCC("qnbr"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetHasAlwaysOnProcessorDevice>, nullptr},
      {FourCC("rctx"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetCurrentCategory>, nullptr},
      {FourCC("rdcp"), Row::kSettable | Row::kNoSetSizeCheck, nullptr, 4, nullptr,
       &Row::GetBy<&Orvex_PlugIn::GetAlwaysOne>, &Row::SetBy<&Orvex_PlugIn::RefreshStreamCaptureSettings>},
      {FourCC("rtcf"), Row::kSettable | Row::kSetUnlocked | Row::kNoSetSizeCheck, nullptr, 32, nullptr, nullptr,
       &Row::SetBy<&RouteChangeRunner::SetRouteConfiguration>},
      {FourCC("ruip"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetRouteUpdateInProgress>, nullptr},
      {FourCC("rwbu"), Row::kSettable, nullptr, 16, nullptr, &Row::GetBy<&Orvex_PlugIn::GetClientCallback>,
       &Row::SetBy<&Orvex_PlugIn::SetClientCallback>},
      {FourCC("sesi"), Row::kSettable | Row::kGetUnsupported, nullptr, 8, nullptr, nullptr,
       &Row::SetBy<&PlugInDiagnostics::SetSessionInformation>},
      {FourCC("spct"), Row::kNoGetSizeCheck, nullptr, 0, &Row::SizeBy<&Orvex_PlugIn::GetRoutedDeviceTypesSize>,
       &Row::GetBy<&Orvex_PlugIn::GetRoutedDeviceTypes>, nullptr},
      {FourCC("spde"), Row::kSettableWhenPresent, &Row::PresentBy<&Orvex_PlugIn::IsSpeechDetectionPolicyPresent>, 4,
       nullptr, &Row::GetBy<&Orvex_PlugIn::GetSpeechDetectionPolicy>,
       &Row::SetBy<&Orvex_PlugIn::SetSpeechDetectionPolicy>},
      {FourCC("spin"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetHasAlwaysOnProcessorDevice>, nullptr},
      {FourCC("srzl"), Row::kSettable, nullptr, 16, nullptr,
       &Row::GetBy<&PlugInDiagnostics::GetSerializationContext>,
       &Row::SetBy<&PlugInDiagnostics::SetSerializationContext>},
      {FourCC("vovp"), Row::kSettable | Row::kSetUnlocked | Row::kNoGetSizeCheck, nullptr, 8, nullptr,
       &Row::GetBy<&PlugInColistening::GetOverrideToPartnerPort>,
       &Row::SetBy<&PlugInColistening::OverrideToPartnerPort>},
      {FourCC("vpen"), 0, nullptr, 4, nullptr, &Row::GetBy<&Orvex_PlugIn::GetVoiceProcessingEnabled>, nullptr},
      {FourCC("xbem"), Row::kSettable, nullptr, 16, nullptr, &Row::GetBy<&Orvex_PlugIn::GetExternalBeamFormer>,
       &Row::SetBy<&Orvex_PlugIn::SetExternalBeamFormer>},
  };
  // A linear search in which the first match wins, so the order of the rows has no effect, but a
  // second row for the same selector would never be reached.
  for (const Row& row : kRows) {
    if (row.mSelector == inSelector) return &row;
  }
  return nullptr;
}

bool Orvex_PlugIn::IsSelectorPresent(const SelectorRow& inRow, const CorvailPropertyAddress& inAddress) const {
  return inRow.mPresence == nullptr || inRow.mPresence(*this, inAddress);
}

// The size handler wins over the fixed size because some sizes depend on the request: 'anqp' has 8
// in its row, but the reported size is what GetCategoryQualifiedQuerySize returns for the
// qualifier.
uint32_t Orvex_PlugIn::GetSelectorDataSize(const SelectorRow& inRow, const PropertyRequest& inRequest) const {
  return inRow.mSizeHandler != nullptr ? inRow.mSizeHandler(*this, inRequest) : inRow.mSize;
}

// Compares against GetPropertyDataSize, so a client that asks for the size first and passes it
// back unchanged meets the same number. For 'xbem' that is 16. The call takes the mutex again, so
// it works both with the lock held and, for the selectors that set unlocked, without it.
void Orvex_PlugIn::CheckDataSize(const PropertyRequest& inRequest, uint32_t inDataSize) const {
  CheckPropertyDataSizeExact(inRequest.mAddress, inDataSize,
                             GetPropertyDataSize(inRequest.mAddress, inRequest.mQualifierDataSize,
                                                 inRequest.mQualifierData));
}

bool Orvex_PlugIn::HasProperty(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  // A row in the table has the last word: when its presence test fails the property is absent, and
  // the base class is not asked.
  if (const SelectorRow* row = FindSelectorRow(inAddress.mSelector)) return IsSelectorPresent(*row, inAddress);
  return HP_HardwarePlugIn::HasProperty(inAddress);
}

bool Orvex_PlugIn::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  if (row == nullptr) return HP_HardwarePlugIn::IsPropertySettable(inAddress);
  // Tested before the plain flag, because a row such as 'spde' does not carry kSettable: it is
  // settable exactly while its presence test passes.
  if ((row->mFlags & SelectorRow::kSettableWhenPresent) != 0) return IsSelectorPresent(*row, inAddress);
  return (row->mFlags & SelectorRow::kSettable) != 0;
}

uint32_t Orvex_PlugIn::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  // HasProperty locks the same mutex again, as the other operations do when they call each other,
  // so the mutex must be re-entrant. Support is checked before the qualifier, so an absent
  // selector is reported as such even if its qualifier is wrong too.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (const SelectorRow* row = FindSelectorRow(inAddress.mSelector)) {
    // The size handler runs only after the qualifier has been checked, with the mutex still held.
    return GetSelectorDataSize(*row, PropertyRequest{inAddress, inQualifierDataSize, inQualifierData});
  }
  return HP_HardwarePlugIn::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

// Passes the common checks, then takes one of three ways: the row's handler, a logged refusal, or
// the base class.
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
    // The size must match before the handler runs, since handlers such as GetExternalBeamFormer
    // copy a whole record to outData without looking at the size. 'spct' and 'vovp' skip this and
    // receive the caller's size as it came.
    if ((row->mFlags & SelectorRow::kNoGetSizeCheck) == 0) CheckDataSize(request, ioDataSize);
    row->mGet(*this, request, ioDataSize, outData);
    return;
  }
  // Reached by rows without a get handler. 'camp', 'oxtc', 'oxtd' and 'sesi' log and return
  // normally, with the buffer and size untouched; 'iupd' and 'rtcf' lack the flag and go on to the
  // base class.
  if (row != nullptr && (row->mFlags & SelectorRow::kGetUnsupported) != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "GetPropertyData() unsupported for '%s'",
                 FourCCToString(inAddress.mSelector).c_str());
    return;
  }
  HP_HardwarePlugIn::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

// Reads only the constant table, so it can be asked before any lock is taken. Selectors outside
// the table answer false and are set under the mutex.
bool Orvex_PlugIn::SetTakesItsOwnStateMutex(const CorvailPropertyAddress& inAddress) const {
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  return row != nullptr && (row->mFlags & SelectorRow::kSetUnlocked) != 0;
}

void Orvex_PlugIn::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                   const CorvailTimeStamp* inWhen) {
  const SelectorRow* row = FindSelectorRow(inAddress.mSelector);
  // An optional holds the lock so that it can be taken conditionally and still last to the end of
  // the function, including when a check or handler throws.
  std::optional<VLMutex::Locker> locker;
  // A handler that takes the mutex in sections must start without it. With the re-entrant mutex
  // already held here, the end of each section would release only the inner lock, and other
  // threads would stay shut out for the whole operation.
  if (!SetTakesItsOwnStateMutex(inAddress)) locker.emplace(GetGlobalRoutingMutex());
  ThrowUnlessInitialized();
  // For the selectors that set unlocked, each check takes and releases the mutex by itself. State
  // can change between these checks and the handler, so such a handler must not assume that what
  // was checked here still holds.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  if (row != nullptr && row->mSet != nullptr) {
    const PropertyRequest request{inAddress, inQualifierDataSize, inQualifierData};
    // With kNoSetSizeCheck the handler gets whatever size the client sent and must judge it before
    // reading inData. For 'oxtc', 'oxtd' and 'vovp' the check does run, though the mutex is held
    // only while the expected size is worked out.
    if ((row->mFlags & SelectorRow::kNoSetSizeCheck) == 0) CheckDataSize(request, inDataSize);
    row->mSet(*this, request, inDataSize, inData);
    return;
  }
  // Only the base class receives inWhen; the table's handlers have no parameter for it, so a time
  // given with a custom selector has no effect.
  HP_HardwarePlugIn::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

}  // namespace ox
