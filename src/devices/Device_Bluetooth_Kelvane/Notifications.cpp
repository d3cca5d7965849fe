// The Bluetooth device's listeners: what the host's Bluetooth property changes do to the device
// and its ports (in-ear status, names, listen mode, ownership and its requests, connection
// failures, endpoint type, the relayed property changes).
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "log/Trace.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/Port_Bluetooth_Kelvane.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kTraceInEarUpdateBegin = 0x2B040828;
constexpr uint32_t kTraceInEarUpdateEnd = 0x2B04082C;
constexpr uint32_t kTraceOwnershipChangeBegin = 0x2B040838;
constexpr uint32_t kTraceOwnershipChangeEnd = 0x2B04083C;

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }

// The selectors whose changes the device follows, in order.
constexpr uint32_t kBluetoothNotificationSelectors[] = {
    FourCC("iesp"), FourCC("iess"), FourCC("boac"), FourCC("bacf"), FourCC("iede"), FourCC("lstm"), FourCC("usdv"),
    FourCC("lnam"), FourCC("sphs"), FourCC("spmd"), FourCC("spcf"), FourCC("btsf"), FourCC("hrfa"), FourCC("htss")};

// The device's hands-free ports, whatever their state.
PortFilter HandsFreeFilter() {
  PortFilter filter;
  filter.mPortTypes = {FourCC("pmbt"), FourCC("phpb")};
  return filter;
}

}  // namespace

bool Device_Bluetooth_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  AddPropertyListeners({{FourCC("vold"), FourCC("outp"), 0}, Global(FourCC("usdv"))});
  for (const uint32_t selector : kBluetoothNotificationSelectors) AddBluetoothPropertyListener(selector);
  return true;
}

void Device_Bluetooth_Kelvane::UnregisterAllPorts() {
  for (const uint32_t selector : kBluetoothNotificationSelectors) RemoveBluetoothPropertyListener(selector);
  RemoveAllPropertyListeners();
  Device_HAL_Common::UnregisterAllPorts();
}

uint32_t Device_Bluetooth_Kelvane::ReadOwnUInt32(uint32_t inSelector) const {
  const auto [status, value] = GetObjectPropertyUInt32(*this, Global(inSelector), 0, nullptr);
  if (status != 0 || !value) throw VLException(status != 0 ? status : kCorvailHardwareUnspecifiedError);
  return value.Value();
}

void Device_Bluetooth_Kelvane::NotifyBluetoothPorts(uint32_t inSelector) const {
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    if (auto* const bluetooth = dynamic_cast<const Port_Bluetooth_Kelvane*>(port.get())) {
      bluetooth->NotifyPropertiesChanged({inSelector});
    }
  }
}

void Device_Bluetooth_Kelvane::QueueHandler(std::function<void(Device_Bluetooth_Kelvane&)> inHandler) {
  const std::weak_ptr<PhysicalDevice> weak = weak_from_this();
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [weak, handler = std::move(inHandler)] {
    ExceptionBarrier(
        [&] {
          const std::shared_ptr<PhysicalDevice> held = weak.lock();
          if (auto* const device = dynamic_cast<Device_Bluetooth_Kelvane*>(held.get())) handler(*device);
        },
        "Device_Bluetooth_Kelvane/Notifications.cpp", __LINE__);
  });
}

CorvailStatus Device_Bluetooth_Kelvane::HandleBluetoothPropertiesChanged(CorvailObjectID, uint32_t inNumberAddresses,
                                                                         const CorvailPropertyAddress* inAddresses,
                                                                         void* inClientData) {
  auto* const device = static_cast<Device_Bluetooth_Kelvane*>(inClientData);
  if (inNumberAddresses == 0 || device == nullptr || inAddresses == nullptr) return 0;
  ExceptionBarrier(
      [&] {
        const std::string uid = detail::PortText(device->CopyUID());
        using Self = Device_Bluetooth_Kelvane;
        for (uint32_t i = 0; i < inNumberAddresses; ++i) {
          const uint32_t selector = inAddresses[i].mSelector;
          OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                  "Received notification (%s) from bluetooth audio device with UID \"%s\"",
                  FourCCToString(selector).c_str(), uid.c_str());
          switch (selector) {
            case FourCC("iesp"):
            case FourCC("iess"):
            case FourCC("pris"):
              device->QueueHandler([](Self& inDevice) { inDevice.UpdateInEarStatus(); });
              break;
            case FourCC("iede"):
              device->QueueHandler([](Self& inDevice) { inDevice.HandleHeadsetDetectionChanged(); });
              break;
            case FourCC("lnam"):
              device->QueueHandler([](Self& inDevice) { inDevice.HandleNameChanged(); });
              break;
            case FourCC("lstm"):
              device->QueueHandler([](Self& inDevice) { inDevice.HandleListenModeChanged(); });
              break;
            case FourCC("boac"):
              device->QueueHandler([](Self& inDevice) { inDevice.HandleOwnershipChanged(); });
              break;
            case FourCC("bacf"):
              device->QueueHandler([](Self& inDevice) { inDevice.HandleConnectionFailed(); });
              break;
            case FourCC("hrfa"):
            case FourCC("htss"):
            case FourCC("spmd"):
            case FourCC("spcf"):
            case FourCC("sphs"):
              device->QueueHandler([selector](Self& inDevice) { inDevice.NotifyPortsOfPropertyChange(selector); });
              break;
            case FourCC("csco"):
              device->HandleOwnershipRequest(true);
              break;
            case FourCC("dsco"):
              device->HandleOwnershipRequest(false);
              break;
            case FourCC("usdv"):
              device->mEndpointType = ComputeEndpointType(device->GetObjectID());
              OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                      "Device category changed to '%s' for bluetooth audio device with UID \"%s\"",
                      FourCCToString(device->GetEndpointType()).c_str(), uid.c_str());
              break;
            default:
              OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                      "Unhandled notification (%s) from bluetooth audio device with UID \"%s\"",
                      FourCCToString(selector).c_str(), uid.c_str());
              break;
          }
        }
      },
      "Device_Bluetooth_Kelvane/Notifications.cpp", __LINE__);
  return 0;
}

