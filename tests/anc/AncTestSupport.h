// The noise-cancellation tests' host: the in-process host over one of the chip profiles, the
// chip's device reached through the control entry points with an Object that forwards to it, and
// waiting on conditions. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogTexts.h"
#include "WaitFor.h"
#include "anc/ANCControlInterface.h"
#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "corvail/AncChip.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBData.h"
#include "fennick/QBPropertyList.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace anctest {

using corvail::FourCC;

// An Object over a host device: every refusal of the host comes back as a status exception, and a
// test may make the device refuse writes of chosen selectors.
class HostDeviceObject : public ox::Object {
 public:
  explicit HostDeviceObject(CorvailObjectID inDevice) : mDevice(inDevice) {}

  void RefuseWrites(CorvailPropertySelector inSelector, CorvailStatus inStatus) { mRefused[inSelector] = inStatus; }
  void AllowWrites() { mRefused.clear(); }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return CorvailObjectHasProperty(mDevice, &inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    bool settable = false;
    Check(CorvailObjectIsPropertySettable(mDevice, &inAddress, &settable));
    return settable;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize,
                               const void* inQualifier) const override {
    uint32_t size = 0;
    Check(CorvailObjectGetPropertyDataSize(mDevice, &inAddress, inQualifierSize, inQualifier, &size));
    return size;
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t& ioSize, void* outData) const override {
    Check(CorvailObjectGetPropertyData(mDevice, &inAddress, inQualifierSize, inQualifier, &ioSize, outData));
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierSize, const void* inQualifier,
                       uint32_t inSize, const void* inData) override {
    const auto refused = mRefused.find(inAddress.mSelector);
    if (refused != mRefused.end()) throw ox::VLException(static_cast<int32_t>(refused->second));
    Check(CorvailObjectSetPropertyData(mDevice, &inAddress, inQualifierSize, inQualifier, inSize, inData));
  }
  std::string GetDescription() const override { return "host device"; }

 private:
  static void Check(CorvailStatus inStatus) {
    if (inStatus != 0) throw ox::VLException(static_cast<int32_t>(inStatus));
  }

  CorvailObjectID mDevice;
  std::map<CorvailPropertySelector, CorvailStatus> mRefused;
};

// Polls the condition until it holds or the time-out passes; whether it held.
inline bool WaitFor(const std::function<bool()>& inCondition, std::chrono::seconds inTimeout = std::chrono::seconds(30)) {
  return oxtest::WaitFor(inCondition, inTimeout);
}

// The host over a profile of tests/anc/profiles (hardware alone: the plug-in never starts on it),
// and one of its chips' devices.
class AncHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ox::InitializeLogging(); }

  void LoadProfile(const std::string& inName) {
    mChip.reset();
    mContext.reset();
    mHost.reset();
    mHost = corvail::Host::Create();
    std::string error;
    ASSERT_TRUE(mHost->LoadProfile(std::string(ORVEX_ANC_FIXTURES) + "/profiles/" + inName, &error,
                                   corvail::Host::ProfileUse::kHardware))
        << error;
  }

  // The device of the UID becomes the context; its chip, when it has one, the chip.
  void UseDevice(const std::string& inUID) {
    const CorvailObjectID id = mHost->FindDeviceByUID(inUID);
    ASSERT_NE(id, 0u) << inUID;
    mContext = std::make_unique<HostDeviceObject>(id);
    mChip = corvail::FindAncChip(*mHost, id);
  }

  void TearDown() override {
    mTable.reset();
    mHost.reset();
  }

  // The address of a parameter in the active table.
  static uint32_t AddressOf(uint32_t inID) { return ox::GetParameterDescriptor(inID).mAddress; }

  // The chip's moves, as (write, address, registers).
  struct Move {
    bool mWrite;
    uint32_t mAddress;
    uint32_t mRegisters;
    bool operator==(const Move& o) const {
      return mWrite == o.mWrite && mAddress == o.mAddress && mRegisters == o.mRegisters;
    }
  };
  std::vector<Move> Moves() const {
    std::vector<Move> moves;
    for (const auto& t : mChip->TransferLog()) moves.push_back({t.isWrite, t.address, t.registers});
    return moves;
  }
  size_t ReadsAt(uint32_t inAddress) const {
    size_t reads = 0;
    for (const auto& t : mChip->TransferLog()) reads += !t.isWrite && t.address == inAddress ? 1 : 0;
    return reads;
  }

  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<ox::ControlDeviceCallbackInterface> mTable =
      std::make_shared<ox::ControlDeviceCallbackInterface>(ox::MakeControlDeviceCallbackInterface());
  std::unique_ptr<HostDeviceObject> mContext;
  std::shared_ptr<corvail::AncChip> mChip;
  logging::CaptureSink mSink;
};

