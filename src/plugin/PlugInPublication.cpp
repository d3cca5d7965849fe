// What an applied route result tells the client and the host: the public route configuration
// (and the current device descriptions, which share its device dictionary), the visibility
// changes and the publication of created and removed objects.
// On the route-changing thread under the Global Routing Mutex. Never on an IO thread.
#include <set>
#include <string>
#include <vector>

#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "streams/DeviceState.h"
#include "device/Orvex_Device.h"
#include "fennick/QBArray.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInPublication.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;
constexpr int32_t kArea = kLogArea_OrvexPlugIn;
// Any virtual device type; the port must be visible to clients.
constexpr uint32_t kVisiblePortCriteria = 0x2AA8AAA;

// The identity part of a device dictionary, which both kinds of description share.
VLQBDictionary MakeDeviceDictionary(const Orvex_Device& inDevice, bool inPersisted,
                                    const std::vector<uint32_t>& inInputs, const std::vector<uint32_t>& inOutputs) {
  VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  AddRouteConfigurationNumber(dictionary, "device ID", inDevice.GetObjectID());
  const TL::QB::StringRef uid(inDevice.CopyDeviceUID());
  AddRouteConfigurationValue(dictionary, "device UID", uid.get());
  AddRouteConfigurationValue(dictionary, "device name", uid.get());
  AddRouteConfigurationNumber(dictionary, "device type", inDevice.GetIdentity().mDeviceType);
  AddRouteConfigurationNumber(dictionary, "device context id", inDevice.GetIdentity().mContextID);
  AddRouteConfigurationValue(dictionary, "persisted", inPersisted ? kQBBooleanTrue : kQBBooleanFalse);
  AddRouteConfigurationValue(dictionary, "input ports", VLQBArray::FromUInt32Vector(inInputs).Get());
  AddRouteConfigurationValue(dictionary, "output ports", VLQBArray::FromUInt32Vector(inOutputs).Get());
  return dictionary;
}

void AppendValue(const VLQBArray& ioArray, QBTypeRef inValue) {
  if (ioArray.Get() == nullptr || inValue == nullptr) return;
  QBArrayAppendValue(const_cast<QBMutableArrayRef>(ioArray.Get()), inValue);
}

}  // namespace

VLQBArray PlugInPublication::CopyDeviceDescriptions() const {
  if (!GetGlobalRoutingMutex().IsOwnedByCurrentThread()) {
    OX_LOG(kLogLevel_Error, kLogArea_Utilities, "ASSERTION FAILURE: \"The state mutex is not held by this thread.\"");
  }
  const VLQBArray descriptions = VLQBArray::FromUInt32Vector({});
  for (const Orvex_Device* device : mPlugIn.mVirtualDevices) {
    if (device == nullptr) continue;
    if (device->IsHidden()) {
      OX_LOG(kLogLevel_Minutiae, kArea, "OXT %s is marked hidden, excluding from Device Descriptions",
             DeviceIdentityToString(device->GetIdentity()).c_str());
      continue;
    }
    const std::set<uint32_t>& inputs = device->GetPorts(false);
    const std::set<uint32_t>& outputs = device->GetPorts(true);
    const VLQBDictionary dictionary =
        MakeDeviceDictionary(*device, true, std::vector<uint32_t>(inputs.begin(), inputs.end()),
                             std::vector<uint32_t>(outputs.begin(), outputs.end()));
    AppendValue(descriptions, dictionary.Get());
  }
  return descriptions;
}

