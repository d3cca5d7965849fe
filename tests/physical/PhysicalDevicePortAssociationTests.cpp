/*
 * Checks how ports and their sub-ports are tied to the streams of a physical device. The fixture
 * wraps a device whose tap adds a third input stream, and makes one input and one output port on
 * it. Builders and add calls fill one list per stream and refuse unfit arguments with a
 * precondition failure, while a device whose streams change afterwards breaks the invariant
 * instead.
 */
#include "DeviceHALTestSupport.h"
#include "physical/PhysicalDevicePortAssociation.h"

namespace physicaltest {
namespace {

using Association = ox::PhysicalDevicePortAssociation;

std::string ErrorOf(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// Two inputs and two outputs; the tap stream is switched on before the device is wrapped.
constexpr const char* kCodec = R"({"uid": "Tapped Codec", "tapStream": "output",
    "streams": [{"direction": "output", "channels": 2}, {"direction": "output", "channels": 2},
                {"direction": "input", "channels": 1}, {"direction": "input", "channels": 1}]})";

class AssociationTest : public DeviceHALTest {
 protected:
  void SetUp() override {
    DeviceHALTest::SetUp();
    const CorvailObjectID id = AddDevice(kCodec);
    const CorvailPropertyAddress tap = Addr("tapd", "outp");
    const uint32_t on = 1;
    ASSERT_EQ(CorvailObjectSetPropertyData(id, &tap, 0, nullptr, sizeof(on), &on), 0);
    mHost->WaitForIdle();
    mDevice = std::make_shared<TestHALDevice>(id, "Tapped Codec");
    mDevice->Initialize();
    mInput = std::make_shared<DevicePort>(mDevice.get(), "in", ox::kPortFlag_Input);
    mOutput = std::make_shared<DevicePort>(mDevice.get(), "out");
  }
  // The ports are built on the raw device pointer; as members declared later, they are released
  // first.
  std::shared_ptr<TestHALDevice> mDevice;
  std::shared_ptr<DevicePort> mInput;
  std::shared_ptr<DevicePort> mOutput;
};

TEST_F(AssociationTest, TheNonTapBuilderSkipsTheTapStream) {
  ASSERT_EQ(mDevice->GetNumberStreams(false), 3u);
  ASSERT_TRUE(mDevice->GetTapStreamIndex() == ox::Option<uint32_t>(2u));
  const Association association =
      Association::ForInputSubPortOnAllNonTapStreams(mDevice.get(), mInput.get(), {FourCC("imic")});
  const auto& inputs = association.GetInputPortsByStream();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].size(), 1u);
  EXPECT_EQ(inputs[1].size(), 1u);
  // The tap keeps an empty list at index 2, so a list's index still equals its stream's index.
  EXPECT_TRUE(inputs[2].empty());
  // One port with its sub-port sits on two streams and still gives one entry.
  EXPECT_EQ(association.GetAssociatedInputSubPorts().size(), 1u);
}

TEST_F(AssociationTest, BuildersRefuseWhatTheDeviceOrThePortsDoNotFit) {
  // Index 3 in the fourth call is one past the last input stream, as the three run from 0 to 2.
  // The second and the last call offer an input port as an output.
  const std::vector<std::function<void()>> refused{
      [&] { Association::ForOutputPort(mDevice.get(), mOutput.get()); },  // two output streams
      [&] { Association::ForOutputPortOnAllStreams(mDevice.get(), mInput.get()); },
      [&] { Association::ForInputSubPort(mDevice.get(), mInput.get(), {}); },  // three input streams
      [&] { Association::ForInputSubPortOnStream(mDevice.get(), mInput.get(), 3, {}); },
      [&] { Association::ForPortsByStream(mDevice.get(), {{0, {nullptr, {}}}}, {}); },
      [&] { Association::ForPortsByStream(mDevice.get(), {}, {{0, {mInput.get(), {}}}}); },
  };
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(ErrorOf(refused[i]), "Precondition failure.") << i;
}

TEST_F(AssociationTest, SubPortsOncePerPortAndAChangedDeviceBreaksTheInvariant) {
  Association association = Association::ForOutputPortOnAllStreams(mDevice.get(), mOutput.get());
  // The builder has already put this port on both output streams. Adding it again is allowed, so
  // stream 0 lists it twice.
  association.AddPortToStream(mOutput.get(), 0);
  EXPECT_EQ(association.GetOutputPortsByStream()[0].size(), 2u);
  association.AddPortWithSubPortsToStream(mInput.get(), {FourCC("imic")}, 0);
  // A port's sub-ports can be given once, so this is refused although the list is empty and the
  // stream is another one, and stream 1 stays as it was.
  EXPECT_EQ(ErrorOf([&] { association.AddPortWithSubPortsToStream(mInput.get(), {}, 1); }), "Precondition failure.");
  EXPECT_EQ(association.GetInputPortsByStream()[1].size(), 0u);

  const std::string description = association.GetDescription();
  EXPECT_EQ(description.rfind("{ Physical Device: [ id: ", 0), 0u);
  // The number in brackets counts streams, not ports: one input port is listed, but there are
  // three lists, two of them empty.
  EXPECT_NE(description.find(", Associated Input Ports (3): { { "), std::string::npos);
  EXPECT_NE(description.find(" }, {  }, {  } }, Associated Output Ports(2): { { "), std::string::npos);
  EXPECT_NE(description.find(", Associated Input SubPorts (1), Associated Output SubPorts (0) }"), std::string::npos);

  const std::vector<uint32_t> outputs = ox::HALGetPropertyArray(mDevice->GetObjectID(), Addr("stm#", "outp")).value.Value();
  ASSERT_EQ(mHost->ChangeObjectProperty(mDevice->GetObjectID(), Addr("stm#", "outp"),
                                        corvail::PropertyValue::Array(std::vector<uint32_t>{})),
            0);
  mDevice->HandleAudioStreamsChange();
  // The association still has two output lists while the device now has no output stream, so the
  // same call that worked above fails.
  EXPECT_EQ(ErrorOf([&] { association.AddPortToStream(mOutput.get(), 0); }), "Invariant failure.");
}

}  // namespace
}  // namespace physicaltest
