#include "hal/Object.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "hal/StatusOfCall.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLGuard.h"

namespace ox {

namespace {

constexpr uint32_t kMaximumRelayReferences = 0x7FFFFFFFu;

// A relayed callback that runs with the relay mutex released; the object's destructor waits
// for those of other threads.
struct RelayCallInFlight {
  const Object* mObject;
  VLThreadID mThread;
};

// The process-wide relay bookkeeping; made when the library loads, never destroyed.
struct RelayBook {
  std::vector<ListenerRelay> mRelayList;  // creation order
  VLGuard mRelayListMutex{"ObjectListenerRelayMutex"};
  uint32_t mNextRelayToken = 1;
  std::vector<RelayCallInFlight> mCallsInFlight;
};

RelayBook& Relays() {
  static RelayBook* const book = new RelayBook();
  return *book;
}

[[maybe_unused]] const bool sRelaysMadeAtLoad = (Relays(), true);

void* TokenToClientData(uint32_t inToken) { return reinterpret_cast<void*>(static_cast<uintptr_t>(inToken)); }

bool SameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

std::string AddressText(const CorvailPropertyAddress& inAddress) { return PropertyAddressToString(inAddress); }

}  // namespace

// ---------------------------------------------------------------------------------------------
Object::~Object() { ForgetListenerRelays(); }

bool Object::RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) {
  return false;
}

bool Object::UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) {
  return false;
}

void Object::ForgetListenerRelays() noexcept {
  RelayBook& book = Relays();
  VLMutex::Locker locker(book.mRelayListMutex);
  auto& list = book.mRelayList;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const ListenerRelay& r) { return r.mObject == this; }),
             list.end());
  // A callback of this object running on this very thread (it destroys its own object) is not
  // waited for: it would never end.
  const VLThreadID self = VLCurrentThread();
  auto runsElsewhere = [&] {
    return std::any_of(book.mCallsInFlight.begin(), book.mCallsInFlight.end(), [&](const RelayCallInFlight& call) {
      return call.mObject == this && !VLSameThread(call.mThread, self);
    });
  };
  while (runsElsewhere()) book.mRelayListMutex.Wait();
}

ListenerRelay* Object::FindListenerRelay(const Object* inObject, CorvailPropertySelector inSelector,
                                         CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                         ObjectRelayedListenerProc inCallback, const void* inClientData) {
  for (ListenerRelay& relay : Relays().mRelayList) {
    if (relay.mObject == inObject && relay.mAddress.mSelector == inSelector && relay.mAddress.mScope == inScope &&
        relay.mAddress.mElement == inElement && relay.mCallback == inCallback && relay.mClientData == inClientData) {
      return &relay;
    }
  }
  return nullptr;
}

CorvailStatus Object::AddListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                       ObjectRelayedListenerProc inCallback, void* inClientData) {
  RelayBook& book = Relays();
  uint32_t token = 0;
  bool atLimit = false;
  {
    VLMutex::Locker locker(book.mRelayListMutex);
    ListenerRelay* found = FindListenerRelay(inObject, inAddress.mSelector, inAddress.mScope, inAddress.mElement,
                                             inCallback, inClientData);
    if (found != nullptr) {
      // Counted under the mutex: a concurrent release must see either count, never a torn one.
      if (found->mReferenceCount < kMaximumRelayReferences) {
        ++found->mReferenceCount;
        return 0;
      }
      atLimit = true;
    } else {
      token = book.mNextRelayToken;
      book.mNextRelayToken = detail::NextRelayToken(token);
      book.mRelayList.push_back({token, 1, inObject, inAddress, inCallback, inClientData});
    }
  }
  if (atLimit) {
    OX_LOG_ERROR(kLogArea_Object, "Error adding ListenerRelay for property \"%s\"", AddressText(inAddress).c_str());
    return kCorvailHardwareUnspecifiedError;
  }

  // A hook that throws must not leave a record behind that later requests would only count up.
  auto dropNewRecord = [&] {
    uint32_t ignored = 0;
    ReleaseListenerRelay(inObject, inAddress, inCallback, inClientData, ignored);
  };
  bool registered = false;
  {
    ScopeFailGuard<decltype(dropNewRecord)> rollback(dropNewRecord);
    registered = inObject->RegisterRelayedListener(inAddress, &Object::ListenerRelayProc, TokenToClientData(token));
  }
  if (registered) return 0;
  OX_LOG_ERROR(kLogArea_Object, "Error registering relayed listener for property \"%s\"",
               AddressText(inAddress).c_str());
  dropNewRecord();
  return kCorvailHardwareUnspecifiedError;
}

