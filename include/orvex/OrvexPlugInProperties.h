// What a client of the Orvex plug-in needs to talk to its plug-in object: the custom property
// selectors, the keys of the dictionaries they carry and the layouts of the records they take.
// Codes are four-character codes carried as 32-bit numbers; dictionary values are framework
// objects (numbers, booleans, arrays, data). Constants and layouts only: any thread.
// Needs C++17; installed, it compiles with `pkg-config --cflags orvex` alone.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "OrvexPlugInProperties.h needs C++17"
#endif

#include <cstdint>

#include "corvail/FourCC.h"

// --- Records ----------------------------------------------------------------------------------

// The 32-byte set-with-reply record of 'rtcf' and 'iupd' (and of 'oxtc' and 'oxtd'). The writer
// fills the request and the reply slot; the plug-in stores a retained dictionary reference
// through mReply, writes 8 to mReplySize before the set returns and never keeps the slot. The
// writer owns the reference it gets.
struct PlugInRequestData {
  uint64_t mRequestValue = 0;  // 'rtcf': a route-configuration dictionary reference; 'iupd': a command token
  uint32_t mRequestSize = 0;
  uint32_t mReserved0 = 0;
  void* mReply = nullptr;  // receives a retained dictionary reference (null: no reply wanted)
  uint32_t mReplySize = 0;
  uint32_t mReserved1 = 0;
};
static_assert(sizeof(PlugInRequestData) == 32, "the record writers pass");

// The 16 bytes of 'rwbu': a client callback the route changes call. mCallback is a handle the
// host issued for it (the host's client-callback registration; 0: none), never an address; the
// plug-in calls it with mArgument.
struct Orvex_PlugInClientCallbackBlock {
  uint64_t mCallback = 0;
  uint64_t mArgument = 0;
};
static_assert(sizeof(Orvex_PlugInClientCallbackBlock) == 16, "the block clients write");

// The 16 bytes of 'xbem': {client-callback handle the host issued, 0 unregisters; context}.
struct Orvex_PlugInBeamFormerRecord {
  uint64_t mCallback = 0;
  uint64_t mContext = 0;
};
static_assert(sizeof(Orvex_PlugInBeamFormerRecord) == 16, "the record clients write");

// 'sesi' takes 8 bytes: a reference to a session dictionary with the keys below.
// boolean, optional: the session is about to become active
inline constexpr char kOrvexPlugInSessionGoingActiveKey[] = "session going active";
// boolean, optional: the session is active
inline constexpr char kOrvexPlugInSessionActiveKey[] = "session active";
// boolean: the session's input runs
inline constexpr char kOrvexPlugInSessionInputRunningKey[] = "session input running";
// boolean: the session's output runs
inline constexpr char kOrvexPlugInSessionOutputRunningKey[] = "session output running";
// array of strings: the UIDs of the session's input virtual devices
inline constexpr char kOrvexPlugInSessionInputOXTUIDsKey[] = "session input OXT UIDs";
// array of strings: the UIDs of the session's output virtual devices
inline constexpr char kOrvexPlugInSessionOutputOXTUIDsKey[] = "session output OXT UIDs";
// number, optional: the client application's state
inline constexpr char kOrvexPlugInSessionAppStateKey[] = "session app state";
// array of numbers, optional: the session's reporter IDs
inline constexpr char kOrvexPlugInSessionReporterIDsKey[] = "session reporter IDs";

// --- Route-configuration dictionary ('rtcf', 'iupd' and the queries qualified by one) ----------

