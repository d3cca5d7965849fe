// The headset jack handler: which ports a jack change reports, and how, and its last word when
// the device retires its ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HostDeviceTestSupport.h"
#include "utilities/StringUtilities.h"
#include "ports/HeadsetJackHandler.h"

namespace porttest {
namespace {

using Headphones = Owned<ox::Port_HeadphonesWired_Kelvane>;
using Microphone = Owned<ox::Port_MicrophoneWired_Kelvane>;
using TTYInput = Owned<ox::Port_TTYInput_Kelvane>;
using TTYOutput = Owned<ox::Port_TTYOutput_Kelvane>;

// Feeds jack states to the handler, directly through HandleJackStateChange or from the host
// through Plug, and compares the ports' own state, the port manager's view and the two port lists
// logged for a change. The fixture owns the ports and hands the handler plain pointers, so the
// ports have to outlive its use of them. For that reason the tests call Invalidate, which makes
// the handler forget the ports, before TearDownPorts takes them down and clears what the manager
// still lists as connected.
class HeadsetJack : public JackTest {
 protected:
  void MakePorts(ox::PhysicalDevice* inDevice, bool inWithTTY = false) {
    mHeadphones = std::make_shared<Headphones>(inDevice, false);
    mMicrophone = std::make_shared<Microphone>(inDevice, ox::SubPortList{});
    // The TTY ports come as a pair or not at all, since the handler's constructor refuses one
    // without the other.
    if (inWithTTY) {
      mTTYInput = std::make_shared<TTYInput>(inDevice, ox::SubPortList{});
      mTTYOutput = std::make_shared<TTYOutput>(inDevice, ox::SubPortList{});
    }
    for (const auto& port : AllPorts()) port->Instantiate();
  }
  std::vector<std::shared_ptr<ox::Port_WiredBase_Kelvane>> AllPorts() const {
    std::vector<std::shared_ptr<ox::Port_WiredBase_Kelvane>> ports;
    // Members that were not made are null and are dropped here, so a fixture without TTY gives two
    // ports and callers need no null check.
    for (const auto& port : std::vector<std::shared_ptr<ox::Port_WiredBase_Kelvane>>{mHeadphones, mMicrophone,
                                                                                     mTTYInput, mTTYOutput}) {
      if (port != nullptr) ports.push_back(port);
    }
    return ports;
  }
  std::unique_ptr<ox::HeadsetJackHandler> MakeHandler(ox::PhysicalDevice* inDevice) {
    // An empty shared pointer gives null, which is how a fixture without TTY ports tells the
    // handler that it has none.
    return std::make_unique<ox::HeadsetJackHandler>(mHeadphones.get(), mMicrophone.get(), mTTYInput.get(),
                                                    mTTYOutput.get(), inDevice);
  }
  // The two lists the last change logged.
  void ExpectLists(const ox::PortList& inFullCache, const ox::PortList& inPropertyUpdate) {
    // Exactly one line is wanted for each list, so a change has to log its lists even when they
    // are empty, and log them once.
    EXPECT_EQ(CountText(mSink, "fullCachePortList: " + ox::DescribePortList(inFullCache) + "."), 1u);
    EXPECT_EQ(CountText(mSink, "portPropertyUpdatePortList: " + ox::DescribePortList(inPropertyUpdate) + "."), 1u);
    // Leaves the sink empty, so the next call counts the lines of the next change alone.
    mSink.Clear();
  }
  void TearDownPorts() {
    for (const auto& port : AllPorts()) {
      port->TearDown();
      // TearDown alone does not tell the manager. Ports it no longer lists as connected are
      // skipped, so no needless update is sent for them.
      if (Manager().IsConnected(*port)) Manager().UpdatePortConnectionState(port);
    }
  }