CorvailStatus Object::RemoveListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                          ObjectRelayedListenerProc inCallback, void* inClientData) {
  uint32_t token = 0;
  const int32_t remaining = ReleaseListenerRelay(inObject, inAddress, inCallback, inClientData, token);
  if (remaining < 0) {
    OX_LOG_DETAILS(kLogArea_Object,
                   "Could not find listener relay for property \"%s\", or its ref count was already zero.",
                   AddressText(inAddress).c_str());
    return kCorvailHardwareUnspecifiedError;
  }
  if (remaining > 0) return 0;
  return inObject->UnregisterRelayedListener(inAddress, &Object::ListenerRelayProc, TokenToClientData(token))
             ? 0
             : kCorvailHardwareUnspecifiedError;
}

int32_t Object::ReleaseListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                     ObjectRelayedListenerProc inCallback, void* inClientData, uint32_t& outToken) {
  RelayBook& book = Relays();
  VLMutex::Locker locker(book.mRelayListMutex);
  ListenerRelay* found = FindListenerRelay(inObject, inAddress.mSelector, inAddress.mScope, inAddress.mElement,
                                           inCallback, inClientData);
  if (found == nullptr || found->mReferenceCount == 0) return -1;
  const uint32_t remaining = --found->mReferenceCount;
  outToken = found->mToken;
  if (remaining == 0) book.mRelayList.erase(book.mRelayList.begin() + (found - book.mRelayList.data()));
  return static_cast<int32_t>(remaining);
}

CorvailStatus Object::ListenerRelayProc(CorvailObjectID, uint32_t inNumberAddresses,
                                        const CorvailPropertyAddress inAddresses[], void* inClientData) {
  RelayBook& book = Relays();
  OX_ASSERT(kLogArea_Utilities, !book.mRelayListMutex.IsOwnedByCurrentThread(),
            "sRelayListMutex already held be current thread.");
  VLMutex::Locker locker(book.mRelayListMutex);

  // Tokens are 32 bits wide; other client data matches no record.
  const uintptr_t data = reinterpret_cast<uintptr_t>(inClientData);
  if (data > 0xFFFFFFFFu) return 0;
  const auto token = static_cast<uint32_t>(data);
  auto found = std::find_if(book.mRelayList.begin(), book.mRelayList.end(),
                            [token](const ListenerRelay& r) { return r.mToken == token; });
  if (found == book.mRelayList.end() || found->mCallback == nullptr) return 0;

  Object* const object = found->mObject;
  const ObjectRelayedListenerProc callback = found->mCallback;
  void* const clientData = found->mClientData;
  // Registered before the mutex goes, so the object's destructor cannot finish meanwhile.
  const VLThreadID self = VLCurrentThread();
  book.mCallsInFlight.push_back({object, self});
  {
    Unlocker unlocker(book.mRelayListMutex);
    try {
      callback(object, inNumberAddresses, inAddresses, clientData);
    } catch (const VLException& e) {
      OX_LOG_ERROR(kLogArea_Object, "VLException thrown from property listener: %d.", e.GetStatus());
    } catch (const std::exception& e) {
      OX_LOG_ERROR(kLogArea_Object, "Standard Library exception thrown from property listener: %s.", e.what());
    } catch (...) {
      OX_LOG_ERROR(kLogArea_Object, "Unknown exception thrown from property listener.");
    }
  }
  auto& calls = book.mCallsInFlight;
  auto mine = std::find_if(calls.begin(), calls.end(), [&](const RelayCallInFlight& call) {
    return call.mObject == object && VLSameThread(call.mThread, self);
  });
  if (mine != calls.end()) calls.erase(mine);
  book.mRelayListMutex.NotifyAll();
  return 0;
}

