// The model of one audio endpoint: its fixed type descriptor, names, UID, sub-ports and owning
// device, the cached descriptions every log line shows, its siblings and partners, and the
// neutral answers of the operations that port kinds override. Any non-IO thread.
// mSiblingPartnerMutex ("Port Sibling/Partner List Mutex") guards the sibling and partner lists
// and the torn-down flag; mDescriptionMutex guards only the two cached texts; mNamesMutex the
// names, which a device kind renames from its own threads. The sub-port IDs
// are written on the routing path, which serialises them; everything else is fixed at
// construction (the sub-type by the creating device kind before the port is shared).
// Ports are held by shared references: the creator owns one under a std::shared_ptr.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hal/Object.h"
#include "utilities/Option.h"
#include "utilities/VLMutex.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class PhysicalDevice;
class Port;
class SubPort;
struct CategoryMode;

using PortList = std::vector<std::shared_ptr<Port>>;
using SubPortList = std::vector<std::shared_ptr<SubPort>>;

// The flag bits of a port kind's descriptor.
enum PortFlags : uint16_t {
  kPortFlag_Input = 0x001,
  kPortFlag_Cacheable = 0x002,
  kPortFlag_ConcreteRouteHint = 0x004,
  kPortFlag_CulledWhenRingerOff = 0x008,
  kPortFlag_Visible = 0x010,
  kPortFlag_BuiltIn = 0x020,
  kPortFlag_CanSetRoutable = 0x040,
  kPortFlag_RoutabilityToSiblings = 0x080,
  kPortFlag_RoutabilityToPartners = 0x100,
  kPortFlag_HighQuality = 0x200,
  kPortFlag_Other = 0x400,
};

// The fixed, shared facts of a port kind; a port copies them.
struct PortTypeDescriptor {
  uint32_t mPortType;
  uint32_t mConnectionType;
  Option<uint32_t> mTypeAttribute;
  std::set<uint32_t> mVirtualDeviceTypes;
  uint16_t mFlags;
};

// The localized name, the specific localized name and the hardware name; any may be empty.
struct PortLocalizedName {
  PortLocalizedName() = default;
  PortLocalizedName(VLQBString inLocalizedName, VLQBString inSpecificLocalizedName, VLQBString inHardwareName)
      : mLocalizedName(std::move(inLocalizedName)),
        mSpecificLocalizedName(std::move(inSpecificLocalizedName)),
        mHardwareName(std::move(inHardwareName)) {}
  // The two localized texts of the key; no hardware name.
  explicit PortLocalizedName(uint32_t inKey);
  // The same, with the hardware name the host reports as 'lnam' of the object (empty when the
  // read fails).
  PortLocalizedName(uint32_t inKey, CorvailObjectID inHardwareObject);

  VLQBString mLocalizedName;
  VLQBString mSpecificLocalizedName;
  VLQBString mHardwareName;
};

// The in-ear state a Bluetooth device kind reports to its ports; the default is the status of
// a device that tells nothing.
struct InEarStatus {
  uint32_t mPrimary = 0xFFFFFFFF;       // iesp
  uint32_t mSecondary = 0xFFFFFFFF;     // iess
  uint32_t mPrimaryState = 0xFFFFFFFF;  // pris, printed only
  bool mDetectionEnabled = false;       // iede

  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  static constexpr uint32_t kInEar = 1;
  static constexpr uint32_t kOutOfEar = 2;

  // kUnknown without detection or a primary state, else kInEar when either bud is in the ear.
  uint32_t GetState() const;
  bool IsInEar() const { return GetState() == kInEar; }
  bool operator==(const InEarStatus& inOther) const;
  bool operator!=(const InEarStatus& inOther) const { return !(*this == inOther); }
  // "[iesp: 1; iess: 0; pris: 3; iede: 1; btie: 1]"
  std::string GetDescription() const;
};

class Port : public Object, public std::enable_shared_from_this<Port> {
 public:
  // Logs the port, and assertions when the object destruction manager is not running the
  // deletion on this thread or the port was never torn down; destroyed all the same.
  ~Port() override;

