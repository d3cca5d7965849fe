// The built-in microphone's internal sub-port override, on a port that the port manager knows.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "PortTestSupport.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "ports/SubPort.h"

namespace porttest {
namespace {

using ox::Port_MicrophoneBuiltIn_Kelvane;

class BuiltInMicrophoneOverride : public PortsTest {
 protected:
  std::shared_ptr<TestBasicPort> Microphone(bool inWithMC02) {
    PortFacts facts;
    facts.mType = FourCC("pmbi");
    facts.mName = "Built-In Microphone";
    facts.mFlags = ox::kPortFlag_Input;
    if (inWithMC02) {
      facts.mSubPorts = {std::make_shared<ox::SubPort>(
          FourCC("mc02"), FourCC("gnrc"), 0, ox::Option<uint32_t>(), ox::Option<uint32_t>(),
          std::vector<ox::PolarPatternConfig>{ox::PolarPatternConfig(FourCC("bfn2"), {FourCC("bfn2")})}, Text("Back"))};
    }
    auto port = MakeConnectedPort(facts);
    Manager().UpdatePortConnectionState(port);
    return port;
  }
};

TEST_F(BuiltInMicrophoneOverride, SetAndClearAreLoggedOnceEach) {
  const auto port = Microphone(true);
  Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(port, false, false);  // nothing set: nothing to do
  EXPECT_EQ(CountText(mSink, "Clearing preferred sub-port override on port Built-In Microphone"), 0u);

  Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(port, true, false);
  EXPECT_EQ(CountText(mSink, "Setting preferred sub-port override mc02 on port Built-In Microphone"), 1u);
  ASSERT_TRUE(Port_MicrophoneBuiltIn_Kelvane::GetPreferredSubPortOverride(*port).HasValue());
  EXPECT_EQ(Port_MicrophoneBuiltIn_Kelvane::GetPreferredSubPortOverride(*port).Value(), FourCC("bfn2"));

  Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(port, false, false);
  EXPECT_EQ(CountText(mSink, "Clearing preferred sub-port override on port Built-In Microphone"), 1u);
  EXPECT_FALSE(Port_MicrophoneBuiltIn_Kelvane::GetPreferredSubPortOverride(*port).HasValue());
  port->TearDown();
  Manager().UpdatePortConnectionState(port);
}

TEST_F(BuiltInMicrophoneOverride, APortWithoutTheSubPortRefusesTheOverride) {
  const auto port = Microphone(false);
  EXPECT_EQ(ErrorOf([&] { Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(port, true, false); }),
            "Attempt to set unknown sub-port (%s) preferred override on port with type %s. Requested sub-port: %s");
  EXPECT_FALSE(Port_MicrophoneBuiltIn_Kelvane::GetPreferredSubPortOverride(*port).HasValue());
  port->TearDown();
  Manager().UpdatePortConnectionState(port);
}

}  // namespace
}  // namespace porttest