// ---------------------------------------------------------------------------------------------
bool ObjectHasProperty(const Object& inObject, const CorvailPropertyAddress& inAddress) {
  try {
    return inObject.HasProperty(inAddress);
  } catch (...) {
    return false;
  }
}

uint32_t ObjectGetPropertyDataSize(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                   uint32_t inQualifierDataSize, const void* inQualifierData) {
  return PropertyDataSizeOrZero(inObject, inAddress, inQualifierDataSize, inQualifierData);
}

CorvailStatus ObjectGetPropertyData(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                    uint32_t& ioDataSize, void* outData) {
  return PropertyDataStatus(inObject, inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

CorvailStatus ObjectSetPropertyData(Object& inObject, const CorvailPropertyAddress& inAddress,
                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                    const uint32_t* inValue) {
  return StatusOfCall(
      [&] { inObject.SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, sizeof(uint32_t), inValue); });
}

std::pair<CorvailStatus, Option<uint32_t>> GetObjectPropertyUInt32(const Object& inObject,
                                                                   const CorvailPropertyAddress& inAddress,
                                                                   uint32_t inQualifierDataSize,
                                                                   const void* inQualifierData) {
  if (!ObjectHasProperty(inObject, inAddress)) return {kCorvailHardwareUnknownPropertyError, Option<uint32_t>()};
  if (ObjectGetPropertyDataSize(inObject, inAddress, inQualifierDataSize, inQualifierData) == 0) {
    return {kCorvailHardwareUnspecifiedError, Option<uint32_t>()};
  }
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  const CorvailStatus status =
      ObjectGetPropertyData(inObject, inAddress, inQualifierDataSize, inQualifierData, size, &value);
  if (status != 0) return {status, Option<uint32_t>()};
  return {0, Option<uint32_t>(value)};
}

std::string ObjectAddressText(const void* inObject) {
  char text[19] = {};
  std::snprintf(text, sizeof(text), "%p", inObject);
  return text;
}

std::string PlainControlDescription(const void* inObject) { return "[ addr: " + ObjectAddressText(inObject) + ";  ]"; }

// ---------------------------------------------------------------------------------------------
bool ClientCallbackInfo::operator==(const ClientCallbackInfo& inOther) const {
  return SameAddress(mAddress, inOther.mAddress) && mProc == inOther.mProc && mData == inOther.mData;
}

bool VudirOdadozPropertyListenerRelay::TriggerOrder::operator()(const CorvailPropertyAddress& a,
                                                                  const CorvailPropertyAddress& b) const {
  if (a.mScope != b.mScope) return a.mScope < b.mScope;
  if (a.mSelector != b.mSelector) return a.mSelector < b.mSelector;
  return a.mElement < b.mElement;
}

namespace {

void LogClientCallback(const char* inVerb, const CorvailPropertyAddress& inTrigger, const ClientCallbackInfo& inInfo) {
  if (!OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_Utilities)) return;
  OX_LOG_MINUTIAE(kLogArea_Utilities,
                  "Attempting to %s ClientCallbackInfo (mAddress.mSelector: '%s'; mAddress.mScope: '%s' / %u; "
                  "mAddress.mElement: %u; mProc: %p; mData: %p) for trigger (mSelector: '%s'; mScope: '%s' / %u; "
                  "mElement: %u)",
                  inVerb, FourCCToString(inInfo.mAddress.mSelector).c_str(),
                  FourCCToString(inInfo.mAddress.mScope).c_str(), inInfo.mAddress.mScope, inInfo.mAddress.mElement,
                  reinterpret_cast<void*>(inInfo.mProc), inInfo.mData, FourCCToString(inTrigger.mSelector).c_str(),
                  FourCCToString(inTrigger.mScope).c_str(), inTrigger.mScope, inTrigger.mElement);
}

}  // namespace

