// What the common base's property, rate and power tests stand on: physical devices with a table
// of properties and rates, each beside a host device of the same UID, and a kind over a host
// aggregate of them. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "FakeUnderlyingStream.h"
#include "SilentIOProc.h"
#include "TestCommonBaseKind.h"
#include "TestDeviceKind.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

using corvail::FourCC;

// Lets tests script what physical devices and DSP chains answer, and see which calls a kind made
// on the devices. SetUp adds three host devices and pairs each with a table device. Make builds a
// host aggregate over the first few and a kind on top of it, and AddStream then gives that kind a
// virtual stream over a table chain. Tests fill the tables through Set, SetProperty and the public
// fields, then read back the recorded writes, rates, budgets and listeners. The fixture owns the
// kinds and drops them in TearDown.
inline CorvailPropertyAddress Out(const char (&selector)[5], uint32_t element = 0) {
  return {FourCC(selector), kCorvailObjectPropertyScopeOutput, element};
}
inline CorvailPropertyAddress In(const char (&selector)[5], uint32_t element = 0) {
  return {FourCC(selector), kCorvailObjectPropertyScopeInput, element};
}
// The element is fixed at 0 here, while Out and In let the caller name one.
inline CorvailPropertyAddress Glob(const char (&selector)[5]) {
  return {FourCC(selector), kCorvailObjectPropertyScopeGlobal, 0};
}

// The status a call ends with: 0 when it returns.
template <class F>
CorvailStatus StatusOf(F&& inCall) {
  // Only a VLException becomes a status. Other exceptions pass through to the test, and a value
  // returned by the call is dropped.
  try {
    inCall();
    return 0;
  } catch (const ox::VLException& error) {
    return error.GetStatus();
  }
}

// A physical device answering from its own table; rates it supports, writes it received.
class TableDevice : public TestDeviceKind {
 public:
  TableDevice(CorvailObjectID inID, std::string inUID) : mID(inID), mUID(std::move(inUID)) {}

