// The small abstract base of the plug-in's inner objects (physical devices and streams, aggregates,
// ports, controls, control sets): the property protocol, a description and the two hooks through
// which property changes are relayed; the process-wide relay records and the per-object relay map.
// Threads: any thread except IO threads. The relay records, the token counter and the callbacks in
// flight are guarded by "ObjectListenerRelayMutex"; a VudirOdadozPropertyListenerRelay by its own
// mutex. Neither lock is held while an object's hook or a client's callback runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/Option.h"
#include "utilities/VLMutex.h"

namespace ox {

class Object;

// A relayed-listener callback: the relaying object first; its result is ignored.
typedef CorvailStatus (*ObjectRelayedListenerProc)(Object* inObject, uint32_t inNumberAddresses,
                                                   const CorvailPropertyAddress* inAddresses, void* inClientData);

// One distinct relay request; the records live in creation order under the relay mutex.
struct ListenerRelay {
  uint32_t mToken;
  uint32_t mReferenceCount;
  Object* mObject;  // not owned
  CorvailPropertyAddress mAddress;
  ObjectRelayedListenerProc mCallback;
  void* mClientData;
};

class Object {
 public:
  Object() = default;
  // Drops this object's relay records; see ForgetListenerRelays.
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The six protocol operations may throw VLException or standard exceptions.
  virtual bool HasProperty(const CorvailPropertyAddress& inAddress) const = 0;
  virtual bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const = 0;
  virtual uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData) const = 0;
  virtual void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const = 0;
  virtual void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t inDataSize, const void* inData) = 0;
  virtual std::string GetDescription() const = 0;
  // The base relays nothing and answers false.
  virtual bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                       CorvailObjectPropertyListenerProc inListener, void* inClientData);
  virtual bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                         CorvailObjectPropertyListenerProc inListener, void* inClientData);

  // Relays: 0 or 'what'. The first request for six values registers ListenerRelayProc on the
  // object with a fresh token; later equal requests only count up.
  static CorvailStatus AddListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                        ObjectRelayedListenerProc inCallback, void* inClientData);
  static CorvailStatus RemoveListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                           ObjectRelayedListenerProc inCallback, void* inClientData);
  // The host-style listener the relays register; its client data is the record's token.
  static CorvailStatus ListenerRelayProc(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                         const CorvailPropertyAddress inAddresses[], void* inClientData);
  // -1 when there is no such record; else the count after dropping one reference (the record is
  // erased at 0) with its token in outToken.
  static int32_t ReleaseListenerRelay(Object* inObject, const CorvailPropertyAddress& inAddress,
                                      ObjectRelayedListenerProc inCallback, void* inClientData,
                                      uint32_t& outToken);

 protected:
  // Erases this object's relay records and waits until no relayed callback started on another
  // thread still holds this object. A derived class whose callbacks read its own members calls it
  // first in its destructor; the base destructor calls it again (then it finds nothing).
  // Whoever destroys a relaying object must not hold a lock that its relayed callbacks take.
  void ForgetListenerRelays() noexcept;

 private:
  // The first record with all six values equal, or null; the caller holds the relay mutex.
  static ListenerRelay* FindListenerRelay(const Object* inObject, CorvailPropertySelector inSelector,
                                          CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                          ObjectRelayedListenerProc inCallback, const void* inClientData);
};

namespace detail {
// The token after inToken: 0xFFFFFFFF wraps to 1, so 0 is never handed out.
constexpr uint32_t NextRelayToken(uint32_t inToken) { return inToken == 0xFFFFFFFFu ? 1u : inToken + 1u; }
}  // namespace detail

// Exception-safe callers: false, 0, or the status of what the operation threw ('what' for
// anything but a VLException).
bool ObjectHasProperty(const Object& inObject, const CorvailPropertyAddress& inAddress);
uint32_t ObjectGetPropertyDataSize(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                   uint32_t inQualifierDataSize, const void* inQualifierData);
CorvailStatus ObjectGetPropertyData(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                    uint32_t& ioDataSize, void* outData);
// Writes the 32-bit value with data size 4.
CorvailStatus ObjectSetPropertyData(Object& inObject, const CorvailPropertyAddress& inAddress,
                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                    const uint32_t* inValue);
// 'who?' without the property, 'what' for size 0, else the read's status; the value only with 0.
std::pair<CorvailStatus, Option<uint32_t>> GetObjectPropertyUInt32(const Object& inObject,
                                                                   const CorvailPropertyAddress& inAddress,
                                                                   uint32_t inQualifierDataSize,
                                                                   const void* inQualifierData);

// "%p" of the object (at most 18 characters), as descriptions print it.
std::string ObjectAddressText(const void* inObject);
// "[ addr: <address>;  ]": the description of the controls that have nothing else to tell.
std::string PlainControlDescription(const void* inObject);

// One client of a relay: the address it listens to, its listener and its data.
struct ClientCallbackInfo {
  CorvailPropertyAddress mAddress;
  CorvailObjectPropertyListenerProc mProc;
  void* mData;

  bool operator==(const ClientCallbackInfo& inOther) const;
  bool operator!=(const ClientCallbackInfo& inOther) const { return !(*this == inOther); }
};

// Trigger addresses mapped to the clients to call when the trigger fires, in registration order.
// Objects that relay from another source own one. Any thread; its mutex guards the map and is held
// only for map changes and copies, never while a client runs.
class VudirOdadozPropertyListenerRelay {
 public:
  VudirOdadozPropertyListenerRelay() : mMutex("VudirOdadozPropertyListenerRelay mutex") {}
  VudirOdadozPropertyListenerRelay(const VudirOdadozPropertyListenerRelay&) = delete;
  VudirOdadozPropertyListenerRelay& operator=(const VudirOdadozPropertyListenerRelay&) = delete;

  // The process-wide relay: created once by the first caller on any thread, never destroyed.
  static VudirOdadozPropertyListenerRelay& GetInstance();

  // std::logic_error for an equal info already under the trigger.
  void RegisterClientCallback(const CorvailPropertyAddress& inTrigger, const ClientCallbackInfo& inInfo);
  // std::logic_error for an unknown trigger or info; the last client's removal erases the trigger.
  void UnregisterClientCallback(const CorvailPropertyAddress& inTrigger, const ClientCallbackInfo& inInfo);
  // Calls each client with count 1 and its own address; std::logic_error for an unknown trigger.
  // A client's exception passes out and the later clients are not called.
  void ExecuteTrigger(const CorvailPropertyAddress& inTrigger, CorvailObjectID inObjectID);
  // Whether the trigger has at least one client.
  bool IsListening(const CorvailPropertyAddress& inTrigger) const;

 private:
  // Scope, then selector, then element.
  struct TriggerOrder {
    bool operator()(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) const;
  };
  using ClientMap = std::map<CorvailPropertyAddress, std::vector<ClientCallbackInfo>, TriggerOrder>;

  mutable VLMutex mMutex;
  ClientMap mClients;
};

}  // namespace ox
