// The accessory's wired outputs: line out ('plou', on the codec) and digital out ('puso', on the
// accessory-protocol USB device). Present only while the accessory service reports that output
// connected: the flag is refreshed at instantiation and whenever the owning device learns of a
// change. Any non-IO thread; the port's own mutex guards the flag.
#pragma once

#include <memory>
#include <string>

#include "ports/BasicPort.h"
#include "utilities/VLMutex.h"

namespace ox {

class Port_OstrelLineOut_Kelvane : public BasicPort {
 public:
  // Never eligible in the modes 'vrcg', 'vrom' and 'vhst'; sub-type 'ostl'.
  Port_OstrelLineOut_Kelvane(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                             const VLQBString& inUID);

  bool Instantiate() override;
  void TearDown() override;
  bool IsConnected() const override;

  // Asks the accessory manager about 'dgou' for a 'puso' port, else 'lnou'.
  void RefreshConnectedState();

 private:
  std::string mMutexName;  // before the mutex, which keeps only a pointer to it
  mutable VLMutex mMutex;
  bool mConnected = false;
};

// The codec's line out: 'plou', 'pcwi', endpoint 'epun', every virtual device, flags 0x41E.
std::unique_ptr<Port_OstrelLineOut_Kelvane> MakeOstrelLineOutPort(PhysicalDevice* inOwningDevice,
                                                                  const VLQBString& inUID);

}  // namespace ox