// number: the routing category's code
inline constexpr char kOrvexPlugInRouteConfigurationCategoryKey[] = "category";
// number: the routing mode's code
inline constexpr char kOrvexPlugInRouteConfigurationModeKey[] = "mode";
// any: no longer supported, logged and ignored
inline constexpr char kOrvexPlugInRouteConfigurationEnabledSubPortsKey[] = "enabled sub-ports";
// dictionary: port type (number) -> preferred sub-port IDs (array of numbers)
inline constexpr char kOrvexPlugInRouteConfigurationPreferredSubPortsKey[] = "preferred sub-ports";
// array of dictionaries: per-port sub-port choices (port, sub-ports, polar pattern)
inline constexpr char kOrvexPlugInRouteConfigurationSubPortPreferencesKey[] = "sub-port preferences";
// dictionary: no longer supported, ignored
inline constexpr char kOrvexPlugInRouteConfigurationActiveDataSourcesKey[] = "active data sources";
// array of numbers: object IDs of published ports the route may use
inline constexpr char kOrvexPlugInRouteConfigurationRoutablePortsKey[] = "routable ports";
// array of numbers: object IDs of published ports the route must not use
inline constexpr char kOrvexPlugInRouteConfigurationUnroutablePortsKey[] = "unroutable ports";
// array of numbers: object IDs of published ports that take precedence over the route's choice
inline constexpr char kOrvexPlugInRouteConfigurationOverriddenPortsKey[] = "overridden ports";
// dictionary: the voice-processing block's configuration
inline constexpr char kOrvexPlugInRouteConfigurationVPBlockConfigurationKey[] = "voice processing configuration";
// boolean: the screen-dark policy applies to the route
inline constexpr char kOrvexPlugInRouteConfigurationScreenDarkPolicyEnabledKey[] = "screen dark policy enabled";
// array of data: device hints (a property address and its value, per hint)
inline constexpr char kOrvexPlugInRouteConfigurationDeviceHintsKey[] = "device hints";
// array of numbers: object IDs of published ports to disallow
inline constexpr char kOrvexPlugInRouteConfigurationDisallowedPortsKey[] = "disallowed ports";
// array of numbers: object IDs of published ports to aggregate
inline constexpr char kOrvexPlugInRouteConfigurationAggregatedPortsKey[] = "aggregated ports";
// array of numbers: object IDs of published ports to take out of an aggregate
inline constexpr char kOrvexPlugInRouteConfigurationDeaggregatedPortsKey[] = "deaggregated ports";
// dictionary: the route activation description (trigger, device UID, call direction, ...)
inline constexpr char kOrvexPlugInRouteConfigurationInitiationContextKey[] = "initiation context";
// boolean: disallow the receiver ('cspr' and 'cpar' only)
inline constexpr char kOrvexPlugInRouteConfigurationDefaultToSpeakerKey[] = "default to speaker";
// boolean: disallow hands-free Bluetooth ('cpar', 'cspr' and 'crec' only)
inline constexpr char kOrvexPlugInRouteConfigurationDisallowHFPKey[] = "disallow hfp";
// boolean: input and output routed apart ('cpar' and 'carl' only)
inline constexpr char kOrvexPlugInRouteConfigurationDecoupledInputOutputKey[] = "decoupled input/output";
// array of numbers: the port types the route may use
inline constexpr char kOrvexPlugInRouteConfigurationAllowedPortTypesKey[] = "allowed port types";
// boolean: no speaker alert OXT is created by default
inline constexpr char kOrvexPlugInRouteConfigurationDisableSpeakerAlertOXTKey[] = "disable speaker oxt";
// any: no longer supported, logged and ignored
inline constexpr char kOrvexPlugInRouteConfigurationCreateSpeakerAlertOXTKey[] = "create speaker oxt";

// --- OXT creation, deletion and on-demand requests ('oxtc', 'oxtd', 'odrs', 'odra') --------------

// number: the OXT's device type code
inline constexpr char kOrvexPlugInPropertyOXTKey[] = "OXT type 4cc";
// number: the client's context ID of an on-demand OXT
inline constexpr char kOrvexPlugInPropertyContextIDKey[] = "on-demand context id";
// number: the device type code of an OXT to mirror
inline constexpr char kOrvexPlugInMirrorOXTKey[] = "mirror oxt";
// array of numbers: object IDs of published ports
inline constexpr char kOrvexPlugInPortIDsKey[] = "port id array";

// --- Custom selectors of the plug-in object ------------------------------------------------------