  using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
  // The flag feeds IsPropertySettable alone; SetPropertyData records a write whatever it says.
  struct Entry {
    std::vector<uint8_t> mBytes;
    bool mSettable = false;
  };
  // Keeps the raw bytes of the value, so T must be trivially copyable, and a reference type is
  // stored as its pointer without being retained. A uint32_t makes GetPropertyDataSize answer 4.
  // Setting the same address again replaces both the bytes and the settable flag.
  template <class T>
  void Set(const CorvailPropertyAddress& inAddress, const T& inValue, bool inSettable = false) {
    Entry entry;
    entry.mBytes.resize(sizeof(T));
    std::memcpy(entry.mBytes.data(), &inValue, sizeof(T));
    entry.mSettable = inSettable;
    mTable[KeyOf(inAddress)] = entry;
  }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override { return Find(inAddress) != nullptr; }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    const Entry* entry = Find(inAddress);
    return entry != nullptr && entry->mSettable;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    const Entry* entry = Find(inAddress);
    // An absent property has size 0 here, whereas GetPropertyData throws for it.
    return entry == nullptr ? 0 : static_cast<uint32_t>(entry->mBytes.size());
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    const Entry* entry = Find(inAddress);
    if (entry == nullptr) throw ox::VLException(kCorvailHardwareUnknownPropertyError);
    // A short buffer gets a truncated value, not an error: with 8 bytes stored and room for 4, 4
    // are copied and ioDataSize stays 4. With 4 stored and room for 16, ioDataSize comes back as
    // 4.
    const uint32_t size = std::min<uint32_t>(ioDataSize, static_cast<uint32_t>(entry->mBytes.size()));
    std::memcpy(outData, entry->mBytes.data(), size);
    ioDataSize = size;
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    const auto* bytes = static_cast<const uint8_t*>(inData);
    // The write is recorded but not applied, so a later read still answers what Set stored. Scope
    // and element are not kept, only the selector and the bytes.
    mWrites.push_back({inAddress.mSelector, std::vector<uint8_t>(bytes, bytes + inDataSize)});
  }
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc,
                               void*) override {
    // The listener proc and its data are dropped, so nothing here ever calls back. Registering a
    // selector twice leaves two entries.
    mListeners.push_back(inAddress.mSelector);
    return true;
  }
  CorvailObjectID GetObjectID() const override { return mID; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, mUID.c_str(), kQBStringEncodingUTF8));
  }
  std::string GetDescription() const override { return mUID; }

  double GetNominalSampleRate() const override { return mRate; }
  double FindMatchingSampleRate(double inRate) const override {
    // Matching is exact, and the fallback is the last entry, not the nearest: with the default
    // rates, asking for 32000 gives 48000. An empty list accepts whatever rate is asked for.
    for (const double rate : mRates) {
      if (rate == inRate) return rate;
    }
    return mRates.empty() ? inRate : mRates.back();
  }
  CorvailStatus SetSampleRateSynchronously(double inRate) override {
    // The call is recorded before the refusal is looked at, so refused attempts count too. A
    // refusal leaves mRate as it was and does not run mOnRate.
    mRateCalls.push_back(inRate);
    if (mRefuseRate != 0) return mRefuseRate;
    mRate = inRate;
    // Runs after mRate is stored, so the callback already sees the new rate.
    if (mOnRate) mOnRate(inRate);
    return 0;
  }

  struct Write {
    uint32_t mSelector;
    std::vector<uint8_t> mBytes;
  };
  CorvailStatus SetPeakPowerBudgetSynchronously(uint32_t inMilliwatts) override {
    // Both budget setters append to one list, which keeps their relative order visible, and they
    // share one refusal status. A refused budget is recorded as well.
    mBudgets.push_back({FourCC("PPBw"), inMilliwatts});
    return mRefuseBudget;
  }
  CorvailStatus SetThermalBudgetSynchronously(uint32_t inMilliwatts) override {
    mBudgets.push_back({FourCC("ThBw"), inMilliwatts});
    return mRefuseBudget;
  }

  std::vector<Write> mWrites;
  std::vector<std::pair<uint32_t, uint32_t>> mBudgets;  // the setter's property, the budget
  CorvailStatus mRefuseBudget = 0;
  std::vector<uint32_t> mListeners;
  double mRate = 48000.0;
  std::vector<double> mRates{44100.0, 48000.0};
  std::vector<double> mRateCalls;
  CorvailStatus mRefuseRate = 0;
  std::function<void(double)> mOnRate;

 private:
  static Key KeyOf(const CorvailPropertyAddress& inAddress) {
    // Selector, scope and element must all match; a value set for the output scope is not found
    // through the global one.
    return Key{inAddress.mSelector, inAddress.mScope, inAddress.mElement};
  }
  const Entry* Find(const CorvailPropertyAddress& inAddress) const {
    const auto found = mTable.find(KeyOf(inAddress));
    return found == mTable.end() ? nullptr : &found->second;
  }

  CorvailObjectID mID;
  std::string mUID;
  std::map<Key, Entry> mTable;
};

// A chain answering parameters and properties from tables; a parameter may answer an error.
class TableChain : public ox::DSPChain {
 public:
  explicit TableChain(const std::string& inName) : ox::DSPChain(inName) {}

