// Whether a proposed route configuration would disturb what is playing: virtual devices that
// would appear or vanish, or a default device that would lose or change its output. The request
// is parsed and evaluated as a real change would be, and nothing is activated. Host request
// threads, under the Global Routing Mutex taken by the property operation.
#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "physical/HALPropertyReaders.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/RouteQueryFrame.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "routing/engine/RoutingManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace routequery;

constexpr const char* kPropertyName = "kOrvexPlugInPropertyRouteConfigurationIsDisruptive";

enum class TriggerClass { kDisruptive, kEvaluated, kUnsupported };

TriggerClass ClassifyTrigger(uint32_t inTrigger) {
  static const std::set<uint32_t> sDisruptive = {
      FourCC("btbp"), FourCC("btdt"), FourCC("clbt"), FourCC("clcp"), FourCC("clho"), FourCC("clmk"), FourCC("clsi"),
      FourCC("clsp"), FourCC("cpvc"), FourCC("davc"), FourCC("hdvc"), FourCC("hstr"), FourCC("vehb"), FourCC("whbp")};
  static const std::set<uint32_t> sEvaluated = {
      FourCC("2ear"), FourCC("auto"), FourCC("away"), FourCC("cldf"), FourCC("dict"), FourCC("home"), FourCC("im2e"),
      FourCC("imsg"), FourCC("none"), FourCC("post"), FourCC("rais"), FourCC("uibp"), FourCC("voic")};
  if (sDisruptive.count(inTrigger) != 0) return TriggerClass::kDisruptive;
  if (sEvaluated.count(inTrigger) != 0) return TriggerClass::kEvaluated;
  return TriggerClass::kUnsupported;
}

// Whether a virtual device appearing or vanishing disturbs playback; an unknown type does.
bool IsDisruptiveDeviceType(uint32_t inDeviceType) {
  static const std::set<uint32_t> sQuiet = {FourCC("vcal"), FourCC("vbrv"), FourCC("vlqd"),
                                            FourCC("vnbr"), FourCC("vspa"), FourCC("vspd")};
  static const std::set<uint32_t> sDisruptive = {FourCC("vdef"), FourCC("vdfi"), FourCC("vodd"), FourCC("vsyl"),
                                                 FourCC("vsyr"), FourCC("vsys"), FourCC("vzzz")};
  if (sQuiet.count(inDeviceType) != 0) return false;
  OX_ASSERT(kLogArea_OrvexPlugIn, sDisruptive.count(inDeviceType) != 0, "Invalid Orvex Device Type %s",
            FourCCToString(inDeviceType).c_str());
  return true;
}

std::string IdentitySetText(const std::set<DeviceIdentity>& inIdentities) {
  std::string text = "{ ";
  for (const DeviceIdentity& identity : inIdentities) {
    text += (text.size() > 2 ? ", " : "") + DeviceIdentityToString(identity);
  }
  return text + " }";
}

std::string IDSetText(const std::set<uint32_t>& inIDs) {
  std::string text = "{ ";
  for (const uint32_t id : inIDs) text += (text.size() > 2 ? ", " : "") + std::to_string(id);
  return text + " }";
}

}  // namespace

bool RouteChangeRunner::IsRouteConfigurationDisruptive(QBDictionaryRef inRequest) const {
  OX_PRECONDITION(kLogArea_Utilities, inRequest != nullptr);
  // A port query's keys and the screen-dark policy have no place here.
  std::vector<RequestKey> refused = PortQueryRefusedKeys();
  refused.push_back(kScreenDarkPolicy);
  RefuseKeys(inRequest, kPropertyName, refused);

  // The default device's output ports now.
  const auto found = std::find_if(mPlugIn.mVirtualDevices.begin(), mPlugIn.mVirtualDevices.end(), [](const Orvex_Device* device) {
    return device != nullptr && device->GetIdentity().mDeviceType == FourCC("vdef");
  });
  const Orvex_Device* const defaultDevice = found != mPlugIn.mVirtualDevices.end() ? *found : nullptr;
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, defaultDevice, std::runtime_error, "No default OXT could be found!");
  const std::set<uint32_t> currentOutputs = defaultDevice->GetPorts(true);

  // The trigger decides, or sends the configuration to be evaluated.
  const PluginRouteConfiguration parsed = mPlugIn.MakeRouteRequestParser().CreateRouteConfiguration(inRequest, false, true);
  const RouteConfiguration& configuration = parsed.mRouteConfiguration;
  const uint32_t trigger = configuration.mRouteInitiationInfo.mTrigger;
  bool disruptive = true;
  switch (ClassifyTrigger(trigger)) {
    case TriggerClass::kDisruptive:
      OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "The initiation context trigger value: %s would be disruptive",
             FourCCToString(trigger).c_str());
      break;
    case TriggerClass::kUnsupported:
      OX_THROW(kLogArea_OrvexPlugIn, std::logic_error, "Unsupported trigger %s.", FourCCToString(trigger).c_str());
    case TriggerClass::kEvaluated:
      disruptive = IsEvaluatedConfigurationDisruptive(configuration, currentOutputs);
      break;
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "The proposed route configuration would %s disruptive",
         disruptive ? "be" : "not be");
  return disruptive;
}

