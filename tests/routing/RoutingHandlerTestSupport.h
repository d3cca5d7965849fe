// What the routing handler, action and utility tests share: a physical device whose properties,
// settable flags and writes are plain fields, a builder of routes from port type pairs, and the
// singletons over an in-process host whose devices become such fakes.
// Test threads only; nothing here locks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <mutex>

#include "TestDeviceFactory.h"
#include "TestDeviceKind.h"
#include "TestPorts.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "physical/DeviceManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "routing/RouteProcessingInfo.h"
#include "routing/RoutingDatabase.h"
#include "routing/RoutingTypes.h"
#include "utilities/TolvaneQB.h"

namespace routingtest {

using corvail::FourCC;

// Provides fakes and a fixture that let routing code run without audio hardware. A test describes
// host devices as JSON, and SetUp puts them on an in-process host, installs a maker that turns
// each into a fake, and then creates the singletons that ask for them. The fakes answer property
// reads from a table, record writes and port activations, and pass writes on to the host when they
// have an object there. A separate builder makes routes whose results point back into it.
// Addresses are written as four-character literals, with the global scope and element 0 as
// defaults.
inline CorvailPropertyAddress Addr(const char (&inSelector)[5], const char (&inScope)[5] = "glob",
                                   uint32_t inElement = 0) {
  return {FourCC(inSelector), FourCC(inScope), inElement};
}

using oxtest::Code;

// The address is a plain struct, so the map needs an ordering of its own. All three fields take
// part: leaving out the element, for example, would merge the mutes of elements 1 and 2 into one
// entry.
struct AddressOrder {
  bool operator()(const CorvailPropertyAddress& inA, const CorvailPropertyAddress& inB) const {
    return std::tie(inA.mSelector, inA.mScope, inA.mElement) < std::tie(inB.mSelector, inB.mScope, inB.mElement);
  }
};

// Answers from its own table; with a host object ID its writes also reach the host device, so
// host reads and synchronizers see them.
class FakePhysicalDevice : public oxtest::TestDeviceKind {
 public:
  // One write as it was made, with its own copy of the bytes, since the caller's buffer may be
  // gone when the test looks.
  struct Write {
    CorvailPropertyAddress mAddress;
    std::vector<uint8_t> mBytes;
  };
  struct ActivePorts {
    ox::PortList mPorts;
    uint32_t mUsage;
    bool mFlag;
  };

  // An object ID of 0 means there is no host device behind the fake, and writes then stay in its
  // table.
  explicit FakePhysicalDevice(std::string inUID = "fake-device", CorvailObjectID inObjectID = 0)
      : mUID(std::move(inUID)), mObjectID(inObjectID) {}

