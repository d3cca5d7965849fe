// Session information written to the plug-in object on the generic product: the reporter groups,
// the reporter IDs of the session's aggregate devices (the stand-in issue-detector library takes
// every update) and the session report the stand-in statistics library keeps; and the texts the
// report is made of. The aggregate scope runs at level 5 so that each reporter-ID update is
// logged. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "RoutelessDeviceSupport.h"
#include "StatisticsStandIn.h"
#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateIssueDetector.h"
#include "device/Orvex_Device.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "plugin/ReporterGroup.h"
#include "ports/SubPort.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace genericproducttest;
using plugintest::CountText;
using routeconfigurationtest::Bool;
using routeconfigurationtest::Entries;
using routeconfigurationtest::Failure;
using routeconfigurationtest::Number;
using statisticstest::SentMessages;

TL::QB::ObjectRef Texts(const std::vector<const char*>& inTexts) {
  std::vector<TL::QB::ObjectRef> values;
  for (const char* text : inTexts) values.emplace_back(TL::QB::MakeString(text).get(), TL::QB::kRetain);
  return routeconfigurationtest::Array(values);
}

TL::QB::ObjectRef IDs(const std::vector<int64_t>& inIDs) {
  std::vector<TL::QB::ObjectRef> values;
  for (int64_t id : inIDs) values.emplace_back(QBNumberCreate(nullptr, kQBNumberSInt64Type, &id));
  return routeconfigurationtest::Array(values);
}

// A session on the default device, unless the entries say otherwise.
Entries Session(Entries inEntries) {
  Entries entries = {{"session input running", Bool(false)},
                     {"session output running", Bool(true)},
                     {"session input OXT UIDs", Texts({})},
                     {"session output OXT UIDs", Texts({})}};
  for (const auto& entry : inEntries) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return std::strcmp(e.first, entry.first) == 0; });
    if (found != entries.end()) entries.erase(found);
    if (entry.second) entries.push_back(entry);
  }
  return entries;
}

class Sessions : public GenericProductPlugIn {
 protected:
  void TearDown() override {
    mAddedDevices.RemoveAll(*mPlugIn);
    GenericProductPlugIn::TearDown();
  }

  // A write of 'sesi' straight to the plug-in object: the text of its failure, "" for none.
  std::string Write(const Entries& inEntries) {
    const TL::QB::ObjectRef session = routeconfigurationtest::Dictionary(inEntries);
    return WriteReference(session.get());
  }
  std::string WriteReference(QBTypeRef inSession) {
    return Failure([&] {
      mPlugIn->SetPropertyData(plugintest::Addr("sesi"), 0, nullptr, sizeof(inSession), &inSession, nullptr);
    });
  }

  std::vector<uint64_t> DefaultReporterIDs() { return DefaultRouteDevice().GetIssueDetector().mReporterIDs.Copy(); }

  // A visible virtual device of the test's making, without a route, in the plug-in's list.
  void AddDevice(const char* inType) { mAddedDevices.Add(*mPlugIn, Raw(inType)); }

  plugintest::RoutelessDevices mAddedDevices;
};

