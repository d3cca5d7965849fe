// The common aggregate base: what it owns in the host, its invariant, identity, master device,
// description, companion-device query and its destruction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "LogTexts.h"
#include "SilentIOProc.h"
#include "TestCommonBaseKind.h"
#include "TestDeviceKind.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/TolvaneQB.h"

namespace {

namespace util = ox::AggregateDeviceUtilities;
using corvail::FourCC;

using oxtest::Silence;

// A host device by UID, with an optional companion device.
class NamedKind : public oxtest::NamedDeviceKind {
 public:
  using NamedDeviceKind::NamedDeviceKind;
  ox::PhysicalDevice* GetQuillonDevice() const override { return mCompanion; }

  // Not owned. A test that points it at a local device must set it back to null before that device
  // goes out of scope.
  ox::PhysicalDevice* mCompanion = nullptr;
};

// Two host devices with one stereo output stream each, and a factory for kinds over a host
// aggregate of both. Members are destroyed in reverse order, so the devices go before the host and
// the sink goes last, still able to take messages from their destruction.
class CommonBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    mHost = corvail::Host::Create();
    // The comma expression makes CreateSingletons run inside the initializer of a static local, so
    // it runs once per process although SetUp runs before each test.
    static const bool sSingletons = (ox::SingletonFactory_Kelvane::CreateSingletons(), true);  // IO starts tell the device-info listeners
    (void)sSingletons;
    std::string error;
    for (const char* uid : {"Speaker", "Mic"}) {
      const std::string json = std::string(R"({"uid": ")") + uid +
                               R"(", "streams": [{"direction": "output", "channels": 2}]})";
      // A failed assertion returns from SetUp at once, before the devices below are looked up.
      ASSERT_NE(mHost->AddDevice(json, &error), 0u) << error;
    }
    mSpeaker = std::make_shared<NamedKind>(mHost->FindDeviceByUID("Speaker"), "Speaker");
    mMic = std::make_shared<NamedKind>(mHost->FindDeviceByUID("Mic"), "Mic");
  }

  // A kind over a new host aggregate of both devices, in one stack each.
  std::unique_ptr<oxtest::TestCommonBaseKind> Make(ox::PhysicalDevice* inExplicitMaster = nullptr) {
    // The record hands the host aggregate and its IO procedure ID to the kind, whose destructor
    // destroys both. The aggregate has to exist first, because the procedure ID is created on it.
    ox::AggregateDeviceCreationRecord record;
    record.mTopology = {{mSpeaker}, {mMic}};
    record.mDeviceID = util::CreateHALAggregateDevice(record.mTopology, FourCC("vdef"), {0, 1}, {});
    record.mHALIOProcID = util::CreateHALIOProcID(record.mDeviceID, &Silence, this);
    record.mPhysicalDevices = {mSpeaker, mMic};
    record.mExplicitMasterDevice = inExplicitMaster;
    record.mRouteRecord.mDeviceIdentity = {FourCC("vdef"), 0};
    return std::make_unique<oxtest::TestCommonBaseKind>(std::move(record));
  }
  static std::string UID(const ox::AggregateDevice& inKind) {
    // The copied string belongs to the caller: it is released here after conversion, and a null
    // one becomes an empty text.
    const QBStringRef uid = inKind.CopyDeviceUID();
    const std::string text = uid != nullptr ? ox::QBStringToStdString(uid) : std::string();
    if (uid != nullptr) QBRelease(uid);
    return text;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<NamedKind> mSpeaker;
  std::shared_ptr<NamedKind> mMic;
};

TEST_F(CommonBase, AnswersForItsHostAggregateAndItsMasterDevice) {
  auto kind = Make();
  const std::string uid = UID(*kind);
  EXPECT_EQ(mHost->FindDeviceByUID(uid), kind->GetObjectID());
  EXPECT_EQ(kind->GetNominalSampleRate(), 48000.0);
  EXPECT_EQ(kind->GetMasterPhysicalDevice(), mSpeaker.get()) << "the first device of the first stack";
  // The temporary kind lives to the end of the statement, so for that time two host aggregates
  // over the same two devices exist.
  EXPECT_EQ(Make(mMic.get())->GetMasterPhysicalDevice(), mMic.get()) << "the explicit master wins";

  EXPECT_FALSE(kind->HasPhysicalDeviceWithCompanionID(mSpeaker->GetObjectID())) << "a device is not its companion";
  NamedKind companion(77, "Companion");
  mMic->mCompanion = &companion;
  EXPECT_TRUE(kind->HasPhysicalDeviceWithCompanionID(77));
  // companion is declared after kind and so destroyed before it; clearing the pointer keeps the
  // kind from reaching a dead device.
  mMic->mCompanion = nullptr;
}