  using Key = std::pair<uint32_t, uint32_t>;  // processor type, ID
  bool HasDSPParameter(ox::DSPProcessorType inType, uint32_t inID, uint32_t) override {
    // A parameter listed as failing still counts as present, as long as it has a value in
    // mParameters.
    return mParameters.count({inType, inID}) != 0;
  }
  int32_t GetDSPParameter(ox::DSPProcessorType inType, uint32_t inID, float& outValue, uint32_t) override {
    const auto found = mParameters.find({inType, inID});
    // Absence is checked before failure, so a parameter meant to fail needs an entry in
    // mParameters too; otherwise the answer is 'drnf'. In both cases outValue is left untouched.
    if (found == mParameters.end()) return static_cast<int32_t>(FourCC("drnf"));
    if (mFailingParameters.count({inType, inID}) != 0) return kCorvailHardwareUnspecifiedError;
    outValue = found->second;
    return 0;
  }
  int32_t SetDSPParameter(ox::DSPProcessorType inType, uint32_t inID, uint32_t, float inValue) override {
    const auto found = mParameters.find({inType, inID});
    // Setting changes existing parameters only and ignores mFailingParameters, so a parameter that
    // fails to read can still be written.
    if (found == mParameters.end()) return static_cast<int32_t>(FourCC("drnf"));
    found->second = inValue;
    return 0;
  }
  bool HasDSPProperty(ox::DSPProcessorType inType, uint32_t inID, uint32_t) override {
    return mProperties.count({inType, inID}) != 0;
  }
  bool GetDSPPropertyInfo(ox::DSPProcessorType inType, uint32_t inID, uint32_t& outSize, bool& outWritable,
                          uint32_t) override {
    const auto found = mProperties.find({inType, inID});
    if (found == mProperties.end()) return false;
    outSize = static_cast<uint32_t>(found->second.size());
    outWritable = true;
    return true;
  }
  int32_t GetDSPProperty(ox::DSPProcessorType inType, uint32_t inID, void* outData, uint32_t& ioSize, uint32_t,
                         uint32_t) override {
    const auto found = mProperties.find({inType, inID});
    if (found == mProperties.end()) return static_cast<int32_t>(FourCC("drnf"));
    const uint32_t size = std::min<uint32_t>(ioSize, static_cast<uint32_t>(found->second.size()));
    std::memcpy(outData, found->second.data(), size);
    ioSize = size;
    return 0;
  }
  int32_t SetDSPProperty(ox::DSPProcessorType inType, uint32_t inID, const void* inData, uint32_t inSize,
                         uint32_t) override {
    const auto found = mProperties.find({inType, inID});
    if (found == mProperties.end()) return static_cast<int32_t>(FourCC("drnf"));
    const auto* bytes = static_cast<const uint8_t*>(inData);
    // Unlike the device's SetPropertyData, this takes effect, and the new size replaces the old:
    // writing 8 bytes over 4 makes GetDSPPropertyInfo report 8.
    found->second.assign(bytes, bytes + inSize);
    return 0;
  }
  uint32_t GetLatencyFrames() override { return mLatency; }
  // Types are listed separately; adding a parameter or property of a type does not make the chain
  // contain it.
  bool ContainsDSPProcessorType(ox::DSPProcessorType inType) override { return mTypes.count(inType) != 0; }

  // Creates the entry if needed, which SetDSPProperty refuses to do, so a test calls this first
  // for each property the chain should have.
  template <class T>
  void SetProperty(ox::DSPProcessorType inType, uint32_t inID, const T& inValue) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &inValue, sizeof(T));
    mProperties[{inType, inID}] = bytes;
  }

  std::map<Key, float> mParameters;
  std::set<Key> mFailingParameters;
  std::map<Key, std::vector<uint8_t>> mProperties;
  std::set<uint32_t> mTypes;
  uint32_t mLatency = 0;
};