TEST_F(Sessions, ARequestIsReadWholeBeforeAnythingChanges) {
  mPlugIn->GetSessionReporters()->SetReporterIDs({42});
  struct Case {
    const char* name;
    Entries session;
    const char* failure;
  };
  const Case cases[] = {
      {"no input running", Session({{"session input running", TL::QB::ObjectRef()}}), "Could not find item"},
      {"input running as a number", Session({{"session input running", Number(1)}}), "Could not convert"},
      {"no output UIDs", Session({{"session output OXT UIDs", TL::QB::ObjectRef()}}), "Could not find item"},
      {"UIDs not an array", Session({{"session input OXT UIDs", Number(1)}}), "Could not find item"},
      {"a UID not a string", Session({{"session input OXT UIDs", routeconfigurationtest::Numbers({1})}}),
       "Could not find item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.session), c.failure) << c.name;
    EXPECT_EQ(mPlugIn->GetSessionReporters()->GetReporterIDs(), std::vector<int64_t>{42}) << c.name;
    EXPECT_TRUE(mPlugIn->GetSessionReporters()->IsEnabled()) << c.name;
  }
  const TL::QB::ObjectRef text = TL::QB::MakeString("session");
  EXPECT_EQ(WriteReference(text.get()), "Could not find item");
  EXPECT_EQ(WriteReference(nullptr), "Could not find item");
  EXPECT_EQ(mPlugIn->GetSessionReporters()->GetReporterIDs(), std::vector<int64_t>{42});
  // Through the host: the size is a reference's, and a read gives nothing.
  uint32_t size = 0;
  EXPECT_EQ(Size(plugintest::Addr("sesi"), size), 0);
  EXPECT_EQ(size, 8u);
}

TEST_F(Sessions, TheSessionsReporterIDsMergeIntoItsAggregateAndLeaveAgain) {
  DefaultRouteDevice().SetReporterIDs({3, 9});
  const std::string updated = "Current reporterIDs:";
  size_t updates = CountText(mSink, updated);
  // Both directions resolve to the default device: its aggregate is updated once.
  ASSERT_EQ(Write(Session({{"session going active", Bool(true)}, {"session reporter IDs", IDs({5, 3})}})), "");
  EXPECT_EQ(DefaultReporterIDs(), (std::vector<uint64_t>{3, 5, 9}));
  EXPECT_EQ(CountText(mSink, updated), updates + 1);
  EXPECT_EQ(mPlugIn->GetSessionReporters()->GetReporterIDs(), (std::vector<int64_t>{5, 3}));
  EXPECT_TRUE(mPlugIn->GetSessionReporters()->IsEnabled());
  EXPECT_TRUE(mPlugIn->GetRouteChangeReporters()->IsEnabled());

  ASSERT_EQ(Write(Session({{"session reporter IDs", IDs({3})}})), "");
  EXPECT_EQ(DefaultReporterIDs(), (std::vector<uint64_t>{5, 9}));
  EXPECT_FALSE(mPlugIn->GetSessionReporters()->IsEnabled());
  EXPECT_FALSE(mPlugIn->GetRouteChangeReporters()->IsEnabled());

  // A list with anything but numbers is no list: nothing merges in.
  ASSERT_EQ(Write(Session({{"session active", Bool(true)},
                           {"session reporter IDs", routeconfigurationtest::Array({Number(7), TL::QB::MakeString("x")})}})),
            "");
  EXPECT_EQ(DefaultReporterIDs(), (std::vector<uint64_t>{5, 9}));
  EXPECT_TRUE(mPlugIn->GetSessionReporters()->GetReporterIDs().empty());

  // The first UID that names a device decides, though a later one names the default device; a
  // device without a route has no aggregate to tell.
  AddDevice("vcal");
  updates = CountText(mSink, updated);
  ASSERT_EQ(Write(Session({{"session going active", Bool(true)},
                           {"session input OXT UIDs", Texts({"nothing", "OrvexDevice_CallTelmar", "OrvexDevice_Default"})},
                           {"session output OXT UIDs", Texts({"OrvexDevice_CallTelmar"})},
                           {"session reporter IDs", IDs({1})}})),
            "");
  EXPECT_EQ(CountText(mSink, updated), updates);
  EXPECT_EQ(DefaultReporterIDs(), (std::vector<uint64_t>{5, 9}));
}

TEST_F(Sessions, AnActiveSessionIsReportedToEachOfItsReporters) {
  const Entries active = Session({{"session going active", Bool(true)},
                                  {"session active", Bool(true)},
                                  {"session app state", Number(3)},
                                  {"session reporter IDs", IDs({7, 7})}});
  ASSERT_EQ(Write(active), "");
  const std::vector<statisticstest::Sent> sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  for (const statisticstest::Sent& message : sent) {
    EXPECT_EQ(message.mReporter, 7);
    EXPECT_EQ(message.mCategory, 8);
  }
  const std::map<std::string, std::string> expected = {
      {"going_active", "true"},
      {"staying_active", "true"},
      {"category", "csav"},
      {"mode", "imdf"},
      {"active devices", "[ { vdef, [  ], [ pspk ( 0 ) ] } ]"},
      {"session app state", "3"},
      {"session input running", "false"},
      {"session output running", "true"},
      {"morvish session", "0"},
      {"session user pref", "default"},
      {"session available formats", "{ { [ 32/44100/2 lpcm ], [ 32/48000/2 lpcm ] } }"},
      {"session selected format", "{ [ 32/48000/2 lpcm ] }"},
  };
  EXPECT_EQ(sent[0].mEntries, expected);

  // "session active" is a boolean or nothing: a number switches the analytics off, unsent.
  ASSERT_EQ(Write(Session({{"session active", Number(1)}, {"session reporter IDs", IDs({7})}})), "");
  EXPECT_EQ(SentMessages().size(), 2u);
  EXPECT_FALSE(mPlugIn->GetSessionReporters()->IsEnabled());

  // A device without a route has no formats.
  AddDevice("vcal");
  ASSERT_EQ(Write(Session({{"session active", Bool(true)},
                           {"session output OXT UIDs", Texts({"OrvexDevice_CallTelmar"})},
                           {"session reporter IDs", IDs({8})}})),
            "");
  const std::vector<statisticstest::Sent> later = SentMessages();
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[2].mReporter, 8);
  EXPECT_EQ(later[2].mEntries.at("going_active"), "false");
  EXPECT_EQ(later[2].mEntries.at("session available formats"), "{  }");
  EXPECT_EQ(later[2].mEntries.at("session selected format"), "{  }");
}