TEST_F(CommonBase, DescriptionIsBuiltOnceWithStreamsAndDevices) {
  auto kind = Make();
  const std::string text = kind->GetDescription();
  char address[32];
  // The address is printed with %p here because the description contains it in the same form; the
  // stream list is empty as Make adds no streams.
  std::snprintf(address, sizeof(address), "%p", static_cast<void*>(kind.get()));
  EXPECT_EQ(text, "[ id: " + std::to_string(kind->GetObjectID()) + "; addr: " + address + "; uid: \"" + UID(*kind) +
                      "\"; virt strms: {  }; phys devs: { Speaker, Mic } ]");
  mMic.reset();  // the text is kept: a gone device no longer matters
  EXPECT_EQ(kind->GetDescription(), text);
}

TEST_F(CommonBase, ABrokenRuleFailsTheInvariant) {
  auto kind = Make();
  EXPECT_NO_THROW(kind->CheckInvariant());
  int data = 0;
  // Client data without a procedure breaks the rule, while both null or both set keep it. The
  // setter itself does not throw; the next checked call does, even a plain getter such as
  // GetObjectID.
  kind->SetClientIOProc(nullptr, &data);
  EXPECT_THROW(kind->GetObjectID(), std::logic_error) << "client data without a procedure";
  kind->SetClientIOProc(&Silence, &data);
  EXPECT_NO_THROW(kind->CheckInvariant());
  kind->Streams(true).push_back(nullptr);
  try {
    kind->CheckInvariant();
    ADD_FAILURE() << "a null stream passed";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Invariant failure.");
  }
  // One line for the GetObjectID failure and one for the null stream.
  EXPECT_EQ(oxtest::CountText(mSink, "INVARIANT FAILURE (std::logic_error)."), 2u);
  // Both rules are restored before the kind is destroyed at the end of the scope.
  kind->Streams(true).clear();
  kind->SetClientIOProc(nullptr, nullptr);
}

// Destruction destroys the IO procedure ID before the host aggregate, and a failure of the first
// no longer leaves the host aggregate behind.
TEST_F(CommonBase, DestructionTakesTheHostAggregateWithItsIOProcedure) {
  // In the second pass the procedure ID is already gone, so the destructor's own attempt fails and
  // is logged once. The host aggregate must disappear in both passes.
  for (const bool procedureGoneFirst : {false, true}) {
    SCOPED_TRACE(procedureGoneFirst);
    mSink.Clear();
    auto kind = Make();
    // The UID is read while the kind lives, since it is the only handle left for the lookup after
    // reset.
    const std::string uid = UID(*kind);
    if (procedureGoneFirst) {
      ASSERT_EQ(CorvailDeviceDestroyIOProcID(kind->GetObjectID(), kind->GetHALIOProcID()), 0);
    }
    kind.reset();
    EXPECT_EQ(mHost->FindDeviceByUID(uid), 0u);
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "Destroying the IO procedure ID of AggregateDevice"),
              procedureGoneFirst ? 1u : 0u);
  }
}

// Every stream of the host IO procedure goes off; a direction without streams writes nothing.
TEST_F(CommonBase, ClearingStreamUsageTurnsOffOnlyDirectionsWithStreams) {
  auto kind = Make();
  ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(true, kind->GetObjectID(), kind->GetHALIOProcID());
  // With no streams the loops below would check nothing and pass, so at least one is demanded
  // first.
  ASSERT_GT(usage.mStreamUsage->mNumberStreams, 0u);
  for (uint32_t index = 0; index < usage.mStreamUsage->mNumberStreams; ++index) {
    // Every flag is switched on beforehand, so that a zero read back later is the work of
    // ClearIOProcStreamUsage.
    usage.mStreamUsage->mStreamIsOn[index] = 1;
  }
  ASSERT_EQ(ox::SetIOProcStreamUsage(usage), 0);
  // The usage block is malloc memory owned by the caller; each read needs its own free.
  std::free(usage.mStreamUsage);

  kind->ClearIOProcStreamUsage();
  usage = ox::GetIOProcStreamUsage(true, kind->GetObjectID(), kind->GetHALIOProcID());
  for (uint32_t index = 0; index < usage.mStreamUsage->mNumberStreams; ++index) {
    EXPECT_EQ(usage.mStreamUsage->mStreamIsOn[index], 0u) << index;
  }
  std::free(usage.mStreamUsage);

  // With the host refusing usage writes, each attempted write leaves one log line, so the count of
  // lines is the count of directions written.
  mHost->FailCalls(corvail::FailingCall::kStreamUsageWrite, FourCC("boom"));
  mSink.Clear();
  kind->ClearIOProcStreamUsage();
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "VudirOdadozSetPropertyData(kCorvailDevicePropertyIOProcStreamUsage)"), 1u)
      << "the output direction only: the aggregate has no input stream";
  mHost->FailCalls(corvail::FailingCall::kStreamUsageWrite, 0);
}

}  // namespace