  template <class T>
  void Define(const CorvailPropertyAddress& inAddress, const T& inValue, bool inSettable = true) {
    // Stores the raw bytes of the value, so T must be a type that can be copied byte by byte. An
    // earlier definition is replaced, and nothing is added to mWrites or sent to the host.
    Entry& entry = mTable[inAddress];
    entry.mBytes.assign(reinterpret_cast<const uint8_t*>(&inValue), reinterpret_cast<const uint8_t*>(&inValue) + sizeof(T));
    entry.mSettable = inSettable;
  }
  void DefineCodes(const CorvailPropertyAddress& inAddress, const std::vector<uint32_t>& inCodes) {
    // Stores the codes back to back, four bytes each, so three codes make a 12-byte property. An
    // empty list still defines the property, with size 0. The settable flag is left alone: true
    // for a new entry, unchanged for an existing one.
    Entry& entry = mTable[inAddress];
    entry.mBytes.assign(reinterpret_cast<const uint8_t*>(inCodes.data()),
                        reinterpret_cast<const uint8_t*>(inCodes.data() + inCodes.size()));
  }
  template <class T>
  T Value(const CorvailPropertyAddress& inAddress) const {
    // Starts from zero and copies no more than both sides hold, so bytes missing from a shorter
    // entry read as 0. An address that was not defined throws std::out_of_range.
    T value{};
    const std::vector<uint8_t>& bytes = mTable.at(inAddress).mBytes;
    std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
    return value;
  }
  template <class T>
  T WrittenValue(size_t inIndex) const {
    // Reads from the history by position, oldest first, so an earlier write can still be checked
    // after a later one has changed the table.
    T value{};
    std::memcpy(&value, mWrites.at(inIndex).mBytes.data(), std::min(sizeof(T), mWrites.at(inIndex).mBytes.size()));
    return value;
  }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override { return mTable.count(inAddress) != 0; }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    const auto entry = mTable.find(inAddress);
    // An unknown address counts as not settable rather than throwing, unlike the size and data
    // reads below.
    return entry != mTable.end() && entry->second.mSettable;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    return static_cast<uint32_t>(mTable.at(inAddress).mBytes.size());
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    const std::vector<uint8_t>& bytes = mTable.at(inAddress).mBytes;
    // The size is the buffer's capacity on the way in and the number of bytes copied on the way
    // out. A 12-byte property read into 8 bytes gives the first 8 and sets the size to 8.
    ioDataSize = std::min(ioDataSize, static_cast<uint32_t>(bytes.size()));
    std::memcpy(outData, bytes.data(), ioDataSize);
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    const auto* bytes = static_cast<const uint8_t*>(inData);
    // The settable flag is not consulted here; it is just reported by IsPropertySettable. A write
    // to an unknown address creates a settable entry, and the new bytes replace the old ones
    // whatever their length.
    mWrites.push_back(Write{inAddress, std::vector<uint8_t>(bytes, bytes + inDataSize)});
    mTable[inAddress].mBytes = mWrites.back().mBytes;
    // Passes the write on after the table is updated, so the fake and the host device show the
    // same value.
    if (mObjectID != 0) CorvailObjectSetPropertyData(mObjectID, &inAddress, 0, nullptr, inDataSize, inData);
  }
  std::string GetDescription() const override { return "[ fake device " + mUID + " ]"; }
  CorvailObjectID GetObjectID() const override { return mObjectID; }
  ox::VLQBString CopyUID() const override {
    // release() gives up the temporary's hold on the string and hands it to the returned wrapper.
    return ox::VLQBString(TL::QB::MakeString(mUID.c_str()).release(), true);
  }
  void SetActivePorts(const ox::PortList& inPorts, uint32_t inUsage, bool inFlag) override {
    // Recorded and nothing more: neither the table nor the host changes.
    mActivePorts.push_back(ActivePorts{inPorts, inUsage, inFlag});
  }

  std::vector<Write> mWrites;
  std::vector<ActivePorts> mActivePorts;

 private:
  struct Entry {
    std::vector<uint8_t> mBytes;
    // The default matters for entries made without Define, by DefineCodes or by a first write.
    bool mSettable = true;
  };
  std::map<CorvailPropertyAddress, Entry, AddressOrder> mTable;
  std::string mUID;
  CorvailObjectID mObjectID;
};

// One route of test ports: each port type names one port, reused by every connection that names
// it; the category type and mode are the builder's. Keep the builder alive while the route is used.
class RouteBuilder {
 public:
  explicit RouteBuilder(uint32_t inDeviceType = FourCC("vdef"), uint32_t inContextID = 0)
      : mRoute{ox::DeviceIdentity{inDeviceType, inContextID}, 1, {}, nullptr} {}

  RouteBuilder& Connect(const char* inSource, const char* inDestination) {
    // PortFor returns the same object for a repeated type, so two connections naming "pap " share
    // one port, as they would in a real route.
    mRoute.mConnections.emplace_back(PortFor(inSource), PortFor(inDestination), nullptr, false,
                                     &ox::kEmptyConnectionPropertiesMap());
    return *this;
  }
  RouteBuilder& Category(const char* inCategory, const char* inCategoryType = "cstd") {
    // Calling this again replaces the CategoryInfo object, and an info built earlier would be left
    // pointing at the old one. Set the category before Build.
    mCategory = Code(inCategory);
    mCategoryInfo = std::make_unique<ox::CategoryInfo>(ox::PrioritizedRouteList{}, Code(inCategoryType), 0, 0, 0, 0, 0, 0);
    return *this;
  }
  RouteBuilder& Mode(const char* inMode) {
    mMode = Code(inMode);
    return *this;
  }
  // The port of a type, made on first use.
  std::shared_ptr<oxtest::TestPort> PortFor(const char* inType) {
    // A reference to the map's slot: a new type starts as null, and the port made on the next line
    // is stored for later calls.
    std::shared_ptr<oxtest::TestPort>& port = mPorts[Code(inType)];
    if (port == nullptr) port = std::make_shared<oxtest::TestPort>(Code(inType));
    return port;
  }
  // Replaces the port of a type, before any connection names it.
  void UsePort(const char* inType, std::shared_ptr<oxtest::TestPort> inPort) { mPorts[Code(inType)] = std::move(inPort); }

