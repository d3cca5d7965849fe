// The route activation description: which triggers a request keeps and which device UID it names.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/RouteActivationDescription.h"
#include "fennick/QBNumber.h"

namespace {

using corvail::FourCC;
using oxtest::Code;
using Entries = std::map<std::string, TL::QB::ObjectRef>;

TL::QB::ObjectRef Number(uint32_t value) { return TL::QB::MakeUInt32Number(value); }
TL::QB::ObjectRef Text(const char* text) { return TL::QB::MakeString(text); }

TL::QB::DictionaryRef Description(const Entries& entries) { return TL::QB::MakeDictionary(entries); }

class RouteActivationDescriptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

TEST_F(RouteActivationDescriptionTest, TriggersKeptOnlyWhereTheCategoryAndModeAllowThem) {
  const struct {
    const char* category;
    const char* mode;
    const char* trigger;
    const char* expected;
  } cases[] = {
      {"cpar", "vrcg", "home", "home"}, {"cpBs", "vrcg", "whbp", "whbp"}, {"cpar", "imdf", "home", "none"},
      {"cprs", "vmsg", "imsg", "imsg"}, {"cprs", "vmsg", "home", "none"}, {"ctty", "imdf", "clsp", "clsp"},
      {"ctty", "vpvi", "clsp", "none"}, {"cpar", "imvc", "clbt", "clbt"}, {"cpar", "vrcg", "clbt", "none"},
      {"cspr", "vrcg", "home", "none"}, {"cvcl", "imdf", "none", "none"},
  };
  for (const auto& c : cases) {
    const ox::CategoryMode categoryMode{Code(c.category), Code(c.mode), ox::Option<uint32_t>()};
    const TL::QB::DictionaryRef description = Description({{"initiation trigger", Number(Code(c.trigger))}});
    EXPECT_EQ(ox::FourCCToString(ox::GetActivationTrigger(categoryMode, description.get())), c.expected)
        << c.category << "/" << c.mode << "/" << c.trigger;
  }
  EXPECT_EQ(oxtest::CountText(mSink,
                              "Resetting the trigger (home) to None because it is not valid for the specified category "
                              "and mode: [ Category: 'cpar'; Mode: 'imdf' ]"),
            1u);
}

TEST_F(RouteActivationDescriptionTest, TriggerKeys) {
  const ox::CategoryMode voiceRecognition{FourCC("cpar"), FourCC("vrcg"), ox::Option<uint32_t>()};
  EXPECT_EQ(ox::GetActivationTrigger(voiceRecognition, nullptr), FourCC("none"));
  EXPECT_EQ(ox::GetActivationTrigger(voiceRecognition, Description({}).get()), FourCC("none"));
  EXPECT_EQ(ox::GetActivationTrigger(voiceRecognition, Description({{"activation trigger", Number(FourCC("rais"))}}).get()),
            FourCC("rais"));
  // The newer key wins even when its value is unusable.
  EXPECT_EQ(ox::GetActivationTrigger(voiceRecognition, Description({{"initiation trigger", Text("home")},
                                                                   {"activation trigger", Number(FourCC("home"))}})
                                                           .get()),
            FourCC("none"));
  EXPECT_EQ(oxtest::CountText(mSink, "Route activation description does not contain a trigger value"), 0u);
  EXPECT_EQ(ox::GetActivationTrigger(voiceRecognition, Description({{"initiation device uid", Text("x")}}).get()),
            FourCC("none"));
  EXPECT_EQ(oxtest::CountText(mSink, "Route activation description does not contain a trigger value"), 1u);
}

TEST_F(RouteActivationDescriptionTest, DeviceUIDsByTrigger) {
  const struct {
    const char* trigger;
    Entries entries;
    const char* expected;
  } cases[] = {
      {"btbp", {{"initiation device uid", Text("00:11:22:33:44:55")}}, "00:11:22:33:44:55-tsco"},
      {"clbt", {{"activation device uid", Text("0a:1b:2c:3d:4e:5f")}}, "0a:1b:2c:3d:4e:5f-tsco"},
      {"btbp", {{"initiation device uid", Text("00:11:22:33:44:55-tsco")}}, "00:11:22:33:44:55-tsco"},
      {"hdvc", {{"initiation device uid", Text("")}, {"activation device uid", Text("older")}}, "older"},
      {"btdt", {{"initiation device uid", Number(7)}, {"activation device uid", Text("older")}}, "older"},
      {"davc", {{"initiation device uid", Text("dev-1")}}, "dev-1"},
      {"cpvc", {{"initiation device uid", Text("car-1")}}, "car-1"},
      {"rais", {{"initiation device uid", Text("dev-1")}}, ""},
      {"hdvc", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::GetActivationDeviceUID(Description(c.entries).get(), Code(c.trigger)), c.expected) << c.trigger;
  }
  EXPECT_EQ(oxtest::CountText(mSink, "Adding \"-tsco\" to device UID"), 2u);
  EXPECT_EQ(oxtest::CountText(mSink, "trigger device ID specified with an invalid trigger value"), 1u);
}

TEST_F(RouteActivationDescriptionTest, OutOfBandIdentitiesNameTheHandsFreePorts) {
  oxtest::ManagersScope managers;
  const auto other = std::make_shared<oxtest::TestPort>(FourCC("phpw"), 0, nullptr, FourCC("pcwi"), "wired-tacl");
  other->mDeviceIdentifiers = "oob-1";
  const auto silent = std::make_shared<oxtest::TestPort>(FourCC("phpB"), 0, nullptr, FourCC("pc!w"), "silent-tacl");
  const auto stereo = std::make_shared<oxtest::TestPort>(FourCC("phpB"), 0, nullptr, FourCC("pc!w"), "AA-tacl-BB-tacl");
  stereo->mDeviceIdentifiers = "oob-1";
  const auto second = std::make_shared<oxtest::TestPort>(FourCC("phpB"), 0, nullptr, FourCC("pc!w"), "second");
  second->mDeviceIdentifiers = "oob-1";
  for (const auto& port : {other, silent, stereo, second}) managers.Connect(port);

  const TL::QB::DictionaryRef known = Description({{"initiation device uid", Text("oob-1")}});
  EXPECT_EQ(ox::GetActivationDeviceUID(known.get(), FourCC("btbp")), "AA-tacl-BB-tsco");
  EXPECT_EQ(oxtest::CountText(mSink, "Translated oob-1 to AA-tacl-BB-tsco"), 1u);
  EXPECT_EQ(ox::GetActivationDeviceUID(Description({{"initiation device uid", Text("oob-2")}}).get(), FourCC("clbt")),
            "");
  stereo->mDeviceIdentifiers.clear();
  EXPECT_EQ(ox::GetActivationDeviceUID(known.get(), FourCC("btbp")), "second");  // no "-tacl" to replace
}

TEST_F(RouteActivationDescriptionTest, VehicleTriggerNeedsAConnectedAccessoryOutput) {
  oxtest::ManagersScope managers;
  const TL::QB::DictionaryRef description = Description({{"initiation device uid", Text("car-7")}});
  EXPECT_EQ(ox::GetActivationDeviceUID(description.get(), FourCC("vehb")), "");
  managers.Connect(std::make_shared<oxtest::TestPort>(FourCC("psao")));
  EXPECT_EQ(ox::GetActivationDeviceUID(description.get(), FourCC("vehb")), "car-7");
}

}  // namespace
