// The host-visible object of one connected port: what clients see of a Port, its property
// answers, the changes of the port relayed to the host, and the plug-in's routability requests.
// Threads: host request threads and the port object manager, all under the state mutex (the
// Global Routing Mutex, shared by every port object); relayed port changes arrive on the host's
// listener threads; the description has its own lock and may be read anywhere. Never on an IO
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hal/HP_Object.h"
#include "ports/Port.h"
#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class PlugInServices;
struct CategoryMode;
struct PortFilter;

class Orvex_Port : public HP_Object {
 public:
  static constexpr CorvailClassID kClassID = corvail::FourCC("prtc");

  // Registers the listener relays on the port and builds the description. The port must
  // outlive the object's Teardown; the services (null without the Orvex plug-in) its own.
  Orvex_Port(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, Port* inPort, VLMutex* inStateMutex,
             PlugInServices* inServices = nullptr);
  ~Orvex_Port() override;

  // With the state mutex held: removes the relays; from then on every operation throws
  // std::runtime_error "Underlying Port is not valid" and the port is never touched again.
  void Teardown() override;
  VLMutex* GetObjectStateMutex() override { return mStateMutex; }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  // "[ id: N; addr: 0x...; core port: <the port's description> ]"
  std::string GetDescription() const override;
  // The port's own preference; no lock, no validity check.
  Option<float> GetBeamDirectionPreference() const;
  bool SupportsBeamDirection() const { return mSupportsBeamDirection; }

  // The port while the object is valid, else null.
  std::shared_ptr<Port> GetPort() const;
  bool IsValid() const { return mIsValid.load(std::memory_order_acquire); }

  // The one client-visible sub-port active for the pair (or none), as an owned mutable array.
  VLQBArray GetActiveSubPort(const CategoryMode& inCategoryMode) const;
  // Releases the state mutex around the port manager's call; it is held again on return.
  CorvailStatus SetRoutable(uint32_t inRoutable);
  // From the DSP of the virtual device that uses this port ('dspg'/'cdir'), else 'bem2'.
  Option<float> GetBeamDirection() const;

  static VLQBArray MakeUInt32Array(const uint32_t* inFirst, const uint32_t* inLast);
  // Ascending, without repeats: the published IDs of the visible ports of the list.
  static std::vector<uint32_t> CopyPublishedObjectIDs(const PlugInServices* inServices, const PortList& inPorts);
  // The ports of the list that are connected, visible and published.
  static uint32_t CountPublishedPorts(const PortList& inPorts);
  // The non-null ports of the list that the PortManager has connected and that match.
  static PortList FilterConnectedPorts(const PortList& inPorts, const PortFilter& inFilter);

 private:
  static CorvailStatus PortPropertyListener(Object* inObject, uint32_t inNumberAddresses,
                                            const CorvailPropertyAddress* inAddresses, void* inClientData);
  static CorvailStatus PortRoutabilityListener(Object* inObject, uint32_t inNumberAddresses,
                                               const CorvailPropertyAddress* inAddresses, void* inClientData);
  // The relayed addresses, in registration order.
  std::vector<CorvailPropertyAddress> RelayedAddresses(bool inRegistering) const;
  void UpdateDescription();
  // Throws std::runtime_error "Underlying Port is not valid" (logged) once torn down.
  void ThrowUnlessValid() const;

  // The property answers; the caller holds the state mutex and checked validity.
  bool HasPortProperty(const CorvailPropertyAddress& inAddress) const;
  bool IsPortPropertySettable(const CorvailPropertyAddress& inAddress) const;
  uint32_t PortPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData) const;
  void GetPortPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void SetPortPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                           const void* inQualifierData, uint32_t inDataSize, const void* inData,
                           const CorvailTimeStamp* inWhen);
  // The computed answers. Without the plug-in's services, the default route request stands for
  // the routing situation and no virtual device uses the port.
  PlugInServices& RequireServices() const;
  CategoryMode DefaultCategoryMode() const;
  std::vector<float> TrimGains() const;
  PortList RelatedPorts(const CorvailPropertyAddress& inAddress) const;
  uint32_t RelatedPortsSize(const CorvailPropertyAddress& inAddress) const;
  void GetRelatedPorts(const CorvailPropertyAddress& inAddress, uint32_t& ioDataSize, void* outData) const;
  std::vector<uint32_t> CopyScopeOneSubPortIDs() const;
  bool HasSubPortDescription(uint32_t inSubPortID) const;
  // A new dictionary for the caller.
  QBTypeRef CopySubPortDescription(uint32_t inSubPortID, uint32_t inQualifierDataSize,
                                   const void* inQualifierData) const;

  Port* mPort;  // not owned
  VLMutex* const mStateMutex;
  PlugInServices* const mServices;  // not owned
  std::atomic<bool> mIsValid{true};
  const bool mSupportsBeamDirection;
  mutable std::mutex mDescriptionLock;
  std::string mDescription;
};

}  // namespace ox
