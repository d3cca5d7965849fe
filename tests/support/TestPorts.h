// A port kind and a physical device kind for tests: every answer the routing and device code asks
// of a port or device is a settable field, and each has a small property table. Test threads
// only; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "TestDeviceKind.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

// A four-character code from text, for tables of cases.
inline uint32_t Code(const char* text) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// Global-scope properties: raw bytes, or a framework object handed out retained; a selector may
// be told to throw a status instead.
class PropertyTable {
 public:
  void SetBytes(uint32_t selector, const void* data, uint32_t size);
  template <class T>
  void Set(uint32_t selector, const T& value) {
    SetBytes(selector, &value, sizeof(value));
  }
  // Null is stored as a property that answers a null object.
  void SetObject(uint32_t selector, const TL::QB::ObjectRef& object);
  void SetThrows(uint32_t selector, int32_t status);
  void Remove(uint32_t selector);

  bool Has(const CorvailPropertyAddress& address) const;
  uint32_t Size(const CorvailPropertyAddress& address) const;
  void Get(const CorvailPropertyAddress& address, uint32_t& ioDataSize, void* outData) const;

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    bool isObject = false;
    TL::QB::ObjectRef object;
    int32_t throwStatus = 0;
  };
  const Entry* Find(const CorvailPropertyAddress& address) const;
  std::map<uint32_t, Entry> mEntries;
};

class TestPhysicalDevice : public TestDeviceKind {
 public:
  explicit TestPhysicalDevice(CorvailObjectID objectID = 0, const std::string& uid = "test-device");

  bool HasProperty(const CorvailPropertyAddress& address) const override { return mProperties.Has(address); }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const override {
    return mProperties.Size(address);
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    mProperties.Get(address, ioDataSize, outData);
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override;
  std::string GetDescription() const override { return "[ test device ]"; }
  CorvailObjectID GetObjectID() const override { return mObjectID; }
  ox::VLQBString CopyUID() const override;
  TL::QB::ArrayRef CopyProfiles() const override { return mProfiles; }

  // Gives the device an output volume control of the port type with that hardware range.
  void AddOutputVolumeControl(uint32_t portType, double minimumDB, double maximumDB);

  PropertyTable mProperties;
  TL::QB::ArrayRef mProfiles;

 private:
  CorvailObjectID mObjectID;
  std::string mUID;
};

class TestPort : public ox::Port {
 public:
  TestPort(uint32_t type, uint32_t subType = 0, ox::PhysicalDevice* device = nullptr,
           uint32_t connectionType = corvail::FourCC("pcwi"), const std::string& uid = "test-port",
           uint16_t flags = 0);

  bool HasProperty(const CorvailPropertyAddress& address) const override { return mProperties.Has(address); }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const override {
    return mProperties.Size(address);
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    mProperties.Get(address, ioDataSize, outData);
  }
  bool Instantiate() override { return true; }
  bool IsConnected() const override { return mConnected; }
  uint32_t GetInEarState(bool) const override { return mInEarState; }
  bool SupportsAlternateOXT() const override { return mSupportsAlternateOXT; }
  bool HasDeviceIdentifiers() const override { return !mDeviceIdentifiers.empty(); }
  bool IsAlternateOXTActive() const override { return mAlternateOXTActive; }
  std::string CopyDeviceIdentifiers() const override { return mDeviceIdentifiers; }
  bool IsTemporaryGuestDevice() const override { return mTemporaryGuest; }
  ox::Option<uint32_t> GetTypeAttribute() const override { return mEndpointType; }

  bool mConnected = true;
  uint32_t mInEarState = 0xFFFFFFFFu;
  bool mSupportsAlternateOXT = false;
  bool mAlternateOXTActive = false;
  std::string mDeviceIdentifiers;
  bool mTemporaryGuest = false;
  ox::Option<uint32_t> mEndpointType;
  PropertyTable mProperties;
};

// The process's managers on an in-process host for one test, and the test ports it connected
// with the port manager; the ports are disconnected again before the managers go.
class ManagersScope {
 public:
  ManagersScope();
  ~ManagersScope();
  ManagersScope(const ManagersScope&) = delete;
  ManagersScope& operator=(const ManagersScope&) = delete;

  void Connect(const std::shared_ptr<TestPort>& port);
  corvail::Host& Host() { return *mHost; }

 private:
  std::unique_ptr<corvail::Host> mHost;
  std::vector<std::shared_ptr<TestPort>> mPorts;
};

// A concrete route with one connection per (source, destination) pair.
ox::ConcreteRoute MakeRoute(uint32_t deviceType, uint32_t contextID,
                            const std::vector<std::pair<std::shared_ptr<ox::Port>, std::shared_ptr<ox::Port>>>& pairs);

}  // namespace oxtest