void Device_Bluetooth_Kelvane::UpdateInEarStatus() {
  logging::TraceCode(kTraceInEarUpdateBegin, GetObjectID());
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    if (dynamic_cast<const Port_Bluetooth_Kelvane*>(port.get()) != nullptr) {
      port->UpdateHeadsetStatus(CopyInEarStatus(GetObjectID()));
    }
  }
  logging::TraceCode(kTraceInEarUpdateEnd, GetObjectID());
}

void Device_Bluetooth_Kelvane::HandleHeadsetDetectionChanged() {
  const uint32_t enabled = ReadOwnUInt32(FourCC("iede"));
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
          "Headset detection %sabled for Bluetooth device with UID \"%s\"", enabled != 0 ? "en" : "dis",
          detail::PortText(CopyUID()).c_str());
  QueueHandler([](Device_Bluetooth_Kelvane& inDevice) { inDevice.UpdateInEarStatus(); });
}

void Device_Bluetooth_Kelvane::HandleNameChanged() {
  const std::string uid = detail::PortText(CopyUID());
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    const PortLocalizedName names(port->GetPortType(), GetObjectID());
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Bluetooth audio device with UID \"%s\" and port type %s, changed name to \"%s\"", uid.c_str(),
            FourCCToString(port->GetPortType()).c_str(), detail::PortText(names.mHardwareName).c_str());
    port->SetNames(names);
  }
}

void Device_Bluetooth_Kelvane::HandleListenModeChanged() {
  const uint32_t mode = ReadOwnUInt32(FourCC("lstm"));
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
          "Audio listen mode changed to %u for bluetooth audio device with UID \"%s\"", mode,
          detail::PortText(CopyUID()).c_str());
  NotifyBluetoothPorts(FourCC("lstm"));
}

void Device_Bluetooth_Kelvane::HandleConnectionFailed() {
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth,
          "Audio connection failed for bluetooth audio device with UID \"%s\"", detail::PortText(CopyUID()).c_str());
  NotifyBluetoothPorts(FourCC("sacf"));
}

void Device_Bluetooth_Kelvane::NotifyPortsOfPropertyChange(uint32_t inSelector) {
  const std::string uid = detail::PortText(CopyUID());
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Bluetooth property %s has changed for BT device UID \"%s\"", FourCCToString(inSelector).c_str(),
            uid.c_str());
    if (auto* const bluetooth = dynamic_cast<const Port_Bluetooth_Kelvane*>(port.get())) {
      bluetooth->NotifyPropertiesChanged({inSelector});
    }
  }
}

void Device_Bluetooth_Kelvane::HandleSpatialModeChanged() {
  const std::string uid = detail::PortText(CopyUID());
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    const uint32_t value = ReadOwnUInt32(FourCC("spen"));
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "BluetoothSpatialAudioEnabled changed to %d for BT device UID \"%s\" ", static_cast<int>(value),
            uid.c_str());
    if (auto* const bluetooth = dynamic_cast<const Port_Bluetooth_Kelvane*>(port.get())) {
      bluetooth->NotifyPropertiesChanged({FourCC("spen")});
    }
  }
}

void Device_Bluetooth_Kelvane::HandleOwnershipChanged() {
  logging::TraceCode(kTraceOwnershipChangeBegin, GetObjectID());
  const bool owned = ReadOwnUInt32(FourCC("boac")) == 1;
  mOwnershipState = owned ? 1 : 2;
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
          "Audio connection ownership changed to %s for bluetooth audio device with UID \"%s\"",
          owned ? "true" : "false", detail::PortText(CopyUID()).c_str());
  const PortList ports = CopyPorts();
  if (!owned) {
    PortManager::GetInstance().SetPortsRoutable(ports, false, false);
  } else if (!ports.empty()) {
    PortManager::GetInstance().UpdatePorts(PortUpdateMap{{FourCC("ppup"), ports}}, false);
  }
  NotifyBluetoothPorts(FourCC("osac"));
  logging::TraceCode(kTraceOwnershipChangeEnd, GetObjectID());
}

void Device_Bluetooth_Kelvane::HandleOwnershipRequest(bool inTake) {
  const char* const request = inTake ? "take" : "relinquish";
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Bluetooth initiated %s request on physical device %s.",
          request, GetDescription().c_str());
  const PortFilter filter = HandsFreeFilter();
  if (inTake && RunTimeDefaults::PreferInEarOverStolbar()) {
    PortFilter connected = filter;
    connected.mCriteria = PortFilter::kConnectedCriteria;
    if (!PortManager::GetInstance().CopyConnectedPortsMatching(connected).empty()) {
      OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Ignoring Bluetooth initiated %s request.", request);
      return;
    }
  }
  QueueHandler([filter, inTake](Device_Bluetooth_Kelvane& inDevice) {
    PortManager::GetInstance().SetPortsRoutable(inDevice.CopyPortsMatching(filter), inTake, false);
  });
}

}  // namespace ox