TEST(SessionReportTexts, FormatsAndPreferences) {
  const CorvailStreamBasicDescription pcm16{48000.0, FourCC("lpcm"), 0, 4, 1, 4, 2, 16, 0};
  const CorvailStreamBasicDescription pcm24{48000.0, FourCC("lpcm"), 0, 6, 1, 6, 2, 24, 0};
  const CorvailStreamBasicDescription mono{44100.7, FourCC("lpcm"), 0, 2, 1, 2, 1, 16, 0};
  EXPECT_EQ(ox::StreamFormatReportText(pcm16), "[ 16/48000/2 lpcm ]");
  EXPECT_EQ(ox::StreamFormatReportText(mono), "[ 16/44100/1 lpcm ]");
  EXPECT_EQ(ox::CurrentFormatsReportText({pcm16, mono}), "{ [ 16/48000/2 lpcm ], [ 16/44100/1 lpcm ] }");
  EXPECT_EQ(ox::AvailableFormatsReportText({{pcm16, pcm24}, {mono}}),
            "{ { [ 16/48000/2 lpcm ], [ 24/48000/2 lpcm ] }, { [ 16/44100/1 lpcm ] } }");
  EXPECT_EQ(ox::AvailableFormatsReportText({{}}), "{ {  } }");
  EXPECT_EQ(ox::CurrentFormatsReportText({}), "{  }");
  const std::vector<std::pair<uint32_t, std::string>> names = {
      {0, "default"}, {1, "unknown"}, {3, "best quality available"}, {4, "Dolby Digital"},
      {5, "stereo"},  {6, "Atmos off"}, {7, "unknown"},             {9, "unknown"}};
  for (const auto& [preference, name] : names) EXPECT_EQ(ox::MultichannelPreferenceName(preference), name) << preference;
}

// A port of the base kind, with the values the route text reads: its Bluetooth value and a
// client-preferred sub-port, for which the base kind has no polar pattern.
class ReportedPort : public routeconfigurationtest::TestPort {
 public:
  using TestPort::TestPort;
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return (mBluetoothValue && inAddress.mSelector == FourCC("baid")) || TestPort::HasProperty(inAddress);
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                       uint32_t& ioDataSize, void* outData) const override {
    if (!mBluetoothValue || inAddress.mSelector != FourCC("baid")) {
      TestPort::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
    }
    const uint32_t value = mBluetoothValue.Value();
    std::memcpy(outData, &value, sizeof(value));
  }
  void PreferClientSubPort(uint32_t inSubPort) { mPreferredClientSubPortID = ox::Option<uint32_t>(inSubPort); }
  ox::Option<uint32_t> mBluetoothValue;
};

TEST_F(Sessions, ThePortTextNamesBluetoothValuesAndPreferredSubPorts) {
  // The codec, as the device of the speaker the default device plays to.
  ox::PhysicalDevice* codec = nullptr;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const std::set<uint32_t>& outputs = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0})->GetPorts(true);
    ASSERT_EQ(outputs.size(), 1u);
    codec = mPlugIn->GetPortManager()->FindPortByObjectID(*outputs.begin())->GetPort()->GetOwningDevice();
  }
  ASSERT_NE(codec, nullptr);
  auto port = [&](const char* inType, ox::PhysicalDevice* inDevice, ox::SubPortList inSubPorts = {}) {
    porttest::PortFacts facts;
    facts.mType = Raw(inType);
    facts.mDevice = inDevice;
    facts.mSubPorts = std::move(inSubPorts);
    auto made = std::make_shared<ReportedPort>(facts);
    made->Instantiate();
    return made;
  };
  const auto bluetooth = port("phpb", codec);
  bluetooth->mBluetoothValue = ox::Option<uint32_t>(Raw("bt01"));
  const auto silent = port("phpB", codec);
  silent->mBluetoothValue = ox::Option<uint32_t>(0);
  const auto detached = port("pmbt", nullptr);
  detached->mBluetoothValue = ox::Option<uint32_t>(Raw("bt02"));
  const auto subPort = std::make_shared<ox::SubPort>(Raw("sub1"), FourCC("gnrc"), 0, ox::Option<uint32_t>(),
                                                     ox::Option<uint32_t>(),
                                                     std::vector<ox::PolarPatternConfig>{ox::PolarPatternConfig(11, {11})},
                                                     ox::VLQBString());
  const auto microphone = port("pmwi", nullptr, {subPort});
  microphone->PreferClientSubPort(Raw("sub1"));
  const auto unknown = port("pmwi", nullptr);
  unknown->PreferClientSubPort(Raw("sub9"));

  mSink.Clear();
  EXPECT_EQ(ox::PortListToString({bluetooth, silent, detached, microphone, unknown}),
            "[ phpb ( 0 ) ( bt01 ), phpB ( 0 ), pmbt ( 0 ), pmwi ( 0 ) ( sub1 ), pmwi ( 0 ) ( sub9 ) ]");
  // The pattern the port cannot report is left out, not thrown to the report.
  EXPECT_EQ(CountText(mSink, "No polar pattern for sub-port sub1 of port " + microphone->GetDescription()), 1u);
  EXPECT_EQ(ox::PortListToString({}), "[  ]");
  for (const auto& made : {bluetooth, silent, detached, microphone, unknown}) made->TearDown();
}

}  // namespace