// Host devices "Speaker", "Mic" and "Aux" with table devices beside them; kinds over host
// aggregates of some of them, one stack each, and streams over table chains.
class CommonBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    mHost = corvail::Host::Create();
    // The static initialiser runs once per process, on the first test to get here, and later tests
    // skip it. The comma expression only supplies a value to store.
    static const bool sSingletons = (ox::SingletonFactory_Kelvane::CreateSingletons(), true);  // the stream formats ask the settings manager
    (void)sSingletons;
    std::string error;
    for (const char* uid : {"Speaker", "Mic", "Aux"}) {
      // The two latencies differ, so a value taken from the wrong direction shows. Every device
      // gets one output stream and no input, "Mic" included.
      const std::string json = std::string(R"({"uid": ")") + uid +
                               R"(", "bufferFrameSize": 4096, "bufferFrameSizeRange": [64, 4096],)"
                               R"( "latency": {"input": 7, "output": 11},)"
                               R"( "streams": [{"direction": "output", "channels": 2}]})";
      const CorvailObjectID id = mHost->AddDevice(json, &error);
      ASSERT_NE(id, 0u) << error;
      mDevices.push_back(std::make_shared<TableDevice>(id, uid));
    }
  }
  // Kinds go while the host and the other members, those of a derived fixture included, still
  // exist.
  void TearDown() override { mKinds.clear(); }

  // Takes the first inDeviceCount devices in SetUp's order: 1 is "Speaker" and 2 adds "Mic". The
  // count must not exceed the three that SetUp made.
  template <class Kind = TestCommonBaseKind>
  Kind& Make(size_t inDeviceCount = 1, bool inCreationFlag = false) {
    ox::AggregateDeviceCreationRecord record;
    for (size_t i = 0; i < inDeviceCount; ++i) {
      record.mTopology.push_back({mDevices[i]});
      record.mPhysicalDevices.push_back(mDevices[i]);
    }
    // The aggregate has to exist before the IO proc, which is created on its ID.
    record.mDeviceID =
        ox::AggregateDeviceUtilities::CreateHALAggregateDevice(record.mTopology, FourCC("vdef"), {0, 1}, {});
    record.mHALIOProcID = ox::AggregateDeviceUtilities::CreateHALIOProcID(record.mDeviceID, &Silence, this);
    record.mRouteRecord.mDeviceIdentity = {FourCC("vdef"), 0};
    record.mRouteRecord.mCreationFlag = inCreationFlag;
    auto kind = std::make_unique<Kind>(std::move(record));
    // Moving the unique_ptr leaves the kind where it is, so the reference stays good until
    // TearDown, even when further kinds make the vector grow.
    Kind& result = *kind;
    mKinds.push_back(std::move(kind));
    return result;
  }

  // A stream of the direction over a chain, its underlying stream in the given format.
  std::shared_ptr<TableChain> AddStream(TestCommonBaseKind& inKind, bool inIsOutput,
                                        const CorvailStreamRangedDescription& inFormat = LPCM(2, 32),
                                        ox::Option<uint32_t> inFixedBlockSize = {}) {
    auto underlying = std::make_shared<UnderlyingStream>();
    underlying->mIsOutput = inIsOutput;
    underlying->mFormats = {inFormat};
    underlying->mPhysical = inFormat.mFormat;
    // Both directions share this list, so an index into it counts AddStream calls, not streams of
    // one direction.
    mUnderlying.push_back(underlying);
    auto chain = std::shared_ptr<TableChain>(new TableChain(inIsOutput ? "out" : "in"));
    // The stream is given this second reference, so the chain returned to the test is the one the
    // stream uses.
    std::shared_ptr<ox::DSPChain> held = chain;
    ox::VirtualStreamFormatSettings settings;
    settings.mFixedBlockSize = inFixedBlockSize;
    auto stream = std::make_shared<ox::VirtualStream>(underlying, inKind, nullptr, ox::PortList{}, std::move(held),
                                                      nullptr, settings);
    // The stream is initialised before the kind can see it. The chain's tables are still empty at
    // this point, since the test receives the chain only on return.
    stream->Initialize();
    inKind.Streams(inIsOutput).push_back(stream);
    return chain;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::vector<std::shared_ptr<TableDevice>> mDevices;
  std::vector<std::shared_ptr<UnderlyingStream>> mUnderlying;
  std::vector<std::unique_ptr<ox::AggregateDevice_CommonBase>> mKinds;
};

}  // namespace oxtest
