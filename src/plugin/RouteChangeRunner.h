// The route changes of the plug-in object: the runner that takes the routing mutex, runs a change
// and applies its result (devices made, changed and removed, the publication, the recovery), the
// client's and the internal route-change requests ('rtcf', 'iupd'), the parsing steps of a
// route configuration change, the disruptiveness query, the follow-ups after a change and the
// policy mute. Made and owned by the plug-in object, reading its route state through it. Only on
// host request threads and the route-changing thread, never on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "fennick/QBDictionary.h"
#include "objects/ObjectPublicationChanges.h"
#include "objects/RouteConfiguration.h"
#include "orvex/OrvexPlugInProperties.h"
#include "plugin/PlugInPropertyRequest.h"
#include "plugin/PluginRouteConfiguration.h"
#include "plugin/RouteChangeFollowUps.h"
#include "ports/PortManager.h"
#include "routing/base/DeviceIdentity.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/model/DeviceContext.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/CheckedMutex.h"
#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Orvex_Device;
class Orvex_PlugIn;
class SystemSettingsCommand;

// An alternate virtual device kept across route changes, with the published port it serves.
struct Orvex_PlugInAlternateOXTRecord {
  uint32_t mDeviceType = 0;
  uint32_t mPortID = 0;
};

class RouteChangeRunner {
 public:
  using PropertyRequest = PlugInPropertyRequest;

  explicit RouteChangeRunner(Orvex_PlugIn& inPlugIn) : mPlugIn(inPlugIn) {}
  RouteChangeRunner(const RouteChangeRunner&) = delete;
  RouteChangeRunner& operator=(const RouteChangeRunner&) = delete;

  // --- Route-change follow-ups. The first three expect the caller to hold the Global Routing
  // Mutex; the others take it where they need it. A missing default device leaves the earplug
  // and Tamber steps alone.
  // The receiver-to-speaker move: the speaker path's processing takes its earplug setting.
  void ConfigureEarplugDSP();
  // Hands the personal-media accommodation to the default and voice-assistant devices when an
  // output port of the default device supports it; otherwise clears the shared state.
  void UpdateTamberState();
  // One kind of speaker protection on every device playing to the speaker: std::runtime_error
  // for a second one, a fault line for none on the default device.
  void CheckSpeakerProtection(const std::vector<Orvex_Device*>& inDevices, const CategoryMode& inCategoryMode,
                              bool inPartnerRouteActive);
  // The voice assistant's input source after the change. std::runtime_error "Unable to find
  // default OXT"; "Precondition failure." for a trigger that needs an acceptable device UID.
  ActivationInputSource GetActivationInputSource();
  ActivationInputSource FindInputSourceAmongPorts(const std::set<uint32_t>& inPortIDs) const;
  // The speech-detection device's processing for the mode and trigger of a client request; the
  // host's refusal of a write passes on as its status.
  void ConfigureSpeechDetectionDSP(uint32_t inMode, uint32_t inTrigger);
  // The speech-detection device's ZLL switch, while its voice trigger is off and the default
  // device plays to wired headphones; 'nope' for a lowest port that is not published.
  void SetSpeechDetectionZLL(uint32_t inValue);
  // Tells every virtual device's route device whether to mute for policy: the request, where the
  // category it serves allows it and the device type's setting does not forbid it. Refused in
  // the regional voice-processing case (the stored state is answered, nothing touched). Takes
  // the Global Routing Mutex; 'nort', 'noct' or 'what' for a failed category lookup.
  bool ApplyPolicyMute(bool inRequested);
  // --- The two route-change operations the set handlers give the route-change runner. Built on
  // the handler's stack, run once by the runner under the Global Routing Mutex; they own nothing
  // and let every exception of what they call pass.
  // A client's request dictionary, with the cause "client request".
  class ClientRouteChangeOperation {
   public:
    ClientRouteChangeOperation(RouteChangeRunner& inRunner, const VLQBDictionary& inRequest)
        : mRunner(inRunner), mRequest(inRequest) {}
    PluginRouteUpdateResult operator()() const;

   private:
    RouteChangeRunner& mRunner;
    const VLQBDictionary& mRequest;
  };
  // An internal update's command, read at call time; a failed result counts as redundant.
  class InternalRouteChangeOperation {
   public:
    explicit InternalRouteChangeOperation(const std::unique_ptr<SystemSettingsCommand>& inCommand)
        : mCommand(inCommand) {}
    PluginRouteUpdateResult operator()() const;

