// The route configuration record on its own: device hints as bytes, the colistening text with
// its weakly held ports, and copies that keep what the source owns and does not own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../ports/PortTestSupport.h"
#include "plugin/PluginRouteConfiguration.h"

namespace {

using corvail::FourCC;

// Builds each value by hand, without a host or a loaded plug-in. A device hint goes through its
// byte form and back, a colistening record is turned into text before and after its port dies, and
// a whole configuration is copied and compared with its source. The cases share no state, so they
// can run in any order.
TEST(DeviceHintBytes, OneRecordWithItsQualifierAndValueRoundTrips) {
  ox::DeviceHint hint;
  hint.mDeviceType = FourCC("vdef");
  hint.mAddress = {FourCC("fsiz"), FourCC("glob"), 3};
  hint.mQualifierData = {9, 8};
  hint.mData = {0, 2, 0, 0};
  const std::vector<uint8_t> bytes = hint.ToBytes();
  // The two variable parts follow a fixed header, here 2 qualifier bytes and 4 value bytes. The
  // assertion ends the test before bytes[0] is read from a result of the wrong size.
  ASSERT_EQ(bytes.size(), ox::DeviceHint::kHeaderSize + 2 + 4);
  EXPECT_EQ(bytes[0], 'f');  // the type's low byte first: 'vdef' little-endian
  const boost::optional<ox::DeviceHint> read = ox::DeviceHint::FromBytes(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mDeviceType, FourCC("vdef"));
  EXPECT_EQ(read->mAddress.mSelector, FourCC("fsiz"));
  EXPECT_EQ(read->mAddress.mElement, 3u);
  EXPECT_EQ(read->mQualifierData, hint.mQualifierData);
  EXPECT_EQ(read->mData, hint.mData);

  // The length has to match exactly: one byte too many, one byte less than the header, and a null
  // pointer with size 0 each give an empty optional.
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(ox::DeviceHint::FromBytes(longer.data(), longer.size()));
  EXPECT_FALSE(ox::DeviceHint::FromBytes(bytes.data(), ox::DeviceHint::kHeaderSize - 1));
  EXPECT_FALSE(ox::DeviceHint::FromBytes(nullptr, 0));
}

TEST(ColisteningInfo, TheTextNamesTheStateAndALostPortAsNone) {
  ox::Orvex_PlugInColisteningInfo info;
  EXPECT_EQ(ox::ColisteningInfoToString(info),
            "{INACTIVE, ApplyNonStereoHFPCulling: 0, Disallowed port: (nil), Allowed port: (nil)}");
  std::shared_ptr<ox::Port> port = porttest::MakePort();
  info = {ox::kColisteningState_PartnerRoute, true, port, {}};
  // Only the start is compared, because the port's address after 0x differs from run to run.
  EXPECT_NE(ox::ColisteningInfoToString(info).find("{PARTNER_ROUTE, ApplyNonStereoHFPCulling: 1, Disallowed port: 0x"),
            std::string::npos);
  // Drops the test's own reference. The record must not keep the port alive, so its text falls
  // back to (nil) while the state and the culling flag stay.
  port.reset();
  EXPECT_EQ(info.mDisallowedPort.lock(), nullptr);
  EXPECT_EQ(ox::ColisteningInfoToString(info),
            "{PARTNER_ROUTE, ApplyNonStereoHFPCulling: 1, Disallowed port: (nil), Allowed port: (nil)}");
}

TEST(PluginRouteConfigurationCopy, KeepsOwnershipAndPresence) {
  ox::PluginRouteConfiguration source;
  const ox::VLQBDictionary borrowed = ox::VLQBDictionary::CreateMutable();
  source.mVPBlockConfiguration = {true, ox::VLQBDictionary(borrowed.Get(), false, false)};
  // Present but empty, which is different from absent: the copy must still report a value, while
  // the clock device UID, never set in the source, must stay without one.
  source.mRouteToBuiltInSpeakerPartnerPortIDs = ox::Option<std::vector<uint32_t>>(std::vector<uint32_t>());
  const ox::PluginRouteConfiguration copy = source;
  EXPECT_FALSE(copy.mVPBlockConfiguration.mConfiguration.IsOwned());
  EXPECT_EQ(copy.mVPBlockConfiguration.mConfiguration.Get(), borrowed.Get());
  ASSERT_TRUE(copy.mRouteToBuiltInSpeakerPartnerPortIDs.HasValue());
  EXPECT_TRUE(copy.mRouteToBuiltInSpeakerPartnerPortIDs.Value().empty());
  EXPECT_FALSE(copy.mRouteConfiguration.mAggregateDeviceClockDeviceUID.HasValue());
}

}  // namespace
