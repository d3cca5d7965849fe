// The routing database and speaker policy of the profile's product, one product per process:
// ctest runs this program with the reference phone, products/generic.json (product 0) and
// profiles of products 6, 9 and 106. A host runs beside them, as the transducer databases of some
// products look at its devices.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "HostBesideTests.h"
#include "corvail/FourCC.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/handlers/RoutingHandlerLists.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

const char* const kHarluneLine = "Unknown product ID (0): unable to return a valid Harlune RoutingDatabase";
const char* const kDatabaseLine = "Unknown product ID (0): unable to return a valid RoutingDatabase";

std::vector<std::string> GoldenLines(const char* name) {
  std::ifstream file(std::string(ORVEX_GOLDEN_DIR) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// "<file>:<line> " padded; none of the lines read here starts with a blank.
std::string WithoutSourcePrefix(const std::string& message) {
  size_t position = message.find(':');
  if (position == std::string::npos) return message;
  position = message.find_first_not_of("0123456789", position + 1);
  position = message.find_first_not_of(' ', position);
  return position == std::string::npos ? std::string() : message.substr(position);
}

// The lines after the two unknown-product lines, without their source prefix.
std::vector<std::string> DumpLines(const logging::CaptureSink& sink) {
  std::vector<std::string> lines;
  bool afterUnknown = false;
  for (const std::string& message : sink.Messages()) {
    const std::string text = WithoutSourcePrefix(message);
    if (afterUnknown) lines.push_back(text);
    if (text == kDatabaseLine) afterUnknown = true;
  }
  return lines;
}

size_t RoutesOf(const RoutingDatabase& database, uint32_t category) {
  return database.mCategories.at(category).mRoutes.size();
}

TEST(RoutingDatabaseProductTest, AnUnknownProductGetsTheFallbackDatabaseOnce) {
  if (PlatformUtilities_Kelvane::GetProductType() != 0) GTEST_SKIP() << "a known product";
  InitializeLogging();
  logging::CaptureSink sink;
  std::thread first(RoutingSettingsFactory::InitializeRoutingDatabase);
  std::thread second(RoutingSettingsFactory::InitializeRoutingDatabase);
  first.join();
  second.join();
  size_t harluneLines = 0;
  for (const std::string& message : sink.Messages()) harluneLines += message.find(kHarluneLine) != std::string::npos;
  EXPECT_EQ(harluneLines, 1u) << "one build";
  EXPECT_EQ(DumpLines(sink), GoldenLines("routing-database-log-product0.txt"));

  const RoutingDatabase& database = RoutingSettingsFactory::GetRoutingDatabase();
  ASSERT_EQ(database.mCategories.size(), 3u);
  for (const auto& [code, info] : database.mCategories) {
    EXPECT_EQ(info.mType, FourCC("cstd")) << FourCCToString(code);
    EXPECT_FALSE(info.mObeysRingerSwitch) << FourCCToString(code);
  }
  EXPECT_EQ(RoutesOf(database, FourCC("csav")), 7u);
  EXPECT_EQ(RoutesOf(database, FourCC("crec")), 3u);
  EXPECT_EQ(RoutesOf(database, FourCC("cpar")), 14u);
  const CategoryInfo& playAndRecord = database.mCategories.at(FourCC("cpar"));
  for (const AbstractRoute& route : playAndRecord.mRoutes) {
    ASSERT_EQ(route.mConnections.size(), 2u);
    EXPECT_EQ(route.mConnections[0].mSourcePortType, FourCC("pap "));
    EXPECT_EQ(route.mConnections[1].mDestinationPortType, FourCC("pap "));
  }
  ASSERT_EQ(playAndRecord.mModeSettings.size(), 2u);
  EXPECT_EQ(playAndRecord.mModeSettings.at(FourCC("imdf")).mSupportedPortTypes.Value(),
            (std::set<uint32_t>{FourCC("plma"), FourCC("phpB")}));
  EXPECT_EQ(playAndRecord.mModeSettings.at(FourCC("imlp")).mSupportedPortTypes.Value(),
            (std::set<uint32_t>{FourCC("pmwi")}));
  EXPECT_TRUE(database.mCategories.at(FourCC("csav")).mModeSettings.empty());
  EXPECT_TRUE(database.mVolumeSettings.mSystemSoundVolumeCaps.empty());
  EXPECT_TRUE(database.mVolumeSettings.mModeVolumeSettings.empty());
  EXPECT_TRUE(database.mFixedBufferFrameSizes.empty());
  EXPECT_TRUE(database.mPortTypes.empty());
  EXPECT_FALSE(database.mDriftCompensationQuality.HasValue());
  EXPECT_EQ(database.mVoiceProcessingModes, GetVoiceProcessingModes());

  sink.Clear();
  RoutingSettingsFactory::InitializeRoutingDatabase();
  EXPECT_EQ(sink.Count(), 0u) << "built once";
}

TEST(RoutingDatabaseProductTest, AMalformedMicrophoneCountLeavesTheDatabaseUnbuilt) {
  if (PlatformUtilities_Kelvane::GetProductType() == 0) GTEST_SKIP() << "no options record for product 0";
  const tellix::Answer saved = tellix::CopyAnswer("MicrophoneCount");
  tellix::SetAnswer("MicrophoneCount", tellix::Answer(std::string("four")));
  try {
    RoutingSettingsFactory::InitializeRoutingDatabase();
    ADD_FAILURE() << "built with a text microphone count";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not construct");
  }
  tellix::SetAnswer("MicrophoneCount", tellix::Answer(std::int64_t{3}));
  RoutingSettingsFactory::InitializeRoutingDatabase();
  EXPECT_EQ(GetMicrophoneCount(), 3u) << "the retry asked again";
  tellix::SetAnswer("MicrophoneCount", saved);
  EXPECT_EQ(GetMicrophoneCount(), 3u) << "cached once known";
}

TEST(SpeakerPolicyProductTest, TheProfilesProductGetsItsPolicy) {
  using Configurations = std::map<int32_t, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>;
  const std::vector<uint32_t> one = {FourCC("spV0"), FourCC("spI0")};
  const std::vector<uint32_t> two = {FourCC("spV0"), FourCC("spI0"), FourCC("spV1"), FourCC("spI1")};
  std::vector<uint32_t> twoWithSense = two;
  twoWithSense.push_back(FourCC("sPD1"));
  const std::vector<uint32_t> bottom = {FourCC("BotS")};
  const std::vector<uint32_t> both = {FourCC("BotS"), FourCC("TopS")};
  const struct {
    uint32_t product;
    Configurations configurations;
    uint32_t defaultConfiguration, protection, earplug, layout, telemetryPort, alternate, tapStreamDisabled;
  } cases[] = {
      {0, {}, 0, 1, 0, 0, 0, 0, 1},
      {9, {{0, {one, bottom}}, {1, {two, both}}}, 1, 2, 1, 2, 1, 1, 1},
      {6, {{0, {one, bottom}}, {1, {twoWithSense, both}}}, 1, 2, 1, 2, 1, 1, 1},
      {17, {{0, {one, bottom}}, {1, {two, both}}}, 1, 3, 1, 2, 1, 1, 0},  // ducking on
      {106, {{0, {one, {}}}}, 0, 2, 0, 0, 0, 1, 1},
  };
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  const SpeakerPolicyDatabase& policy = GetSpeakerPolicyDatabase();
  for (const auto& c : cases) {
    if (c.product != product) continue;
    Configurations configurations;
    for (const auto& [number, configuration] : policy.channelConfigurations) {
      configurations[number] = {configuration.mTelemetryDataSources, configuration.mOutputDataSources};
    }
    EXPECT_EQ(configurations, c.configurations);
    EXPECT_EQ(policy.defaultChannelConfiguration, c.defaultConfiguration);
    EXPECT_EQ(policy.speakerProtectionType, c.protection);
    EXPECT_EQ(policy.earplugDSP, c.earplug);
    EXPECT_EQ(policy.speakerLayout, c.layout);
    EXPECT_EQ(policy.speakerTelemetryPort, c.telemetryPort);
    EXPECT_EQ(policy.alternateDeviceOption, c.alternate);
    EXPECT_EQ(policy.tapStreamDisabled, c.tapStreamDisabled);
  }
  EXPECT_EQ(policy.speakerVolumeCurve.GetTransferFunction(), 6u);
  EXPECT_EQ(policy.speakerVolumeCurve.GetMinimumRaw(), 0);
  EXPECT_EQ(policy.speakerVolumeCurve.GetMaximumRaw(), 0x7fffffff);
  EXPECT_FLOAT_EQ(policy.speakerVolumeCurve.GetMinimumDB(), -58.0f);
  EXPECT_FLOAT_EQ(policy.speakerVolumeCurve.GetMaximumDB(), 0.0f);
  EXPECT_EQ(&GetSpeakerPolicyDatabase(), &policy);
}

// The broadcast handler of the phones' list B carries the flag on two-speaker layouts.
TEST(RoutingHandlerListProductTest, ThePhoneListsBroadcastFlagFollowsTheSpeakerLayout) {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  if (product != 6 && product != 106) GTEST_SKIP() << "not a product of list B";
  const auto dispatcher = CreateRoutingHandlerDispatcher(product);
  const RoutingHandlerList& handlers = dispatcher->GetRoutingHandlers();
  ASSERT_EQ(handlers.size(), 8u);
  EXPECT_FALSE(handlers[0]->UsesSpeakerProtection());
  const auto& second = *handlers[1];
  const auto& seventh = *handlers[6];
  EXPECT_EQ(typeid(second), typeid(RoutingHandler_Broadcast_GenericConfig1));
  EXPECT_EQ(handlers[1]->UsesSpeakerProtection(), product == 6);
  EXPECT_EQ(typeid(seventh), typeid(RoutingHandler_Record_Q24));
}


}  // namespace
}  // namespace ox