VudirOdadozPropertyListenerRelay& VudirOdadozPropertyListenerRelay::GetInstance() {
  // Never freed: listeners may still reach it while the process exits.
  static VudirOdadozPropertyListenerRelay* const sRelay = new VudirOdadozPropertyListenerRelay();
  return *sRelay;
}

void VudirOdadozPropertyListenerRelay::RegisterClientCallback(const CorvailPropertyAddress& inTrigger,
                                                              const ClientCallbackInfo& inInfo) {
  VLMutex::Locker locker(mMutex);
  LogClientCallback("register", inTrigger, inInfo);
  auto found = mClients.find(inTrigger);
  if (found == mClients.end()) {
    const bool inserted = mClients.emplace(inTrigger, std::vector<ClientCallbackInfo>{inInfo}).second;
    OX_THROW_IF(kLogArea_Utilities, !inserted, std::runtime_error, "Failed to register trigger / ClientCallbackInfo");
    return;
  }
  auto& infos = found->second;
  OX_THROW_IF(kLogArea_Utilities, std::find(infos.begin(), infos.end(), inInfo) != infos.end(), std::logic_error,
              "Attempt to register with a trigger address for which the ClientCallbackInfo has already been added.");
  infos.push_back(inInfo);
}

void VudirOdadozPropertyListenerRelay::UnregisterClientCallback(const CorvailPropertyAddress& inTrigger,
                                                                const ClientCallbackInfo& inInfo) {
  VLMutex::Locker locker(mMutex);
  LogClientCallback("unregister", inTrigger, inInfo);
  auto found = mClients.find(inTrigger);
  OX_THROW_IF(kLogArea_Utilities, found == mClients.end(), std::logic_error,
              "Attempt to unregister with an unknown trigger address.");
  auto& infos = found->second;
  auto info = std::find(infos.begin(), infos.end(), inInfo);
  OX_THROW_IF(kLogArea_Utilities, info == infos.end(), std::logic_error,
              "Attempt to unregister with a trigger address for which the ClientCallbackInfo has never been "
              "registered.");
  infos.erase(info);
  if (infos.empty()) mClients.erase(found);
}

void VudirOdadozPropertyListenerRelay::ExecuteTrigger(const CorvailPropertyAddress& inTrigger,
                                                      CorvailObjectID inObjectID) {
  // The clients run on a copy without the mutex, so they may register or unregister meanwhile.
  bool registered = false;
  std::vector<ClientCallbackInfo> clients;
  {
    VLMutex::Locker locker(mMutex);
    auto found = mClients.find(inTrigger);
    registered = found != mClients.end();
    if (registered) clients = found->second;
  }
  OX_LOG_MINUTIAE(kLogArea_Utilities, "Attempting to execute trigger (mSelector: '%s'; mScope: '%s' / %u; mElement: %u)",
                  FourCCToString(inTrigger.mSelector).c_str(), FourCCToString(inTrigger.mScope).c_str(),
                  inTrigger.mScope, inTrigger.mElement);
  OX_THROW_IF(kLogArea_Utilities, !registered, std::logic_error,
              "The trigger address was never registered with the relay map.");
  for (const ClientCallbackInfo& client : clients) client.mProc(inObjectID, 1, &client.mAddress, client.mData);
}

bool VudirOdadozPropertyListenerRelay::IsListening(const CorvailPropertyAddress& inTrigger) const {
  VLMutex::Locker locker(mMutex);
  return mClients.find(inTrigger) != mClients.end();
}

}  // namespace ox
