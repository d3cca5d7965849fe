// What the plug-in object tells about itself: its state as text lines (for the log, a 'dcst'
// write and the host's central state dump), the route-change and session analytics, and the
// serialization context ('srzl') the host hands it. Made and owned by the plug-in object and
// reading its state through it. The state-dump handler runs on the host's dump thread; the rest on
// the route-changing or a host request thread under the Global Routing Mutex. Never on an IO
// thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "plugin/PlugInPropertyRequest.h"
#include "ports/PortManager.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/base/DeviceIdentity.h"

namespace ox {

class AggregateDevice;
class Orvex_Device;
class Orvex_PlugIn;

// One session as a 'sesi' write describes it, for the reporter IDs of its aggregate devices.
struct SessionInfo {
  bool mActivating = false;  // going active or active
  bool mInputRunning = false;
  bool mOutputRunning = false;
  std::vector<int64_t> mReporterIDs;
};

class PlugInDiagnostics {
 public:
  // Keys of the session report.
  static constexpr const char* kGoingActiveKey = "going_active";
  static constexpr const char* kStayingActiveKey = "staying_active";

  explicit PlugInDiagnostics(Orvex_PlugIn& inPlugIn) : mPlugIn(inPlugIn) {}
  PlugInDiagnostics(const PlugInDiagnostics&) = delete;
  PlugInDiagnostics& operator=(const PlugInDiagnostics&) = delete;

  // --- State dumps. DumpDeviceAndPortState only try-locks the Global Routing Mutex and gives
  // no lines when it is busy; DumpRoutingInformation takes no lock of its own.
  std::vector<std::string> DumpDeviceAndPortState();
  std::vector<std::string> DumpRoutingInformation();
  // The 'dcst' write: the routing information between the two marker lines, in the log.
  void LogRoutingInformation();
  // The state dump, one log line per text line, under the Global Routing Mutex.
  void DumpState();
  // Once per process; the host's state dump reaches whichever registered object is alive.
  static void RegisterStateDumpHandler(PlugInDiagnostics& inDiagnostics);
  // The owner's destructor withdraws it before the state goes.
  static void ForgetStateDumpPlugIn(const PlugInDiagnostics* inDiagnostics);
  // The host's state-dump handler; client data unused. Writes nothing while none is registered;
  // a failing dump writes nothing.
  static void StateDumpHandler(FILE* inStream, void* inClientData);

  // --- Analytics.
  // One analytics record per reporter of the route-change group.
  void SendRouteChangeAnalytics(const PluginRouteUpdateResult& inResult);
  // The report of an active session to the session reporters; std::runtime_error "Could not
  // construct" sends nothing. The caller holds the Global Routing Mutex.
  void SendSessionReport(bool inGoingActive, uint32_t inAppState, bool inInputRunning, bool inOutputRunning,
                         const Orvex_Device& inOutputOXT) const;

  // --- Selector handlers, after the plug-in's common checks under the Global Routing Mutex.
  void DumpCurrentState(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  // 'sesi': the session's analytics. "Could not find item" for a request that is not a dictionary
  // or lacks a required key, before anything changes.
  void SetSessionInformation(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  // 'srzl': the host's serializer handle and a second word, answered and never read.
  void GetSerializationContext(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetSerializationContext(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);

 private:
  // The first UID of the list that names a device decides; none: the default device.
  Orvex_Device* FindSessionOXT(const std::vector<std::string>& inUIDs) const;

  Orvex_PlugIn& mPlugIn;
  // The second word of the last 'srzl' block.
  uint64_t mSerializationContextWord = 0;
};

// The text of the routes of an applied route result: per device its identity, input and output
// ports.
std::string ActiveRoutesToString(const std::vector<std::pair<DeviceIdentity, PortList>>& inRoutes);
// "[ " + per port "type ( sub-type )", the Bluetooth ports' non-zero 'baid' value " ( code )" and a
// client-preferred sub-port " ( sub-port )" with its polar pattern " ( pattern )" when the port
// reports one, ", " between ports, + " ]".
std::string PortListToString(const PortList& inPorts);
// The session report's format texts: "[ 16/48000/2 lpcm ]", "{ a, b }" of one format per output
// stream, "{ { a, b }, { c } }" of each stream's available formats.
std::string StreamFormatReportText(const CorvailStreamBasicDescription& inFormat);
std::string CurrentFormatsReportText(const std::vector<CorvailStreamBasicDescription>& inFormats);
std::string AvailableFormatsReportText(const std::vector<std::vector<CorvailStreamBasicDescription>>& inFormats);
// The name of the user's multichannel preference 0 to 6; "unknown" for any other.
const char* MultichannelPreferenceName(uint32_t inPreference);
// The aggregate's reporter IDs with the session's merged in (activating) or taken out, sorted.
void UpdateReporterIDsForSession(AggregateDevice& ioDevice, const SessionInfo& inSession);

}  // namespace ox