// The host with a manager over one of its chips' devices.
class AncManagerHostTest : public AncHostTest {
 protected:
  void MakeManager(uint32_t inGeneration, uint32_t inProduct, const char* inProfile, const char* inDevice) {
    LoadProfile(inProfile);
    UseDevice(inDevice);
    mManager = ox::AncManager::Create(inGeneration, inProduct, mTable, mContext.get());
  }
  // Off first: a check still queued then finds nothing to do.
  void TearDown() override {
    if (mManager != nullptr) {
      mManager->EnableANC(false, nullptr);
      dispatch::sync(mManager->GetWorkQueue(), [] {});
      mManager.reset();
    }
    AncHostTest::TearDown();
  }
  std::shared_ptr<ox::AncManager> mManager;
};

// A manager of a chosen generation over no chip: every parameter reads as one value, 0.5, unless
// the test gave the parameter values of its own (an empty list fails the read).
class ValueManager : public ox::AncManager {
 public:
  explicit ValueManager(uint32_t inGeneration) : AncManager(28, nullptr, nullptr) { mGeneration = inGeneration; }
  ~ValueManager() override { dispatch::sync(GetWorkQueue(), [] {}); }

  void SetValues(uint32_t inID, std::vector<double> inValues) {
    std::lock_guard<std::mutex> lock(mMutex);
    mValues[inID] = std::move(inValues);
  }
  using AncManager::GetAncParameter;
  bool GetAncParameter(uint32_t inID, std::vector<double>& outValues) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mValues.find(inID);
    outValues = found != mValues.end() ? found->second : std::vector<double>{0.5};
    return !outValues.empty();
  }
  bool PrintTrimGains(std::string*, bool) const override { return false; }
  bool CreateLoggers(const std::shared_ptr<ox::AncManager>&, std::shared_ptr<ox::AncLogger>&,
                     std::shared_ptr<ox::AncFilterLogger>&) override {
    return false;
  }
  void StartStatusPolling(bool) override {}
  void ScheduleProximityCheck(bool) override {}

 private:
  mutable std::mutex mMutex;
  std::map<uint32_t, std::vector<double>> mValues;
};

// Lines an IO thread sent through the executor: their text follows the source place and function.
inline size_t CountSentLines(const logging::CaptureSink& inSink, const std::string& inText) {
  size_t count = 0;
  const std::string tail = ": " + inText;
  for (const std::string& text : oxtest::Texts(inSink)) {
    if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) ++count;
  }
  return count;
}

// Waits until work an IO thread asked for has run: the executor passes it on to the queue in order,
// and the queue is serial.
inline void SettleDeferredWork(const dispatch::QueueRef& inQueue) {
  std::promise<void> done;
  ox::AsyncExecutorImpl::Shared()->Async([&] { dispatch::async(inQueue, [&] { done.set_value(); }); });
  done.get_future().wait();
}

// A property list of tests/anc/tunings (+1), or null.
inline QBTypeRef ReadTuning(const std::string& inName) {
  std::ifstream file(std::string(ORVEX_ANC_FIXTURES) + "/tunings/" + inName, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  QBDataRef data = QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(text.data()), static_cast<QBIndex>(text.size()));
  QBTypeRef plist = QBPropertyListCreateWithData(nullptr, data, kQBPropertyListImmutable, nullptr, nullptr);
  QBRelease(data);
  return plist;
}

}  // namespace anctest
