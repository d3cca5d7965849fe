// The plug-in's state as text lines: for the log after a route change and at start-up, for a
// 'dcst' write and for the host's central state dump.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailStateDump.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/HP_Stream.h"
#include "objects/GetPropertyIfPresent.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInDiagnostics.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/SubPort.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// The host's dump may run after the registering plug-in object is gone: it reaches the live one
// through this pointer instead of a captured address.
std::mutex sStateDumpMutex;
PlugInDiagnostics* sStateDumpPlugIn = nullptr;
std::once_flag sStateDumpOnce;

const CorvailPropertyAddress kNominalSampleRateAddress{corvail::FourCC("nsrt"), corvail::FourCC("glob"), 0};
const CorvailPropertyAddress kStreamFormatAddress{corvail::FourCC("sfmt"), corvail::FourCC("glob"), 0};

CorvailStreamBasicDescription ReadStreamFormat(const HP_Stream& inStream) {
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, !inStream.HasProperty(kStreamFormatAddress),
                     kCorvailHardwareUnknownPropertyError, "stream has no format");
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn,
                     HP_ObjectGetPropertyDataSize(inStream, kStreamFormatAddress, 0, nullptr) == 0,
                     kCorvailHardwareUnspecifiedError, "stream format has no size");
  CorvailStreamBasicDescription format{};
  uint32_t size = sizeof(format);
  const CorvailStatus status = HP_ObjectGetPropertyData(inStream, kStreamFormatAddress, 0, nullptr, size, &format);
  OX_THROW_IF_ERROR(kLogArea_OrvexPlugIn, status, "stream format read failed");
  return format;
}

// The device's line, then one line per stream, inputs first.
void AppendDeviceLines(const Orvex_Device& inDevice, std::vector<std::string>& ioLines) {
  const PropertyIfPresent rate = GetPropertyIfPresent(inDevice, kNominalSampleRateAddress);
  if (rate.mStatus != 0 || !rate.mPresent)
    throw VLException(rate.mStatus != 0 ? rate.mStatus : kCorvailHardwareUnspecifiedError);
  std::ostringstream line;
  line << "- Orvex_Device: " << inDevice.GetDescription() << "; running: " << (inDevice.IsIOEngineRunning() ? 1 : 0)
       << "; sr: " << rate.mValue;
  ioLines.push_back(line.str());
  for (const bool isInput : {true, false}) {
    for (const HP_Stream* stream : inDevice.GetStreams(isInput)) {
      OX_PRECONDITION(kLogArea_Utilities, stream != nullptr);
      ioLines.push_back("  - Orvex_Stream: " + stream->GetDescription() +
                        "; fmt: " + StreamFormatToString(ReadStreamFormat(*stream)));
    }
  }
}

// The texts of the routing actions kept for the default virtual device.
std::string RoutingActionsLine(const RoutingManager* inRoutingManager) {
  const DeviceIdentity defaultDevice{corvail::FourCC("vdef"), 0};
  if (inRoutingManager == nullptr) return DeviceIdentityToString(defaultDevice);
  const RoutingHandlerActionMap& actions = inRoutingManager->GetRoutingHandlerDispatcher().GetRoutingActions();
  std::string text;
  const auto found = actions.find(defaultDevice);
  if (found != actions.end()) {
    for (const std::string& description : found->second.CopyDescriptions()) text += description;
  }
  return "Routing manager: [ " + text + " ]";
}

}  // namespace

std::vector<std::string> PlugInDiagnostics::DumpDeviceAndPortState() {
  std::vector<std::string> lines;
  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  bool needsUnlock = false;
  if (!routingMutex.Try(needsUnlock)) {
    OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Utilities,
            "Unable to lock mutex, Exiting DumpDeviceAndPortState");
    return lines;
  }
  struct Release {
    RoutingMutex& mMutex;
    bool mNeeded;
    ~Release() {
      if (mNeeded) mMutex.Unlock();
    }
  } release{routingMutex, needsUnlock};

  lines.push_back("Orvex_Devices (" + std::to_string(mPlugIn.GetVirtualDevices().size()) + "):");
  for (const Orvex_Device* device : mPlugIn.GetVirtualDevices()) {
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    AppendDeviceLines(*device, lines);
  }
  lines.push_back(RoutingActionsLine(mPlugIn.GetRoutingManager()));

  OX_PRECONDITION(kLogArea_Utilities, mPlugIn.GetPortManager() != nullptr);
  const std::vector<uint32_t> found = mPlugIn.GetPortManager()->CopyPortObjectsMatching(PortFilter());
  const std::set<uint32_t> portIDs(found.begin(), found.end());
  lines.push_back("Orvex_Ports (" + std::to_string(found.size()) + "):");
  for (const uint32_t portID : portIDs) {
    const Orvex_Port* const port = mPlugIn.GetPortManager()->FindPortByObjectID(portID);
    lines.push_back("- Orvex_Port: " + (port != nullptr ? port->GetDescription() : std::string()));
  }
  return lines;
}

void PlugInDiagnostics::DumpState() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  for (const std::string& line : DumpDeviceAndPortState()) {
    OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Utilities, "%s", line.c_str());
  }
}