bool RouteChangeRunner::IsEvaluatedConfigurationDisruptive(const RouteConfiguration& inConfiguration,
                                                      const std::set<uint32_t>& inCurrentOutputs) const {
  // Evaluated without being applied.
  const RoutingManager::RouteEvaluation evaluation =
      mPlugIn.mRoutingManager->EvaluateRouteConfiguration(inConfiguration, kActivePortsFilter_All);
  ThrowUnlessRouted(evaluation.mStatus, kPropertyName);

  // The devices that would come or go.
  std::set<DeviceIdentity> current;
  for (const Orvex_Device* device : mPlugIn.mVirtualDevices) {
    if (device != nullptr && !device->IsHidden()) current.insert(device->GetIdentity());
  }
  std::set<DeviceIdentity> proposed;
  for (const RoutingManager::RouteEvaluation::Entry& entry : evaluation.mEntries) proposed.insert(entry.mIdentity);
  std::set<DeviceIdentity> differing;
  std::set_symmetric_difference(current.begin(), current.end(), proposed.begin(), proposed.end(),
                                std::inserter(differing, differing.end()));
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Differing Devices : %s", IdentitySetText(differing).c_str());

  // A disruptive kind among them is enough.
  for (const DeviceIdentity& identity : differing) {
    if (IsDisruptiveDeviceType(identity.mDeviceType)) return true;
  }

  // The default device's output ports after the change.
  const DeviceIdentity defaultIdentity{FourCC("vdef"), 0};
  const auto entry = std::find_if(
      evaluation.mEntries.begin(), evaluation.mEntries.end(),
      [&](const RoutingManager::RouteEvaluation::Entry& candidate) { return candidate.mIdentity == defaultIdentity; });
  OX_THROW_IF(kLogArea_OrvexPlugIn, entry == evaluation.mEntries.end(), std::runtime_error, "No Default oxt found");
  const PortFilter published = ClientVisiblePortFilter();
  std::set<uint32_t> proposedOutputs;
  for (const std::shared_ptr<Port>& port : entry->mPorts) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    if ((port->GetFlags() & kPortFlag_Input) == 0) proposedOutputs.insert(mPlugIn.mPortManager->GetObjectIDForPort(port, published));
  }

  // Disruptive unless the same single output port stays.
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn,
         "The current route configuration's default device has the following ouputs: %s",
         IDSetText(inCurrentOutputs).c_str());
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn,
         "The proposed route configuration's default device has the following ouputs: %s",
         IDSetText(proposedOutputs).c_str());
  if (inCurrentOutputs.size() != 1 || proposedOutputs != inCurrentOutputs) return true;
  // The port's type as the host shows it; the host's call comes back to this thread's plug-in.
  const HALPropertyResult<uint32_t> type =
      HALGetPropertyValue<uint32_t>(*proposedOutputs.begin(), CorvailPropertyAddress{FourCC("ptyp"), FourCC("glob"), 0});
  if (type.status != 0 || !type.value) {
    throw VLException(type.status != 0 ? type.status : kCorvailHardwareUnspecifiedError);
  }
  return type.value.Value() != FourCC("phpw") && type.value.Value() != FourCC("pspk");
}

}  // namespace ox