   private:
    const std::unique_ptr<SystemSettingsCommand>& mCommand;
  };

  // --- Route configuration changes; the caller holds the Global Routing Mutex.
  // Parses the request, applies its port, sub-port and voice-processing wishes and asks the
  // routing manager; the answer carries the parsed request. Parse failures and the routing
  // manager's exceptions pass through.
  PluginRouteUpdateResult ProcessRouteConfigurationChange(QBDictionaryRef inRequest, const char* inCause);
  // Writes every port the devices' UIDs ('wsag'), or an empty list to split them; aggregating one
  // port is a precondition failure. A refusing port is logged and the others still get it.
  void SetPortAggregation(const std::set<uint32_t>& inPortIDs, bool inAggregate);
  // Clears the client-preferred sub-port of every client-visible input port.
  void ClearPreferredSubPorts();
  // 'dvpn' on every device that can set it.
  static void SetVoiceProcessingEnabledOnDevices(const std::vector<Orvex_Device*>& inDevices, bool inEnabled);
  // --- Route changes: the entry, the result handling and the recovery. Only on the
  // route-changing thread, never on an IO thread.
  // One route change: asks the routing manager (under the Global Routing Mutex) and answers its
  // result, carrying the parsed request when there was one.
  using RouteChangeOperation = std::function<PluginRouteUpdateResult()>;
  // {status, dictionary}: what the result handling hands back.
  using RouteUpdateReply = std::pair<uint32_t, VLQBDictionary>;
  // Takes the Global Routing Mutex, runs the operation, applies its result and leaves with no
  // mutex or changing device's IO monitor held. Returns {route change reason, public route
  // configuration}. VLException 'what' before a valid serialization context (nothing locked),
  // and the translated failure status of a failed change; the operation's exceptions pass on.
  std::pair<uint32_t, VLQBDictionary> PerformRouteChange(const RouteChangeOperation& inOperation);
  // The caller holds the Global Routing Mutex and the IO monitor of every changing device; every
  // normal return has released the mutex. Fires the route change's End probe.
  RouteUpdateReply ProcessRouteUpdateResult(const PluginRouteUpdateResult& inResult);
  // The apply branch: creates, reconfigures, hides and removes virtual devices, publishes the
  // changes and releases the IO monitors and the mutex. A failure inside the device changes is
  // returned as its status (VLException's, else 'what') after the publication of what was done.
  RouteUpdateReply ApplyRouteUpdateResult(const PluginRouteUpdateResult& inResult);
  // Releases what a route change left held by this thread and empties the changing devices.
  void RecoverFromRouteChange();
  // Whether applying the request would add or remove a virtual device that matters or move the
  // default device off its one speaker or wired headphone output; evaluated, never activated.
  // VLException 'nope' for a key it cannot honour, 'nort', 'noct' or 'what' for a failed
  // evaluation; std::logic_error for an unsupported trigger, std::runtime_error without a default
  // device. The caller holds the Global Routing Mutex.
  bool IsRouteConfigurationDisruptive(QBDictionaryRef inRequest) const;
  // The devices whose route is changing: the route-change preparation fills it, the result
  // handling and the recovery empty it. Under the Global Routing Mutex.
  std::set<DeviceIdentity>& GetChangingDevices() { return mChangingDevices; }
  void SetPersistingAlternateOXT(const Option<Orvex_PlugInAlternateOXTRecord>& inRecord) {
    mPersistingAlternateOXT = inRecord;
  }
  const Option<Orvex_PlugInAlternateOXTRecord>& GetPersistingAlternateOXT() const { return mPersistingAlternateOXT; }
  // 'rtcf' and 'iupd': the data is a PlugInRequestData. 'rtcf' takes a dictionary ('nope' for
  // anything else), 'iupd' a token of the settings manager's table ('nope' for one it does not
  // hold); both need a reply slot ('!siz'). Failures after the change leave without a reply.
  void SetRouteConfiguration(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void SetInternalRouteUpdate(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  // Steps of the two handlers.
  std::set<uint32_t> CopyDefaultOutputPorts() const;
  void AddActiveDevices(VLQBDictionary& ioReply) const;
  void AddActivationInputSource(VLQBDictionary& ioReply);
  void CheckSpeakerProtectionForCurrentRoute();
  // "Route configuration change completed [ <cause> ]. Route description:" and its lines; the
  // completion adds the state dump.
  void LogRouteDescription(const char* inCause, const VLQBDictionary& inReply);
  void LogRouteChangeCompletion(const char* inCause, const VLQBDictionary& inReply);
  // The set-with-reply record of the data and its request, which must be a framework dictionary
  // ('nope'); a record without a reply slot is '!siz'.
  static QBDictionaryRef ReadDictionaryRequest(const PropertyRequest& inRequest, const void* inData,
                                               PlugInRequestData& outRecord);
  static void WriteReply(const PlugInRequestData& inRequest, const VLQBDictionary& inReply, const void* inData);
  void ForgetRemovedPersistingAlternateOXT();
  void FollowHeadphonesWithZLL(bool inHeadphonesBefore);
  void GetPolicyMute(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetPolicyMute(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  bool IsEvaluatedConfigurationDisruptive(const RouteConfiguration& inConfiguration,
                                          const std::set<uint32_t>& inCurrentOutputs) const;
  // Whether one of the device's output ports is published with the port type.
  bool OutputPortsHoldType(const Orvex_Device& inDevice, uint32_t inPortType) const;
  // Steps of ProcessRouteConfigurationChange.
  void UndoRouteToBuiltInSpeakerPorts(const CategoryMode& inCurrent, PluginRouteConfiguration& ioConfiguration);
  void KeepPersistingAlternateOXT(RouteConfiguration& ioRoute);
  void ApplyRequestedPortWishes(const PluginRouteConfiguration& inConfiguration);
  PluginRouteUpdateResult AskRoutingManager(const PluginRouteConfiguration& inConfiguration,
                                            const PortUpdateMap& inUpdates);
  void ReplaceReporterIDs(QBDictionaryRef inRequest);
  // Steps of the result handling.
  RouteUpdateReply ProcessFailedRouteUpdate(const PluginRouteUpdateResult& inResult);
  RouteUpdateReply ProcessUnchangedRoute(const PluginRouteUpdateResult& inResult);
  // Steps of ApplyRouteUpdateResult, over its working state.
  struct RouteResultApplication;
  void ApplyRouteDeviceChanges(RouteResultApplication& ioApplication);
  void ApplyRouteEntry(const DeviceInfoState& inEntry, RouteResultApplication& ioApplication);
  Orvex_Device& CreateVirtualDevice(const DeviceContext& inContext, RouteResultApplication& ioApplication);
  void QueueDeviceForRemoval(Orvex_Device& inDevice, RouteResultApplication& ioApplication);
  void ApplySharedHardwarePolicy(RouteResultApplication& ioApplication);
  // Whether the speech-detection device moves to 16 kHz with this change (its context becomes
  // Change); the move itself runs after the change let its monitors and the routing mutex go.
  void PlanSpeechDetectionMove(Orvex_Device& ioDevice, RouteResultApplication& ioApplication);
  void MoveSpeechDetectionTo16k();
  void AnnouncePlugInProperties(uint32_t inReason, ChangedPropertyList& ioChanges);

 private:
  // Tests reach the devices of a change.
  friend struct Orvex_PlugInTestAccess;
  // They keep the set of devices in a route change.
  friend class RouteChangePreparationHandler;
  friend class RouteChangeFailureHandler;
  friend class Orvex_PlugIn;

  Orvex_PlugIn& mPlugIn;
  // The policy mute last applied to the routes.
  bool mPolicyMute = false;
  // The virtual devices prepared for a route change and not yet released.
  std::set<DeviceIdentity> mChangingDevices;
  // One route change at a time: a change lets the routing mutex go part-way (its devices end their
  // change under it) and still reads mChangingDevices afterwards, so the client's and the
  // serializer's changes must not interleave. Taken before the routing mutex, never under it.
  CheckedMutex mRouteChangeMutex;
  Option<std::vector<uint32_t>> mRouteToBuiltInSpeakerPortIDs;
  Option<Orvex_PlugInAlternateOXTRecord> mPersistingAlternateOXT;
};

}  // namespace ox
