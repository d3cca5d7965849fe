// The colistening record in force and the override to the partner port ('vovp'): during
// colistening a client moves the default device from its Bluetooth port to that port's partner.
// Host request thread, under the Global Routing Mutex taken in sections around the route change;
// never an IO thread.
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInColistening.h"
#include "plugin/PluginRouteConfiguration.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/engine/RouteChangeOperations.h"
#include "routing/engine/RouteToPartnerHandler.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr const char* kClientCause = "client request";

std::string PortName(const std::shared_ptr<Port>& inPort) {
  return inPort != nullptr ? QBStringToStdString(inPort->CopyName().Get()) : std::string("None");
}

bool IsBluetoothRouteType(uint32_t inType) {
  return inType == FourCC("phpB") || inType == FourCC("phpb") || inType == FourCC("pleo");
}

}  // namespace

void PlugInColistening::GetOverrideToPartnerPort(const PlugInPropertyRequest&, uint32_t&, void*) const {
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s",
         "GetProperty kOrvexPlugInPropertyOverrideToPartnerPort not supported");
}

void PlugInColistening::OverrideToPartnerPort(const PlugInPropertyRequest&, uint32_t, const void* inData) {
  // The route change takes the Global Routing Mutex itself and leaves it released, so the steps
  // around it take it in sections.
  std::unique_ptr<RouteToPartnerHandler> handler;
  RouteToPartnerHandler::PortPair ports;
  Orvex_PlugInColisteningInfo saved;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    // Only while colistening, with the default device routed to a Bluetooth port.
    OX_THROW_IF(kLogArea_OrvexPlugIn, mInfo.mState == kColisteningState_Inactive, std::runtime_error,
                "Error routing to partner port - Not in colistening route");
    const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice({FourCC("vdef"), 0});
    OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, defaultDevice, std::runtime_error, "No default OXT found");
    const Orvex_Port* const routed = FindRoutedPort(defaultDevice, *mPlugIn.GetPortManager(), true);
    const std::shared_ptr<Port> routedPort = routed != nullptr ? routed->GetPort() : nullptr;
    OX_THROW_IF(kLogArea_OrvexPlugIn, routedPort == nullptr, std::runtime_error,
                "Error routing to partner port - No output port found for default oxt");
    const uint32_t type = routedPort->GetPortType();
    OX_THROW_IF(kLogArea_OrvexPlugIn, !IsBluetoothRouteType(type), std::runtime_error,
                "Error routing to partner port - Default OXT not routed to bluetooth (routed to %s)",
                FourCCToString(type).c_str());
    // A routed input port hands over its input; any other, its output.
    if (type == FourCC("pleo")) {
      handler = std::make_unique<InputRouteToPartnerHandler>(defaultDevice, *mPlugIn.GetPortManager());
    } else {
      handler = std::make_unique<OutputRouteToPartnerHandler>(defaultDevice, *mPlugIn.GetPortManager());
    }
    saved = mInfo;
  }
  // From here every failure puts the record back.
  Oath restore(false, [this, saved] {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    mInfo = saved;
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", "Resetting state as routing to partner failed");
  });
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    // The handler picks the ports to swap; the record names them.
    ports = handler->RouteToPartner();
    OX_ASSERT(kLogArea_OrvexPlugIn, mInfo.mState != kColisteningState_Inactive,
              "must transition from INITIAL_ROUTE|PARTNER_ROUTE -> PARTNER_ROUTE");
    mInfo = Orvex_PlugInColisteningInfo{kColisteningState_PartnerRoute, false, ports.first, ports.second};
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
           "Routing to partner: Disallowing port: %s, Allowing port: %s. Colistening Info: %s, current category-mode: "
           "%s",
           PortName(ports.first).c_str(), PortName(ports.second).c_str(),
           ColisteningInfoToString(mInfo).c_str(), CategoryModeToString(mPlugIn.GetCurrentCategoryAndMode()).c_str());
  }

  // The change; the reply names the category and mode.
  const auto [reason, description] = mPlugIn.GetRouteChangeRunner().PerformRouteChange(
      RouteToPartnerOperation(mPlugIn, mPlugIn.GetRoutingManager(), &ports.first, &ports.second));
  VLQBDictionary reply = description;
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Routing to partner port: result = %s", FourCCToString(reason).c_str());
  const bool described = reply.Get() != nullptr;
  if (!described) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "%s", "Invalid route description routing to partner port");
  } else {
    reply.AddUInt32(TL::QB::MakeString("category").get(),
                    ReportedCategory(mPlugIn.GetCurrentCategoryAndMode().mCategory));
    reply.AddUInt32(TL::QB::MakeString("mode").get(), mPlugIn.GetCurrentCategoryAndMode().mMode);
  }

  // A redundant result is never dumped in full.
  if (RouteChangeReasonCarriesNoRouteInfo(reason)) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
           "Route configuration change completed [ %s ]. Route description: Redundant.", kClientCause);
  } else {
    mPlugIn.GetRouteChangeRunner().LogRouteChangeCompletion(kClientCause, reply);
  }

  // The record stays only when the handler finds the partner port routed.
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    if (described && handler->Verify()) {
      restore.Dismiss();
    } else {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn, "%s", "Something went wrong ! Not routed to partner port");
      restore.Fulfill();
    }
  }
  const QBTypeRef out = described ? QBRetain(reply.Get()) : nullptr;
  std::memcpy(const_cast<void*>(inData), &out, sizeof(out));
}

void PlugInColistening::Save(const Orvex_PlugInColisteningInfo& inInfo) {
  mInfo = inInfo;
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
         "Saving morvish info in OXPlugin: %s:", ColisteningInfoToString(mInfo).c_str());
}

void PlugInColistening::ResetColisteningWithoutPartnerOutput() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (mInfo.mState == kColisteningState_Inactive) return;
  const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice({FourCC("vdef"), 0});
  OX_PRECONDITION(kLogArea_Utilities, defaultDevice != nullptr);
  const std::set<uint32_t> ports = defaultDevice->GetPorts(true);
  for (const uint32_t type : {FourCC("phpb"), FourCC("phpB"), FourCC("pleo")}) {
    if (HoldsPortType(mPlugIn.GetPortManager(), ports, type)) return;
  }
  mInfo.mState = kColisteningState_InitialRoute;
  mInfo.mApplyNonStereoHFPCulling = true;
  mInfo.mDisallowedPort.reset();
  mInfo.mAllowedPort.reset();
}

bool HoldsPortType(Orvex_PortManager* inManager, const std::set<uint32_t>& inPortIDs, uint32_t inPortType) {
  for (const uint32_t id : inPortIDs) {
    Orvex_Port* const port = inManager != nullptr ? inManager->FindPortByObjectID(id) : nullptr;
    const std::shared_ptr<Port> underlying = port != nullptr ? port->GetPort() : nullptr;
    if (underlying != nullptr && underlying->GetPortType() == inPortType) return true;
  }
  return false;
}

}  // namespace ox