VLQBDictionary PlugInPublication::BuildPublicRouteConfiguration(
    const PluginRouteUpdateResult& inResult, const std::vector<std::pair<Orvex_Device*, PortList>>& inPublicList,
    const std::map<DeviceIdentity, uint32_t>& inContexts, const std::set<DeviceIdentity>& inHintedDevices) {
  // The category, mode and colistening of the route.
  const PluginRouteInfo& info = inResult.GetRouteInfo();
  const VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  const uint32_t category = info.mCategoryMode.mCategory;
  AddRouteConfigurationNumber(dictionary, "route change reason", inResult.mRouteChangeReason);
  AddRouteConfigurationNumber(dictionary, "category", ReportedCategory(category));
  AddRouteConfigurationNumber(dictionary, "mode", info.mCategoryMode.mMode);
  if (info.mCategoryMode.mOutputMode) {
    AddRouteConfigurationNumber(dictionary, "optional output mode", info.mCategoryMode.mOutputMode.Value());
  }
  if (info.mColisteningActive) AddRouteConfigurationNumber(dictionary, "morvish session", 1);
  AddVoiceProcessingConfiguration(dictionary, inResult, mPlugIn.IsVoiceProcessingEnabled());

  // Each public device with its visible ports, which also become the routes in force.
  const VLQBArray devices = VLQBArray::FromUInt32Vector({});
  mPlugIn.mActiveRoutes.clear();
  PortFilter filter;
  filter.mCriteria = kVisiblePortCriteria;
  for (const auto& [device, ports] : inPublicList) {
    const DeviceIdentity& identity = device->GetIdentity();
    const std::string text = DeviceIdentityToString(identity);
    if (device->IsHidden()) {
      OX_LOG(kLogLevel_Error, kArea, "ASSERTION FAILURE: \"Hidden Device [%s] within the Route Configuration Info\"",
             text.c_str());
    }
    mPlugIn.mActiveRoutes.emplace_back(identity, ports);
    const auto context = inContexts.find(identity);
    if (context == inContexts.end()) {
      OX_LOG(kLogLevel_Error, kArea, "ASSERTION FAILURE: \"Unable to find reconfiguration context for device %s\"",
             text.c_str());
    }
    const bool persisted = context != inContexts.end() &&
                           (context->second == kReconfigurationContextHideReveal ||
                            context->second == kReconfigurationContextPersist) &&
                           inHintedDevices.count(identity) == 0;
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> outputs;
    for (const std::shared_ptr<Port>& port : ports) {
      OX_PRECONDITION(kArea, port != nullptr);
      if ((port->GetFlags() & kPortFlag_Visible) == 0) continue;
      const uint32_t id = mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->GetObjectIDForPort(port, filter) : 0;
      ((port->GetFlags() & kPortFlag_Input) != 0 ? inputs : outputs).push_back(id);
    }
    AppendValue(devices, MakeDeviceDictionary(*device, persisted, inputs, outputs).Get());
  }
  AddRouteConfigurationValue(dictionary, "active devices", devices.Get());
  return dictionary;
}

void PlugInPublication::PublishObjectChanges(const ObjectPublicationChanges& inChanges) {
  CorvailHardwarePlugInRef plugIn = mPlugIn.GetInterface();
  for (const CorvailObjectID objectID : inChanges.GetChangedDevices()) {
    OX_LOG(kLogLevel_Minutiae, kArea, "Changing visibility of object ID %u.", objectID);
    const CorvailPropertyAddress hidden{FourCC("hdnq"), FourCC("glob"), 0};
    const CorvailStatus status = CorvailHardwarePlugIn_PropertiesChanged(plugIn, objectID, 1, &hidden);
    OX_ASSERT_NOERR(kArea, status, "error informing the HAL of changed visibility of objects");
  }
  for (const ObjectPublicationChanges::OwnerEntry& entry : inChanges.GetOwnerEntries()) {
    for (const CorvailObjectID id : entry.mToPublish) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Publishing object ID %u (owning object ID: %u).", id, entry.mOwner);
    }
    for (const CorvailObjectID id : entry.mToUnpublish) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Unpublishing object ID %u (owning object ID: %u).", id, entry.mOwner);
    }
    const CorvailStatus status = CorvailHardwarePlugIn_ObjectsPublishedAndDied(
        plugIn, entry.mOwner, static_cast<uint32_t>(entry.mToPublish.size()), entry.mToPublish.data(),
        static_cast<uint32_t>(entry.mToUnpublish.size()), entry.mToUnpublish.data());
    OX_ASSERT_NOERR(kArea, status, "error publishing and destroying objects");
  }
}

}  // namespace ox
