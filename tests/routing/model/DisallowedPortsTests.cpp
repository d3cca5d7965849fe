// Disallowed ports in their two forms: the UID form made from the port form, and their texts.
#include <gtest/gtest.h>

#include <memory>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "routing/model/DisallowedPorts.h"

namespace {

using corvail::FourCC;

// Builds one set of ports, checks its text, converts it to the UID form and checks that too, so
// the two texts may differ only in what stands for a port: its name or its UID. The empty case
// fixes the brackets and spaces printed when there is nothing to list.
TEST(DisallowedPortsTest, UIDFormKeepsTheDeviceTypesAndPrintsLikeThePortForm) {
  EXPECT_EQ(ox::DisallowedPortsToString(ox::DisallowedPortUIDs()), " { Global : {  } OXT Specific Ports : [  ] }");

  const auto speaker = std::make_shared<ox::FakePort>(FourCC("pspk"), 0, "Speaker", "speaker-uid");
  const auto headset = std::make_shared<ox::FakePort>(FourCC("phpw"), 0, "Headset", "headset-uid");
  ox::DisallowedPorts ports;
  ports.mGlobal = {speaker};
  // Entered before vdef, while the expected texts list vdef first, so the printed order must not
  // follow the order of insertion.
  ports.mPerDeviceType[FourCC("vmus")] = {headset};
  ports.mPerDeviceType[FourCC("vdef")] = {speaker};
  EXPECT_EQ(ox::DisallowedPortsToString(ports),
            " { Global : { Speaker } OXT Specific Ports : [ vdef : { Speaker }; vmus : { Headset } ] }");

  const ox::DisallowedPortUIDs uids = ox::MakeDisallowedPortUIDs(ports);
  EXPECT_EQ(uids.mGlobal, (std::set<std::string>{"speaker-uid"}));
  EXPECT_EQ(uids.mPerDeviceType.at(FourCC("vmus")), (std::set<std::string>{"headset-uid"}));
  EXPECT_EQ(ox::DisallowedPortsToString(uids),
            " { Global : { speaker-uid } OXT Specific Ports : [ vdef : { speaker-uid }; vmus : { headset-uid } ] }");
}

}  // namespace