std::vector<std::string> PlugInDiagnostics::DumpRoutingInformation() {
  const uint32_t ringerState = SystemSettingsManager_Kelvane::GetInstance().GetRingerSwitchState();
  std::vector<std::string> lines;
  lines.push_back("Routing Information:");
  lines.push_back("- Category: " + FourCCToString(mPlugIn.GetCurrentCategoryAndMode().mCategory));
  lines.push_back("- Mode: " + FourCCToString(mPlugIn.GetCurrentCategoryAndMode().mMode));
  lines.push_back(std::string("- Ringer State: ") + (ringerState != 0 ? "Enabled" : "Disabled"));
  // Override ports are never instantiated before published ports exist, so no override line.
  lines.push_back("- Activation Trigger: " + FourCCToString(mPlugIn.GetClientRequestedActivationInfo().mTrigger));
  if (!mPlugIn.GetClientRequestedActivationInfo().mDeviceUID.empty()) {
    lines.push_back("- Activation Device: " + mPlugIn.GetClientRequestedActivationInfo().mDeviceUID);
  }
  for (std::string& line : DumpDeviceAndPortState()) lines.push_back(std::move(line));
  for (std::string& line : PirvaneClockDeviceManager::GetInstance().DumpState()) lines.push_back(std::move(line));
  return lines;
}

void PlugInDiagnostics::LogRoutingInformation() {
  const std::vector<std::string> lines = DumpRoutingInformation();
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "***** Logging Current OX State *****");
  for (const std::string& line : lines) OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", line.c_str());
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
}

void PlugInDiagnostics::DumpCurrentState(const PlugInPropertyRequest&, uint32_t, const void*) {
  LogRoutingInformation();
}

void PlugInDiagnostics::RegisterStateDumpHandler(PlugInDiagnostics& inDiagnostics) {
  {
    std::lock_guard<std::mutex> lock(sStateDumpMutex);
    sStateDumpPlugIn = &inDiagnostics;
  }
  std::call_once(sStateDumpOnce, [] {
    const CorvailStatus status = CorvailRegisterStateDumpSubsystem(1, "Orvex", &StateDumpHandler, nullptr);
    OX_ASSERT_NOERR(kLogArea_OrvexPlugIn, status, "state dump registration failed");
  });
}

void PlugInDiagnostics::ForgetStateDumpPlugIn(const PlugInDiagnostics* inDiagnostics) {
  std::lock_guard<std::mutex> lock(sStateDumpMutex);
  if (sStateDumpPlugIn == inDiagnostics) sStateDumpPlugIn = nullptr;
}

void PlugInDiagnostics::StateDumpHandler(FILE* inStream, void* /*inClientData*/) {
  // Held for the whole dump so that the plug-in object cannot go away under it.
  std::lock_guard<std::mutex> lock(sStateDumpMutex);
  if (sStateDumpPlugIn == nullptr || inStream == nullptr) return;
  PlugInDiagnostics* const diagnostics = sStateDumpPlugIn;
  // A failing dump must not reach the host's facility: it writes nothing.
  const std::vector<std::string> lines =
      ExceptionBarrier([diagnostics] { return diagnostics->DumpRoutingInformation(); }, "", __LINE__);
  for (const std::string& line : lines) std::fprintf(inStream, "%s\n", line.c_str());
}

namespace {

// " ( code )" for the Bluetooth ports' 'baid' value when they have one that is not 0.
std::string BluetoothValueText(const Port& inPort) {
  const uint32_t type = inPort.GetPortType();
  if (type != corvail::FourCC("phpB") && type != corvail::FourCC("pmbt") && type != corvail::FourCC("phpb")) return {};
  const CorvailPropertyAddress address{corvail::FourCC("baid"), corvail::FourCC("glob"), 0};
  if (inPort.GetOwningDevice() == nullptr || inPort.IsTornDown() || !inPort.HasProperty(address)) return {};
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  inPort.GetPropertyData(address, 0, nullptr, size, &value);
  return value != 0 ? " ( " + FourCCToString(value) + " )" : std::string();
}

// " ( sub-port )" and " ( polar pattern )" for a client's preferred sub-port. A port whose kind
// has no polar patterns leaves the pattern out: the text goes into reports and must not fail them.
std::string PreferredSubPortText(const Port& inPort) {
  const Option<uint32_t>& preferred = inPort.GetPreferredClientSubPortID();
  if (!preferred) return {};
  const uint32_t subPort = preferred.Value();
  std::string text = " ( " + FourCCToString(subPort) + " )";
  const SubPortList& subPorts = inPort.GetSubPorts();
  const bool known = std::any_of(subPorts.begin(), subPorts.end(), [subPort](const std::shared_ptr<SubPort>& s) {
    return s != nullptr && s->GetID() == subPort;
  });
  if (!known) return text;
  try {
    text += " ( " + FourCCToString(inPort.CopyPolarPatterns(subPort, inPort.GetBeamDirectionPreference())) + " )";
  } catch (const std::exception&) {
    // The port logged why.
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "No polar pattern for sub-port %s of port %s", FourCCToString(subPort).c_str(),
                 inPort.GetDescription().c_str());
  }
  return text;
}

}  // namespace

std::string PortListToString(const PortList& inPorts) {
  std::string text = "[ ";
  bool first = true;
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    if (!first) text += ", ";
    first = false;
    text += FourCCToString(port->GetPortType()) + " ( " + FourCCToString(port->GetSubType()) + " )" +
            BluetoothValueText(*port) + PreferredSubPortText(*port);
  }
  return text + " ]";
}

}  // namespace ox