  // The fall-back property protocol: no properties; the checks raise 'who?', '!siz' and 'nope'
  // in a fixed order after one error line. Kinds answer their own addresses and pass the rest.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // "[ type: ...; addr: ...; conn: 0|1; rout: 0|1 ]"; empty until the first UpdateDescriptions.
  std::string GetDescription() const override;
  // True for the global main element of 'pnfo', 'pnam', 'psnm', 'ppsw' and 'psta'.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // The virtual operations below keep the order in which kinds are written against them.
  virtual std::string GetShortDescription() const;
  // Every kind runs this common part (descriptions refreshed, the port logged): true.
  virtual bool Instantiate() = 0;
  // Marks the port torn down and unlinks it from its connected siblings and partners; kinds do
  // their own part first.
  virtual void TearDown();
  virtual uint32_t GetStatus() const;
  virtual void SetSubType(uint32_t inSubType) { mSubType.store(inSubType, std::memory_order_relaxed); }
  // The endpoint type ('pept'): 'ephp' headphones, 'epvh' a vehicle, ...; the descriptor's, or
  // what the kind learns of its device.
  virtual Option<uint32_t> GetTypeAttribute() const { return mTypeAttribute; }
  virtual bool RequiresReconnectOnUpdate() const { return false; }
  virtual void SetNames(const PortLocalizedName& inNames);
  // The hardware name when there is one, else the localized name.
  virtual VLQBString GetName() const;
  // The hardware name, else the specific localized name, else the localized name.
  virtual VLQBString GetDisplayName() const;
  virtual bool IsConnected() const = 0;
  // Equal to IsConnected; a kind whose descriptor allows CanSetRoutable must answer itself.
  virtual bool IsRoutable() const;
  virtual std::vector<uint32_t> CopyAvailableSubPortIDs(uint32_t inMode) const;
  virtual std::vector<uint32_t> CopyAvailableSubPortIDs(const CategoryMode& inCategoryMode) const;
  virtual Option<uint32_t> GetClientVisibleSubPortID(uint32_t inMode) const;
  virtual Option<uint32_t> GetClientVisibleSubPortIDForBeamDirection(uint32_t inMode, float inDirection) const;
  virtual Option<float> GetBeamDirectionPreference() const { return {}; }
  virtual bool SupportsBeamDirection() const { return false; }
  virtual void SetPreferredSubPort(uint32_t inSubPortID, bool inSkipNotification);
  virtual void SetPolarPattern(uint32_t inSubPortID, uint32_t inPolarPattern);
  virtual void ClearPreferredSubPort() { mPreferredSubPortID = Option<uint32_t>(); }
  virtual uint32_t GetSubPortType(uint32_t inSubPortID) const;
  virtual VLQBString CopySubPortName(uint32_t inSubPortID) const;
  virtual uint32_t CopyPolarPatterns(uint32_t inSubPortID, const Option<float>& inBeamDirection) const;
  virtual bool HasScopeOneSubPorts() const { return false; }
  virtual std::string GetPartnerKey() const { return mPartnerKey; }
  // The port's partner group ('wsag'): the A2DP kind's ports of the devices its own names.
  virtual PortList CopyAssociatedPorts() const { return {}; }
  virtual VLQBDictionary CopyTuningDictionary(bool inFullTuning) const;
  virtual bool HasAssociatedPorts() const { return false; }
  virtual bool IsCompatibleWith(const Port* inOther) const;
  virtual bool IsEligibleForCbrdRoutes() const;
  // Set while a splitter route plays to the port; only the A2DP kind joins them.
  virtual bool IsInSplitterRoute() const { return false; }
  virtual bool IsVoiceProcessingPort() const { return false; }
  virtual bool GetPortSwitch() const { return false; }
  // The string reference stays the caller's.
  virtual void SetPortSwitch(QBStringRef inSwitch);
  virtual bool HasPortInfo() const { return false; }
  virtual VLQBDictionary CopyPortInfo() const { return VLQBDictionary::CreateMutable(); }
  virtual bool HasTransducerInfo() const { return false; }
  virtual VLQBDictionary CopyTransducerInfo() const { return VLQBDictionary::CreateMutable(); }
  virtual bool HasCalibrationData() const { return false; }
  virtual VLQBDictionary CopyCalibrationData() const { return VLQBDictionary::CreateMutable(); }
  virtual bool SupportsInEarStatus() const { return false; }
  virtual void UpdateHeadsetStatus(const InEarStatus& inStatus);
  // 0xFFFFFFFF: no in-ear state; 1 in the ear, 2 out of it.
  virtual uint32_t GetInEarState(bool inSecondary) const;
  // False while the port's device is owned elsewhere (a negative Bluetooth ownership).
  virtual bool IsRoutingPermitted() const { return true; }
  virtual bool SupportsAlternateOXT() const { return false; }
  virtual bool HasDeviceIdentifiers() const { return false; }
  virtual bool IsAlternateOXTActive() const { return false; }
  virtual std::string CopyDeviceIdentifiers() const { return {}; }
  virtual void ReevaluateRoutability() {}
  virtual bool IsTemporaryGuestDevice() const { return false; }
  virtual std::vector<uint32_t> CopyDataSourcesForInternalSubPortID(uint32_t inInternalID) const;
  virtual void SetRoutable(bool inRoutable);
  virtual bool SupportsTamber() const { return false; }
  virtual bool IsPortSelectable() const { return true; }
  virtual bool HasHearingAidFeature() const { return false; }
  virtual void SetActiveSubPort(uint32_t inInternalID);
  virtual bool IsEligibleForValueHook(uint32_t /*inValue*/) const { return true; }
  virtual uint64_t Reserved69(uint64_t inValue) const { return inValue; }
  virtual uint64_t Reserved70(uint64_t inValue) const { return inValue; }
  // Only kinds that take part in splitter routes answer it; the base throws "not implemented".
  virtual void SetInSplitterRoute(bool inInSplitterRoute);

