// A physical device for the handler tests whose properties, settable flags and writes are plain
// fields; with a host object ID its writes also reach the host device. Test threads only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestDeviceKind.h"
#include "TestPorts.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "ports/Port.h"
#include "utilities/TolvaneQB.h"

namespace routingtest {

using corvail::FourCC;

// Imitates a physical device by keeping its properties as raw bytes in a table keyed by address. A
// test fills the table with Define or DefineCodes, runs the code under test, and then reads
// current values with Value or past writes with WrittenValue. Writes arrive through
// SetPropertyData, which records them in order, updates the table so that later reads see them,
// and passes them on if there is a host object. Addr builds the addresses used as keys.
inline CorvailPropertyAddress Addr(const char (&inSelector)[5], const char (&inScope)[5] = "glob",
                                   uint32_t inElement = 0) {
  return {FourCC(inSelector), FourCC(inScope), inElement};
}

using oxtest::Code;

// Compares selector, then scope, then element, so a lookup needs all three to match: a property
// defined for element 0 is not found at element 1.
struct AddressOrder {
  bool operator()(const CorvailPropertyAddress& inA, const CorvailPropertyAddress& inB) const {
    return std::tie(inA.mSelector, inA.mScope, inA.mElement) < std::tie(inB.mSelector, inB.mScope, inB.mElement);
  }
};

// Answers from its own table; with a host object ID its writes also reach the host device, so
// host reads and synchronizers see them.
class FakePhysicalDevice : public oxtest::TestDeviceKind {
 public:
  struct Write {
    CorvailPropertyAddress mAddress;
    std::vector<uint8_t> mBytes;
  };
  struct ActivePorts {
    ox::PortList mPorts;
    uint32_t mUsage;
    bool mFlag;
  };

  explicit FakePhysicalDevice(std::string inUID = "fake-device", CorvailObjectID inObjectID = 0)
      : mUID(std::move(inUID)), mObjectID(inObjectID) {}

  // Copies the object's bytes, so T must be trivially copyable and its size becomes the property's
  // size: a uint32_t gives 4 bytes, a bool usually 1. Nothing is added to mWrites or sent to the
  // host.
  template <class T>
  void Define(const CorvailPropertyAddress& inAddress, const T& inValue, bool inSettable = true) {
    Entry& entry = mTable[inAddress];
    entry.mBytes.assign(reinterpret_cast<const uint8_t*>(&inValue), reinterpret_cast<const uint8_t*>(&inValue) + sizeof(T));
    entry.mSettable = inSettable;
  }
  // An empty list still defines the property, with size 0. The settable flag is not touched: true
  // for a new entry, unchanged for an existing one.
  void DefineCodes(const CorvailPropertyAddress& inAddress, const std::vector<uint32_t>& inCodes) {
    Entry& entry = mTable[inAddress];
    entry.mBytes.assign(reinterpret_cast<const uint8_t*>(inCodes.data()),
                        reinterpret_cast<const uint8_t*>(inCodes.data() + inCodes.size()));
  }
  // Throws std::out_of_range for an undefined address. Sizes may differ: a longer entry is cut to
  // T, and a shorter one leaves the remaining bytes 0.
  template <class T>
  T Value(const CorvailPropertyAddress& inAddress) const {
    T value{};
    const std::vector<uint8_t>& bytes = mTable.at(inAddress).mBytes;
    std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
    return value;
  }
  // The index counts writes to all addresses together, in order of arrival; one past the end
  // throws.
  template <class T>
  T WrittenValue(size_t inIndex) const {
    T value{};
    std::memcpy(&value, mWrites.at(inIndex).mBytes.data(), std::min(sizeof(T), mWrites.at(inIndex).mBytes.size()));
    return value;
  }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override { return mTable.count(inAddress) != 0; }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    const auto entry = mTable.find(inAddress);
    return entry != mTable.end() && entry->second.mSettable;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    return static_cast<uint32_t>(mTable.at(inAddress).mBytes.size());
  }
  // ioDataSize is the buffer's capacity on entry and the number of bytes copied on return. For a
  // 4-byte entry, 8 becomes 4, while 2 stays 2 and the value is cut.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    const std::vector<uint8_t>& bytes = mTable.at(inAddress).mBytes;
    ioDataSize = std::min(ioDataSize, static_cast<uint32_t>(bytes.size()));
    std::memcpy(outData, bytes.data(), ioDataSize);
  }
  // The settable flag is not consulted here, and a write to an undefined address creates a
  // settable entry.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    const auto* bytes = static_cast<const uint8_t*>(inData);
    mWrites.push_back(Write{inAddress, std::vector<uint8_t>(bytes, bytes + inDataSize)});
    mTable[inAddress].mBytes = mWrites.back().mBytes;
    if (mObjectID != 0) CorvailObjectSetPropertyData(mObjectID, &inAddress, 0, nullptr, inDataSize, inData);
  }
  std::string GetDescription() const override { return "[ fake device " + mUID + " ]"; }
  CorvailObjectID GetObjectID() const override { return mObjectID; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(TL::QB::MakeString(mUID.c_str()).release(), true);
  }
  // Only records the call, so a test can check the order and arguments of activations.
  void SetActivePorts(const ox::PortList& inPorts, uint32_t inUsage, bool inFlag) override {
    mActivePorts.push_back(ActivePorts{inPorts, inUsage, inFlag});
  }

  std::vector<Write> mWrites;
  std::vector<ActivePorts> mActivePorts;

 private:
  struct Entry {
    std::vector<uint8_t> mBytes;
    bool mSettable = true;
  };
  std::map<CorvailPropertyAddress, Entry, AddressOrder> mTable;
  std::string mUID;
  CorvailObjectID mObjectID;
};

}  // namespace routingtest