  std::shared_ptr<Headphones> mHeadphones;
  std::shared_ptr<Microphone> mMicrophone;
  std::shared_ptr<TTYInput> mTTYInput;
  std::shared_ptr<TTYOutput> mTTYOutput;
};

TEST_F(HeadsetJack, EachChangeReportsThePortsThatChanged) {
  const auto device = MakeDevice();
  MakePorts(device.get(), true);
  const auto handler = MakeHandler(device.get());
  // Construction already logs both lists once, and this call also removes those lines before the
  // first step.
  ExpectLists({}, {});  // nothing plugged in at the start
  // The TTY ports come and go with the microphone, so they share its lists and are absent from the
  // one for headphones alone.
  const ox::PortList hp{mHeadphones}, mic{mMicrophone}, ttyAndMic{mTTYInput, mTTYOutput, mMicrophone},
      headset{mTTYInput, mTTYOutput, mMicrophone, mHeadphones};
  struct Step {
    uint32_t mInput, mOutput;
    const char* mDescriptor;
    ox::PortList mFullCache, mPropertyUpdate;
  };
  // The rows build on one another and cannot be reordered: {1, 1} brings the microphone and TTY
  // ports after {0, 1}, nothing after {1, 1}, and all four ports after {0, 0}.
  const std::vector<Step> steps = {
      {0, 1, "jdhp", hp, {}},                // headphones
      {1, 1, "jdhs", ttyAndMic, hp},         // then a microphone: the headphones only changed properties
      {1, 1, "zm07", {}, {}},                // the descriptor alone: no update
      {0, 1, "jdhp", ttyAndMic, hp},         // the microphone goes
      {0, 0, "", hp, {}},                    // unplugged
      {1, 1, "jdhs", headset, {}},           // a headset at once
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.mInput) + std::to_string(step.mOutput) + step.mDescriptor);
    handler->HandleJackStateChange(step.mInput, step.mOutput,
                                   step.mDescriptor[0] == '\0' ? 0 : oxtest::Code(step.mDescriptor));
    ExpectLists(step.mFullCache, step.mPropertyUpdate);
    // Whichever way a port went, the manager has to agree with the port's own state by the time
    // the change returns.
    for (const auto& port : step.mFullCache) EXPECT_EQ(Manager().IsConnected(*port), port->IsConnected());
  }
  EXPECT_EQ(mHeadphones->GetSubType(), FourCC("Hdft"));
  handler->Invalidate();  // with the headset in: everything goes, under 'fcru'
  // The last step left all four ports connected, so all four are in the full list and none is left
  // for a property update.
  ExpectLists(headset, {});
  for (const auto& port : AllPorts()) EXPECT_FALSE(Manager().IsConnected(*port));
  handler->HandleJackStateChange(1, 1, FourCC("jdhs"));  // forgotten ports stay as they are
  EXPECT_FALSE(mHeadphones->IsConnected());
  TearDownPorts();
}

TEST_F(HeadsetJack, APortThatRefusesTheStateKeepsNoOtherPortFromIt) {
  const auto device = MakeDevice();
  MakePorts(device.get(), true);
  const auto handler = MakeHandler(device.get());
  // Drops what construction logged, so the count below belongs to the change alone.
  mSink.Clear();
  handler->HandleJackStateChange(1, 1, FourCC("jdhx"));  // the headphones know no such headset
  EXPECT_EQ(CountStartingWith(mSink, "Port [ type: phpw"), 1u);
  for (const auto& port : AllPorts()) {
    // The headphones are included: an unknown descriptor costs them a logged line, not their
    // connection.
    EXPECT_TRUE(port->IsConnected()) << ox::FourCCToString(port->GetPortType());
    EXPECT_TRUE(Manager().IsConnected(*port)) << ox::FourCCToString(port->GetPortType());
  }
  handler->Invalidate();
  TearDownPorts();
}

TEST_F(HeadsetJack, AJackChangeOfTheHostReachesThePortsAndThePortManager) {
  const auto device = MakeDevice();
  MakePorts(device.get());
  const auto handler = MakeHandler(device.get());
  Plug(1, 1);
  // This time the change travels through the host and the notification queue, so the test waits
  // for the manager instead of reading it at once.
  ASSERT_TRUE(WaitUntil([&] { return Manager().IsConnected(*mHeadphones) && Manager().IsConnected(*mMicrophone); }));
  EXPECT_EQ(mHeadphones->GetSubType(), FourCC("Hdft"));  // no 'head': the plain headset
  Plug(0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Manager().IsConnected(*mHeadphones) && !Manager().IsConnected(*mMicrophone); }));
  handler->Invalidate();
  TearDownPorts();
}

TEST_F(HeadsetJack, ConstructionChecksItsPorts) {
  const auto device = MakeDevice();
  MakePorts(device.get(), true);
  EXPECT_EQ(ErrorOf([&] {
              // Three ports are valid here; the missing TTY output alone is enough for the
              // refusal.
              ox::HeadsetJackHandler(mHeadphones.get(), mMicrophone.get(), mTTYInput.get(), nullptr, device.get());
            }),
            "inTTYInputPort and inTTYOutputPort must both be NULL or non-NULL");
  EXPECT_EQ(ErrorOf([&] { ox::HeadsetJackHandler(nullptr, nullptr, nullptr, nullptr, device.get()); }),
            "All input Ports are NULL.");
  mSink.Clear();
  {
    ox::HeadsetJackHandler microphoneOnly(nullptr, mMicrophone.get(), nullptr, nullptr, device.get());
    // Both jacks are connected, but with no headphones port to update, the change has to reach the
    // microphone all the same.
    microphoneOnly.HandleJackStateChange(1, 1, FourCC("jdhs"));
    EXPECT_TRUE(mMicrophone->IsConnected());
    // The sink was cleared before construction, so lines from the constructor and from the jack
    // change both count towards the 2.
    EXPECT_GE(CountStartingWith(mSink, "Wired microphone Port is non-NULL but wired headphones Port is NULL..."), 2u);
    microphoneOnly.Invalidate();
  }
  TearDownPorts();
}

}  // namespace
}  // namespace porttest