// array reference: active sub-ports of the port named by the element, for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyActiveSubPortsForRouteConfiguration = corvail::FourCC("acrc");
// UInt32: 1 when noise cancellation is supported
inline constexpr uint32_t kOrvexPlugInPropertyANCSupported = corvail::FourCC("ancs");
// array reference: active non-quiesceable ports of a category (qualifier: none or the category)
inline constexpr uint32_t kOrvexPlugInPropertyActiveNonQuiesceablePortsForCategory = corvail::FourCC("anqp");
// array reference: active non-quiesceable ports for a route configuration (qualifier: dictionary)
inline constexpr uint32_t kOrvexPlugInPropertyActiveNonQuiesceablePortsForRouteConfiguration = corvail::FourCC("anqr");
// array reference: active non-wireless ports for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyActiveNonWirelessPortsForRouteConfiguration = corvail::FourCC("anwr");
// array reference: active ports of a category
inline constexpr uint32_t kOrvexPlugInPropertyActivePortsForCategory = corvail::FourCC("apfc");
// array reference: active ports for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyActivePortsForRouteConfiguration = corvail::FourCC("aprc");
// array reference: available sub-ports of the port named by the element, for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyAvailableSubPortsForRouteConfiguration = corvail::FourCC("avrc");
// array reference: built-in ports of a category
inline constexpr uint32_t kOrvexPlugInPropertyBuiltInPortsForCategory = corvail::FourCC("bipt");
// array reference: built-in ports for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyBuiltInPortsForRouteConfiguration = corvail::FourCC("birc");
// UInt32: 1 when the device supports voice-assistant barge-in
inline constexpr uint32_t kOrvexPlugInPropertyBargeInSupported = corvail::FourCC("brgs");
// set only, dictionary reference: camera parameters for the capture route
inline constexpr uint32_t kOrvexPlugInPropertyCameraParameters = corvail::FourCC("camp");
// array reference: connected ports of a category
inline constexpr uint32_t kOrvexPlugInPropertyConnectedPortsForCategory = corvail::FourCC("cpfc");
// array reference: connected ports for a route configuration
inline constexpr uint32_t kOrvexPlugInPropertyConnectedPortsForRouteConfiguration = corvail::FourCC("cprc");
// dictionary reference: the category's info (qualifier: none or the category)
inline constexpr uint32_t kOrvexPlugInPropertyCategoryInfo = corvail::FourCC("ctpr");
// UInt32, always 1; a set writes the state dump
inline constexpr uint32_t kOrvexPlugInPropertyDumpCurrentState = corvail::FourCC("dcst");
// UInt32: 1 when a route configuration (qualifier: dictionary) would disrupt the current route
inline constexpr uint32_t kOrvexPlugInPropertyRouteConfigurationIsDisruptive = corvail::FourCC("disr");
// UInt32: the port-discovery flag; a set enables (non-zero) or disables it
inline constexpr uint32_t kOrvexPlugInPropertyPortDiscoveryEnabled = corvail::FourCC("dsds");
// UInt32: the current mode's code
inline constexpr uint32_t kOrvexPlugInPropertyCurrentMode = corvail::FourCC("inpm");
// set only, PlugInRequestData: an internal route update
inline constexpr uint32_t kOrvexPlugInPropertyInternalRouteUpdate = corvail::FourCC("iupd");
// string reference: the plug-in's name
inline constexpr uint32_t kOrvexPlugInPropertyPlugInName = corvail::FourCC("lnam");
// UInt32: 1 when an on-demand OXT (qualifier: request dictionary) would get a route now
inline constexpr uint32_t kOrvexPlugInPropertyOnDemandOXTRouteAvailable = corvail::FourCC("odra");
// UInt32: 1 when the routing database supports an on-demand OXT (qualifier: request dictionary)
inline constexpr uint32_t kOrvexPlugInPropertyOnDemandOXTRouteSupported = corvail::FourCC("odrs");
// set only, dictionary reference: create an OXT
inline constexpr uint32_t kOrvexPlugInPropertyCreateOXT = corvail::FourCC("oxtc");
// set only, dictionary reference: delete an OXT
inline constexpr uint32_t kOrvexPlugInPropertyDeleteOXT = corvail::FourCC("oxtd");
// UInt32: the policy mute
inline constexpr uint32_t kOrvexPlugInPropertyPolicyMute = corvail::FourCC("pomu");
// UInt32: 1 when a route configuration (qualifier: dictionary) supports its port type
inline constexpr uint32_t kOrvexPlugInPropertyRouteConfigurationSupportsPortType = corvail::FourCC("prsp");
// array reference: published ports of the port types in the qualifier (scope: direction)
inline constexpr uint32_t kOrvexPlugInPropertyPublishedPortsOfTypes = corvail::FourCC("prts");
// UInt32: 1 when the always-on processor device is present
inline constexpr uint32_t kOrvexPlugInPropertyHasAlwaysOnProcessorDevice = corvail::FourCC("qnbr");
// UInt32: the current category's code
inline constexpr uint32_t kOrvexPlugInPropertyCurrentCategory = corvail::FourCC("rctx");
// UInt32, always 1; a set reloads the stream capture settings
inline constexpr uint32_t kOrvexPlugInPropertyRefreshStreamCaptureSettings = corvail::FourCC("rdcp");
// set only, PlugInRequestData: a route configuration change
inline constexpr uint32_t kOrvexPlugInPropertyRouteConfiguration = corvail::FourCC("rtcf");
// UInt32: 1 while a route update is in progress
inline constexpr uint32_t kOrvexPlugInPropertyRouteUpdateInProgress = corvail::FourCC("ruip");
// 16 bytes: the client callback block (Orvex_PlugInClientCallbackBlock)
inline constexpr uint32_t kOrvexPlugInPropertyClientCallback = corvail::FourCC("rwbu");
// set only, 8 bytes: session information (a session dictionary reference, keys above)
inline constexpr uint32_t kOrvexPlugInPropertySessionInformation = corvail::FourCC("sesi");
// array of UInt32: the routed device types
inline constexpr uint32_t kOrvexPlugInPropertyRoutedDeviceTypes = corvail::FourCC("spct");
// UInt32: the speech-detection policy (present on assistant-capable devices)
inline constexpr uint32_t kOrvexPlugInPropertySpeechDetectionPolicy = corvail::FourCC("spde");
// UInt32: the same answer as kOrvexPlugInPropertyHasAlwaysOnProcessorDevice
inline constexpr uint32_t kOrvexPlugInPropertySpeechInputAvailable = corvail::FourCC("spin");
// 16 bytes: the serialization context of internal route updates
inline constexpr uint32_t kOrvexPlugInPropertySerializationContext = corvail::FourCC("srzl");
// set only, 8 bytes: override the route to a port's partner port
inline constexpr uint32_t kOrvexPlugInPropertyOverrideToPartnerPort = corvail::FourCC("vovp");
// UInt32: 1 when voice processing is enabled
inline constexpr uint32_t kOrvexPlugInPropertyVoiceProcessingEnabled = corvail::FourCC("vpen");
// 16 bytes: the external beam former (Orvex_PlugInBeamFormerRecord; qualifier per request)
inline constexpr uint32_t kOrvexPlugInPropertyExternalBeamFormer = corvail::FourCC("xbem");
