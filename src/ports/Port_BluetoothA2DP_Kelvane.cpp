/*
 * Combines the in-ear state of an A2DP output with that of its partners, applies the result to
 * their routability, and answers the device's out-of-band identifier and configuration sub-type.
 * CopyAssociatedPorts builds the group anew from the connected ports. ComputeInEarState merges the
 * partners' states only while the splitter flag is set, and ApplyInEarState passes the outcome to
 * the whole group. A change of the flag compares the combined state before and after it, the
 * second half on the notification queue. That flag is the only member declared here that changes
 * after construction.
 */
#include "ports/Port_BluetoothA2DP_Kelvane.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortFilter.h"
#include "ports/PortKindConstants.h"
#include "ports/PortManager.h"
#include "services/NotificationManager.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

CorvailPropertyAddress Global(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("glob"), 0}; }

TL::QB::ObjectRef ReadOOBUUID(CorvailObjectID inObjectID) {
  const HALPropertyResult<QBTypeRef> read = HALGetPropertyObject<QBTypeRef>(inObjectID, Global("dpid"));
  // A failed read, a missing value and a null object all end in an empty string, which HasOOBUUID
  // takes as no identifier.
  if (read.status == 0 && read.value && read.value.Value() != nullptr) return TL::QB::ObjectRef(read.value.Value());
  return TL::QB::ObjectRef(TL::QB::MakeString("").release());
}

// Identifiers are used on every product class but one, where the product must say it has them.
bool IsOOBUUIDAllowed() {
  if (!IsDeviceClassLunvar()) return true;
  return TXGetBoolAnswer("SupportsAccessoryDeviceIdentifiers");
}

}  // namespace

Port_BluetoothA2DP_Kelvane::Port_BluetoothA2DP_Kelvane(const PortTypeDescriptor& inDescriptor,
                                                       BluetoothAudioDevice& inDevice,
                                                       std::vector<uint32_t> inExcludedFilterValues,
                                                       const PortLocalizedName& inNames, const VLQBString& inUID,
                                                       const std::string& inPartnershipUID, bool inRoutable)
    : Port_Bluetooth_Kelvane(inDescriptor, inDevice, std::move(inExcludedFilterValues), inNames, inUID,
                             inPartnershipUID, inRoutable),
      mOOBUUID(ReadOOBUUID(inDevice.GetObjectID())),
      mOOBUUIDAllowed(IsOOBUUIDAllowed()) {}

Port_BluetoothA2DP_Kelvane::~Port_BluetoothA2DP_Kelvane() = default;

void Port_BluetoothA2DP_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                 const void* inQualifierData, uint32_t& ioDataSize,
                                                 void* outData) const {
  // Only the read of 'wssu' is sent to the device here; every other selector keeps the answer of
  // the Bluetooth base class.
  if (inAddress.mSelector != FourCC("wssu")) {
    return Port_Bluetooth_Kelvane::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                   outData);
  }
  GetDevicePropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

bool Port_BluetoothA2DP_Kelvane::IsCompatibleWith(const Port* inOther) const {
  return inOther != nullptr && inOther->GetPortType() != FourCC("phpb");
}

// --- the partner group --------------------------------------------------------------------------

PortList Port_BluetoothA2DP_Kelvane::CopyAssociatedPorts() const {
  PortFilter filter;
  filter.mPortTypes = {FourCC("phpB")};
  const PortList connected = PortManager::GetInstance().GetConnectedPortsMatching(filter);
  // A lone port has nobody to be grouped with, so the device is not even asked for its partners.
  if (connected.size() < 2) return {};
  const TL::QB::ArrayRef partners = GetBluetoothDevice().CopyProfiles();
  if (!partners) return {};
  PortList group;
  // The outer loop runs over the device's names, so the group follows their order and not that of
  // the PortManager: names B, A with connected ports A, B give B, A. A name without a connected
  // port is skipped, and the break takes at most one port for each name.
  for (QBIndex i = 0; i < partners.size(); ++i) {
    const std::string uid = TL::QB::ConvertToStdString(QBArrayGetValueAtIndex(partners.get(), i));
    for (const std::shared_ptr<Port>& port : connected) {
      const PhysicalDevice* const device = port->GetOwningDevice();
      if (device == nullptr || QBStringToStdString(device->CopyUID().Get()) != uid) continue;
      group.push_back(port);
      break;
    }
  }
  if (!group.empty()) {
    OX_LOG_DETAILS(kLogArea_Bluetooth, "Partner ports: %s", PortListToString(group, true).c_str());
  }
  return group;
}

// --- in-ear state -----------------------------------------------------------------------------

uint32_t Port_BluetoothA2DP_Kelvane::ComputeInEarState(const InEarStatus& inStatus) const {
  uint32_t state = inStatus.GetState();
  OX_LOG_DETAILS(kLogArea_Bluetooth, "InEarState for port with name \"%s\", UID \"%s\", and type '%s'is : %u",
                 QBStringToStdString(GetName().Get()).c_str(), UIDText().c_str(),
                 FourCCToString(GetPortType()).c_str(), state);
  if (!IsInSplitterRoute()) return state;
  // Unknown wins and sticks, then in the ear, then the starting state. Own state out with one
  // partner in gives in; own state in with one partner unknown gives unknown, and a later partner
  // that is in cannot change that.
  for (const std::shared_ptr<Port>& partner : CopyAssociatedPorts()) {
    if (partner.get() == this) continue;
    // Asks for the partner's own state, not its combined one: two partners in a splitter route
    // would otherwise keep asking each other without end.
    const uint32_t own = partner->GetInEarState(false);
    if (own == InEarStatus::kUnknown) {
      state = InEarStatus::kUnknown;
    } else if (own == InEarStatus::kInEar && state != InEarStatus::kUnknown) {
      state = InEarStatus::kInEar;
    }
  }
  return state;
}

