// The model of one audio endpoint: its fixed type descriptor, names, UID, sub-type and owning
// device, the cached descriptions every log line shows, and its connection state (the kinds
// answer it). Any non-IO thread; the fields are written at construction, the sub-type by its
// creator before the port is shared; mDescriptionMutex guards only the two cached texts.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "hal/Object.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class PhysicalDevice;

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
  TL::QB::StringRef mLocalizedName;
  TL::QB::StringRef mSpecificLocalizedName;
  TL::QB::StringRef mHardwareName;
};

class Port : public Object {
 public:
  // Logs an assertion when the object destruction manager is not running the deletion on this
  // thread, and is destroyed all the same.
  ~Port() override;

  // The property protocol of the base: no properties.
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
  std::string GetShortDescription() const;

  virtual bool Instantiate() = 0;
  virtual void TearDown();
  virtual void SetSubType(uint32_t inSubType) { mSubType = inSubType; }
  // The hardware name when there is one, else the localized name.
  virtual TL::QB::StringRef GetName() const;
  // The hardware name, else the specific localized name, else the localized name.
  virtual TL::QB::StringRef GetDisplayName() const;
  virtual bool IsConnected() const = 0;
  // Equal to IsConnected; kinds that may be made routable on request answer it themselves.
  virtual bool IsRoutable() const;
  virtual bool SupportsOutOfBandSpeechInput() const { return false; }

  TL::QB::StringRef CopyName() const { return GetName(); }
  TL::QB::StringRef CopyUID() const { return mUID; }
  uint32_t GetPortType() const { return mPortType; }
  uint32_t GetConnectionType() const { return mConnectionType; }
  uint32_t GetSubType() const { return mSubType; }
  uint16_t GetFlags() const { return mFlags; }
  const std::set<uint32_t>& GetVirtualDeviceTypes() const { return mVirtualDeviceTypes; }
  PhysicalDevice* GetOwningDevice() const { return mOwningDevice; }
  bool IsTornDown() const;
  bool CanSetRoutable() const { return (mFlags & 0x40) != 0; }

 protected:
  // Logs "port name is zero-length." / "inUID is zero-length." and goes on.
  Port(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice, const PortLocalizedName& inNames,
       TL::QB::StringRef inUID);

  // The common part of every Instantiate: refreshes the descriptions and logs the port.
  bool InstantiateCommon();
  void UpdateDescriptions();

 private:
  uint32_t mPortType;
  uint32_t mConnectionType;
  Option<uint32_t> mTypeAttribute;
  std::set<uint32_t> mVirtualDeviceTypes;
  uint16_t mFlags;
  PhysicalDevice* mOwningDevice;  // not owned
  PortLocalizedName mNames;
  TL::QB::StringRef mUID;
  uint32_t mSubType = 0;
  mutable std::mutex mStateMutex;  // the torn-down flag
  bool mTornDown = false;
  mutable std::mutex mDescriptionMutex;
  std::string mDescription;
  std::string mShortDescription;
};

}  // namespace ox