  // Siblings and partners are not owned; a port that went away is skipped by the copies.
  void AddSiblingPort(const std::shared_ptr<Port>& inSibling);
  PortList CopySiblingPorts() const;
  bool AddPartner(const std::shared_ptr<Port>& inPartner);
  void RemovePartner(const Port* inPartner);
  PortList CopyPartnerPorts() const;
  // False for an excluded value, else the kind's hook.
  bool IsEligibleForValue(uint32_t inValue) const;
  bool CanSetRoutable() const { return (mFlags & kPortFlag_CanSetRoutable) != 0; }
  // The Bluetooth LE input and output kinds.
  bool IsBluetoothLE() const;
  bool IsTornDown() const;
  // Whether any sub-port's configurations give the ID polar patterns; false for an unknown ID.
  bool SubPortHasPolarPatterns(uint32_t inSubPortID) const;

  VLQBString CopyName() const { return GetName(); }
  VLQBString CopyUID() const { return mUID; }
  uint32_t GetPortType() const { return mPortType; }
  uint32_t GetConnectionType() const { return mConnectionType; }
  uint32_t GetSubType() const { return mSubType.load(std::memory_order_relaxed); }
  uint16_t GetFlags() const { return mFlags; }
  const std::set<uint32_t>& GetVirtualDeviceTypes() const { return mVirtualDeviceTypes; }
  PhysicalDevice* GetOwningDevice() const { return mOwningDevice; }
  const SubPortList& GetSubPorts() const { return mSubPorts; }
  const Option<uint32_t>& GetActiveSubPortID() const { return mActiveSubPortID; }
  const Option<uint32_t>& GetPreferredSubPortID() const { return mPreferredSubPortID; }
  const Option<uint32_t>& GetPreferredClientSubPortID() const { return mPreferredClientSubPortID; }

 protected:
  // Logs "port name is zero-length." / "inUID is zero-length." and goes on.
  Port(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
       std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames, const VLQBString& inUID,
       SubPortList inSubPorts, std::string inPartnerKey);

  // Rebuilds both cached descriptions from the port's current answers.
  void UpdateDescriptions();
  // The first sub-port with the ID, or null.
  const SubPort* FindSubPort(uint32_t inSubPortID) const;

  Option<uint32_t> mActiveSubPortID;
  Option<uint32_t> mPreferredSubPortID;
  Option<uint32_t> mPreferredClientSubPortID;

 private:
  using PortRefs = std::vector<std::weak_ptr<Port>>;
  PortList CopyLive(const PortRefs& inRefs) const;
  // Removes this port from each other port's list; the caller holds neither list's lock.
  void UnlinkFrom(const PortList& inOthers, bool inPartners);

  SubPortList mSubPorts;
  uint32_t mPortType;
  uint32_t mConnectionType;
  Option<uint32_t> mTypeAttribute;
  std::set<uint32_t> mVirtualDeviceTypes;
  uint16_t mFlags;
  PhysicalDevice* mOwningDevice;  // not owned
  PortLocalizedName mNames;  // mNamesMutex
  mutable VLMutex mNamesMutex;
  VLQBString mUID;
  // Set by jack handling on its own queue while route changes read it.
  std::atomic<uint32_t> mSubType{0};
  PortRefs mSiblingPorts;
  PortRefs mPartnerPorts;
  mutable VLMutex mSiblingPartnerMutex;
  std::string mPartnerKey;
  bool mTornDown = false;
  std::vector<uint32_t> mExcludedFilterValues;
  mutable std::mutex mDescriptionMutex;
  std::string mDescription;
  std::string mShortDescription;
};

}  // namespace ox