uint32_t Port_BluetoothA2DP_Kelvane::GetInEarState(bool inCombined) const {
  const InEarStatus status = CopyInEarStatus();
  return inCombined ? ComputeInEarState(status) : status.GetState();
}

void Port_BluetoothA2DP_Kelvane::ApplyInEarState(bool inInEar) {
  const PortList group = CopyAssociatedPorts();
  // Without a group the base class applies the state to this port alone. With one, all its members
  // get the same routability, true only for in the ear.
  if (group.empty()) return Port_Bluetooth_Kelvane::ApplyInEarState(inInEar);
  SetRoutabilityForPorts(group, inInEar);
}

void Port_BluetoothA2DP_Kelvane::ApplyDetectionOff(const InEarStatus& inOldStatus) {
  if (!IsRoutingPermitted()) return;
  // Judged by the status handed in, not the current one. A port that was in the ear and still not
  // routable is left as it is; in the remaining cases this port alone, not its group, becomes
  // routable.
  if (ComputeInEarState(inOldStatus) == InEarStatus::kInEar && !IsRoutable()) return;
  SetRoutabilityForPorts({shared_from_this()}, true);
}

// --- the splitter flag --------------------------------------------------------------------------

void Port_BluetoothA2DP_Kelvane::SetInSplitterRoute(bool inInSplitterRoute) {
  if (!HasProperty(Global("wssu"))) return;
  // Must come before the exchange, because ComputeInEarState reads the flag: afterwards it would
  // already give the new combination and no change could be seen.
  const uint32_t before = ComputeInEarState(CopyInEarStatus());
  // The exchange returns the former value, so of several callers setting the same value only the
  // one that really flips the flag queues a re-evaluation.
  if (mInSplitterRoute.exchange(inInSplitterRoute) == inInSplitterRoute) return;
  ReevaluateAfterSplitterChange(before);
}

void Port_BluetoothA2DP_Kelvane::ReevaluateAfterSplitterChange(uint32_t inStateBefore) {
  // The block holds only a weak reference, so a queued re-evaluation does not keep the port alive;
  // if it is gone or disconnected by then, nothing happens.
  const std::weak_ptr<Port> weak = weak_from_this();
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [weak, inStateBefore] {
    ExceptionBarrier(
        [&] {
          const std::shared_ptr<Port> held = weak.lock();
          auto* const port = dynamic_cast<Port_BluetoothA2DP_Kelvane*>(held.get());
          if (port == nullptr || !port->IsConnected()) return;
          // The status is read afresh when the block runs, so it may also differ because the ears
          // changed meanwhile. Without detection there is no state to apply, and an unchanged
          // state leaves the routability alone.
          const InEarStatus status = port->CopyInEarStatus();
          if (!status.mDetectionEnabled) return;
          const uint32_t now = port->ComputeInEarState(status);
          if (now != inStateBefore) port->ApplyInEarState(now == InEarStatus::kInEar);
        },
        "", __LINE__);
  });
}

// --- the out-of-band identifier -----------------------------------------------------------------

bool Port_BluetoothA2DP_Kelvane::HasOOBUUID() const { return mOOBUUIDAllowed && !CopyDeviceIdentifiers().empty(); }

std::string Port_BluetoothA2DP_Kelvane::CopyDeviceIdentifiers() const {
  if (!mOOBUUID) throw std::runtime_error("Could not construct");
  return TL::QB::ConvertToStdString(mOOBUUID.get());
}

bool Port_BluetoothA2DP_Kelvane::IsAlternateOXTActive() const {
  // Only a definite out of the ear rules the port out; an unknown state still passes.
  if (!HasOOBUUID() || GetInEarState(true) == InEarStatus::kOutOfEar) return false;
  return IsRoutingPermitted();
}

uint32_t Port_BluetoothA2DP_Kelvane::GetPortSubType() const {
  const Option<uint32_t> endpoint = GetTypeAttribute();
  if (!endpoint || endpoint.Value() != FourCC("ephp")) return FourCC("wdef");
  if (SupportsInEarStatus()) return FourCC("aa2d");
  BluetoothAudioDevice& device = GetBluetoothDevice();
  // Having 'swsp' is not enough, its value must also read as non-zero. 'swen' goes only into the
  // log line and does not affect the sub-type.
  const bool hasSoftware = device.HasBluetoothProperty(Global("swsp"));
  const bool hasEnable = device.HasBluetoothProperty(Global("swen"));
  bool software = false;
  if (hasSoftware) {
    const auto [status, value] = GetObjectPropertyUInt32(device, Global("swsp"), 0, nullptr);
    software = status == 0 && value && value.Value() != 0;
  }
  OX_LOG_DETAILS(kLogArea_Bluetooth, "HasProperty(swsp): %d HasProperty(swen): %d SupportsSoftwareVolume: %d",
                 hasSoftware ? 1 : 0, hasEnable ? 1 : 0, software ? 1 : 0);
  return software ? FourCC("aa2d") : FourCC("wdef");
}

}  // namespace ox
