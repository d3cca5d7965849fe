/*
 * A wired output whose presence is a stored copy of what OstrelManager last reported.
 * RefreshConnectedState asks the manager and stores the answer, IsConnected returns it, and
 * TearDown resets it, each under the port's mutex.
 */
#include "ports/Port_OstrelLineOut_Kelvane.h"

#include "corvail/FourCC.h"
#include "services/OstrelManager.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

Port_OstrelLineOut_Kelvane::Port_OstrelLineOut_Kelvane(const PortTypeDescriptor& inDescriptor,
                                                       PhysicalDevice* inOwningDevice, const VLQBString& inUID)
    : BasicPort(inDescriptor, inOwningDevice, {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")},
                PortLocalizedName(inDescriptor.mPortType), inUID, {}, ""),
      mMutexName(detail::PortText(inUID) + " Port_OstrelLineOut_Kelvane mutex"),
      mMutex(mMutexName.c_str()) {
  SetSubType(FourCC("ostl"));
}

bool Port_OstrelLineOut_Kelvane::Instantiate() {
  Port::Instantiate();
  RefreshConnectedState();
  return true;
}

void Port_OstrelLineOut_Kelvane::TearDown() {
  {
    // The inner block ends the lock before Port::TearDown, so the base class never runs with this
    // mutex held.
    VLMutex::Locker locker(mMutex);
    mConnected = false;
  }
  Port::TearDown();
}

bool Port_OstrelLineOut_Kelvane::IsConnected() const {
  VLMutex::Locker locker(mMutex);
  return mConnected;
}

void Port_OstrelLineOut_Kelvane::RefreshConnectedState() {
  const uint32_t accessoryPort = GetPortType() == FourCC("puso") ? FourCC("dgou") : FourCC("lnou");
  {
    VLMutex::Locker locker(mMutex);
    // The manager is asked with the mutex held, so two overlapping refreshes store their answers
    // in the order they got them.
    mConnected = OstrelManager::GetInstance().IsPortConnected(accessoryPort);
  }
  // Called after the mutex is released, so that code reached from here can call IsConnected, which
  // takes the same mutex.
  UpdateDescriptions();
}

std::unique_ptr<Port_OstrelLineOut_Kelvane> MakeOstrelLineOutPort(PhysicalDevice* inOwningDevice,
                                                                  const VLQBString& inUID) {
  static const PortTypeDescriptor kLineOut{FourCC("plou"), FourCC("pcwi"), Option<uint32_t>(FourCC("epun")),
                                           {FourCC("vdwc")}, 0x41E};
  return std::make_unique<Port_OstrelLineOut_Kelvane>(kLineOut, inOwningDevice, inUID);
}

}  // namespace ox