  ox::RouteProcessingInfo Build(uint32_t inContext = ox::kReconfigurationContext_Create) const {
    ox::RouteProcessingInfo info;
    // The route and the category info are handed over as pointers into this builder, while
    // category and mode are copied. A connection added after Build is therefore still seen through
    // the info, but a later Mode is not.
    info.mProcessingInfo.mRoute = &mRoute;
    info.mProcessingInfo.mCategoryMode = ox::CategoryMode{mCategory, mMode, {}};
    // Null if Category was not called, even though the category code itself has a default.
    info.mProcessingInfo.mCategoryInfo = mCategoryInfo.get();
    info.mProcessingInfo.mDiagnosticsContext.mDeviceIdentity = mRoute.mIdentity;
    info.mReconfigurationContext = ox::Option<uint32_t>(inContext);
    return info;
  }
  const ox::ConcreteRoute& Route() const { return mRoute; }

 private:
  ox::ConcreteRoute mRoute;
  std::map<uint32_t, std::shared_ptr<oxtest::TestPort>> mPorts;
  uint32_t mCategory = FourCC("cpbk");
  uint32_t mMode = FourCC("imdf");
  std::unique_ptr<ox::CategoryInfo> mCategoryInfo;
};

// The process's singletons over an in-process host whose devices are all admitted and become fake
// physical devices (their writes reach the host). Host devices are given as JSON before SetUp.
class HostRoutingTest : public ::testing::Test {
 protected:
  // A host device with one output stream and the given extra JSON members.
  static std::string DeviceJson(const std::string& inUID, const std::string& inExtra = "") {
    // The extra text goes straight in after the streams array, so it must start with a comma when
    // it is not empty. Nothing is escaped, so the UID must not contain quotes or backslashes.
    return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
           "\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000,"
           " \"streams\": [{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}]" + inExtra + "}";
  }

  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    for (const std::string& json : mDeviceJson) {
      // The host explains a rejected description through this string, and ID 0 marks the failure.
      // The assertion then ends SetUp, and the test body does not run.
      std::string error;
      const CorvailObjectID id = mHost->AddDevice(json, &error);
      ASSERT_NE(id, 0u) << error;
    }
    // Installed before the singletons exist, so that the devices they make are fakes from the
    // start. Each is also kept by UID for the tests, under the lock because devices may be made on
    // another thread.
    oxtest::SetDeviceMaker([this](CorvailObjectID inID, const std::string& inUID) {
      auto device = std::make_shared<FakePhysicalDevice>(inUID, inID);
      std::lock_guard<std::mutex> lock(mDevicesMutex);
      mDevices[inUID] = device;
      return device;
    });
    ox::SingletonFactory_Kelvane::CreateSingletons();
    // Admits all of the host's devices, so none of those given as JSON is filtered out.
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
    // An empty block run synchronously returns after the work queued before it, so the test body
    // starts once those notifications have been handled.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  }
  void TearDown() override {
    // Takes the setup apart in reverse: the test's own references go first, then the singletons.
    // The maker is removed next because it captures this fixture, and the host goes last because
    // the fakes write to it.
    mDevices.clear();
    ox::SingletonFactory_Kelvane::DestroySingletons();
    oxtest::SetDeviceMaker({});
    mHost.reset();
  }

  FakePhysicalDevice& Device(const std::string& inUID) {
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    // An unknown UID throws std::out_of_range. The reference stays valid until TearDown empties
    // the map.
    return *mDevices.at(inUID);
  }
  uint32_t HostUInt32(const std::string& inUID, const CorvailPropertyAddress& inAddress) {
    // Stays 0 if the host fills in nothing, so a test expecting 0 is most telling when the value
    // was something else before.
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    const CorvailObjectID id = Device(inUID).GetObjectID();
    CorvailObjectGetPropertyData(id, &inAddress, 0, nullptr, &size, &value);
    return value;
  }

  // Has to be filled before SetUp runs, since the list is read just once, there.
  std::vector<std::string> mDeviceJson;
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::mutex mDevicesMutex;
  std::map<std::string, std::shared_ptr<FakePhysicalDevice>> mDevices;
};

}  // namespace routingtest
