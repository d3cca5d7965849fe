// The duplex aggregate a handler makes for a route between two devices: built over both, one
// client stream each way, the two streams brought to the master's rate; a failure passes on.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "../../aggregate/CommonFixture.h"
#include "FakeUnderlyingStream.h"
#include "TestPorts.h"
#include "aggregate/AggregateDevice_Duplex.h"
#include "routing/handlers/RoutingHandlerUtilities.h"

namespace oxtest {
namespace {

// A table device whose stream 0 of each direction it has is a stream fake.
class RouteDevice : public StreamDevice {
 public:
  // The single stream fake takes its direction from the output count, so a device built with
  // inputs and outputs would offer it as an output stream.
  RouteDevice(CorvailObjectID inID, std::string inUID, uint32_t inInputs, uint32_t inOutputs)
      : StreamDevice(inID, std::move(inUID), inInputs, inOutputs) {
    mStream->mIsOutput = inOutputs != 0;
  }
  // Asking for the other direction, or for an index above 0, gives null. The same shared stream
  // comes back each time, which lets a test read from mStream what the aggregate did to it.
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return inIndex == 0 && inIsOutput == mStream->mIsOutput ? mStream : nullptr;
  }
  std::shared_ptr<UnderlyingStream> mStream = std::make_shared<UnderlyingStream>();
};

// A range of one rate puts that rate in the format itself. A real range leaves the format's rate
// at 0 and lets the range speak, so Float(44100, 8000, 48000) has format rate 0 and its first
// argument has no effect.
CorvailStreamRangedDescription Float(double rate, double minimum, double maximum) {
  CorvailStreamRangedDescription f{};
  f.mFormat = mirelon::FloatFormat(minimum == maximum ? rate : 0.0, 2, true);
  f.mSampleRateRange = {minimum, maximum};
  return f;
}

class DuplexCreationTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    mInput = AddDevice<RouteDevice>("Mic", 1, 0);
    mOutput = AddDevice<RouteDevice>("Out", 0, 1);
    mInput->Set(kRate, 48000.0);
    mOutput->Set(kRate, 44100.0);
    // The microphone offers 48 kHz and nothing else, so the two devices can meet on one rate only
    // if the output moves.
    mInput->mStream->mFormats = {Float(48000, 48000, 48000)};
    mInput->mStream->mPhysical = Float(48000, 48000, 48000).mFormat;
    // The output starts at 44.1 kHz, but its range of 8000 to 48000 takes in the microphone's
    // rate, so the change the first test expects is possible.
    mOutput->mStream->mFormats = {Float(44100, 8000, 48000)};
    mOutput->mStream->mPhysical = Float(44100, 44100, 44100).mFormat;
    mRoute.mIdentity = {FourCC("vdef"), 0};
    // The client port is the sink of the first connection and the source of the second. The
    // connections hold the same port objects that Create passes on, which is how a port can be
    // matched to its connection.
    mRoute.mConnections.emplace_back(mMic, mClient, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
    mRoute.mConnections.emplace_back(mClient, mSpeaker, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
    // This is a plain pointer to another member of the fixture, so the route must stay in place
    // for as long as mInfo is used.
    mInfo.mProcessingInfo.mRoute = &mRoute;
    mInfo.mProcessingInfo.mCategoryMode = {FourCC("cpar"), FourCC("imdf"), {}};
    mDiagnostics.mDeviceIdentity = mRoute.mIdentity;
  }

  // The microphone port is a parameter so that a test can pass one the route does not connect; the
  // output side is the route's own speaker in both tests. The devices are passed as plain pointers
  // and stay owned by the fixture.
  std::unique_ptr<ox::AggregateDevice_Duplex> Create(ox::Port* inMic) {
    const auto input = ox::PhysicalDevicePortAssociation::ForInputSubPort(mInput.get(), inMic, {});
    const auto output = ox::PhysicalDevicePortAssociation::ForOutputPort(mOutput.get(), mSpeaker.get());
    return ox::RoutingHandlerUtilities::CreateDuplexAggregateDevice(
        input, output, mInfo, mDiagnostics, ox::GetDefaultSystemAudioEffectsSettings(), {}, {}, {},
        {FourCC("pmbi"), FourCC("pspk")}, {});
  }

  static constexpr CorvailPropertyAddress kRate{FourCC("nsrt"), FourCC("glob"), 0};
  std::shared_ptr<RouteDevice> mInput, mOutput;
  std::shared_ptr<ox::Port> mClient = std::make_shared<TestPort>(FourCC("pap "));
  std::shared_ptr<ox::Port> mMic = std::make_shared<TestPort>(FourCC("pmbi"), 0, nullptr, FourCC("pcwi"), "mic",
                                                              ox::kPortFlag_Input);
  std::shared_ptr<ox::Port> mSpeaker = std::make_shared<TestPort>(FourCC("pspk"));
  ox::ConcreteRoute mRoute;
  ox::RouteProcessingInfo mInfo;
  ox::DiagnosticsContext mDiagnostics;
};

// The outputs' starting rates differ on purpose: 48000 on the microphone and 44100 on the speaker,
// so agreement afterwards proves that one stream was moved.
TEST_F(DuplexCreationTest, BothDevicesGetAClientStreamAtTheMastersRate) {
  const std::unique_ptr<ox::AggregateDevice_Duplex> aggregate = Create(mMic.get());
  ASSERT_NE(aggregate, nullptr);
  EXPECT_EQ(aggregate->GetNumberStreams(false), 1u);
  EXPECT_EQ(aggregate->GetNumberStreams(true), 1u);
  // The topology has one inner list for each device, with the input device first. Its entries are
  // weak, so they must be locked before they are compared.
  ASSERT_EQ(aggregate->GetTopology().size(), 2u);
  EXPECT_EQ(aggregate->GetTopology()[0][0].lock(), mInput);
  EXPECT_EQ(aggregate->GetTopology()[1][0].lock(), mOutput);
  EXPECT_EQ(aggregate->CopyRoutePortTypes(), (std::set<uint32_t>{FourCC("pmbi"), FourCC("pspk")}));
  // The input device is the master: the output stream follows it to 48 kHz.
  EXPECT_EQ(mOutput->mStream->mPhysical.mSampleRate, 48000.0);
  // The master already ran at 48 kHz, so its stream must not be given a format at all.
  EXPECT_TRUE(mInput->mStream->mSets.empty());
}

// The stray port sits on a valid input device but appears in no connection of the route, so the
// lookup of its connection throws and the exception leaves the creation function unchanged.
TEST_F(DuplexCreationTest, AStreamThatCannotBeMadeFailsTheCreation) {
  const auto stray = std::make_shared<TestPort>(FourCC("pmwi"), 0, nullptr, FourCC("pcwi"), "stray",
                                                ox::kPortFlag_Input);
  try {
    (void)Create(stray.get());
    // Without this line the test would pass when nothing is thrown, because the check of the
    // message lives in the handler.
    ADD_FAILURE() << "an aggregate for a port the route does not have";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "could not find matching connection");
  }
  // The failure comes before the rates are matched, so the output device keeps the format it had.
  EXPECT_TRUE(mOutput->mStream->mSets.empty());
}

}  // namespace
}  // namespace oxtest
