// The actuator, Tarsel, reference and digital-microphone kinds over the generic product (product
// 0: no actuator sense input, "AllowVibeInMultiRoute" unset, a codec in the profile).
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Actuator_Kelvane.h"
#include "devices/Device_DigitalMic_Kelvane.h"
#include "devices/Device_TarselInput.h"
#include "devices/Device_Reference_Kelvane.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "dispatch/Dispatch.h"
#include "fennick/QBPreferences.h"
#include "physical/DeviceManager.h"
#include "ports/BasicPort.h"
#include "ports/PortManager.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace devicestest {
namespace {

using BuiltInKindTest = DeviceKindTest;

TEST_F(BuiltInKindTest, TheActuatorIsUnmutedAndHasItsOutputPortOnly) {
  // The fixture starts opposite to what the checks below expect: mute is on and the level is -20.
  // Zeros read back after Initialize therefore come from writes by the device, not from the
  // starting values. Both controls are settable, so such writes can land.
  const std::string controls =
      ", \"properties\": [{\"selector\": \"mute\", \"scope\": \"outp\", \"value\": {\"u32\": 1}, \"settable\": true},"
      " {\"selector\": \"vold\", \"scope\": \"outp\", \"value\": {\"f32\": -20}, \"settable\": true}],"
      " \"dataSources\": [{\"scope\": \"input\", \"current\": \"spV0\", \"available\": [\"spV0\", \"spI0\"]}]";
  ox::Device_Actuator_Kelvane& actuator =
      Direct<ox::Device_Actuator_Kelvane>("Vibe", DeviceJson("Vibe", "bltn", true, controls));
  ASSERT_TRUE(actuator.Initialize());
  EXPECT_EQ(PortTypes(actuator), std::vector<std::string>({"pact"}));
  const auto port = actuator.CopyPorts().front();
  EXPECT_EQ(ox::detail::PortText(port->CopyUID()), "Actuator");
  EXPECT_EQ(port->GetVirtualDeviceTypes(), std::set<uint32_t>({FourCC("vzzz")}));
  EXPECT_EQ(ReadU32(actuator.GetObjectID(), Addr("mute", "outp")), 0u);
  // The level is a float read here as raw bits. 0.0f has all bits clear and gives 0u, while the
  // starting -20.0f would give 0xC1A00000.
  EXPECT_EQ(ReadU32(actuator.GetObjectID(), Addr("vold", "outp")), 0u);
  // Controls are looked up by direction, true for output, and by port type. What comes back is a
  // weak reference, so a missing control shows as an expired one and not as an exception.
  EXPECT_FALSE(actuator.GetMuteControl(true, FourCC("pact")).expired());
  EXPECT_TRUE(actuator.GetMuteControl(false, FourCC("paiv")).expired());
  // The device's only port sits on element 0. Asking for the element of a port type the device
  // does not publish is a caller's error and throws, so a wrong type cannot be mistaken for
  // element 0.
  EXPECT_EQ(actuator.GetPropertyElementForPortType(FourCC("pact")), 0u);
  EXPECT_THROW(actuator.GetPropertyElementForPortType(FourCC("paiv")), std::logic_error);
}

TEST_F(BuiltInKindTest, TarselDevicesNeedStreamsOfTheirOwnDirection) {
  // The false describes a device without input streams, which is the condition Initialize has to
  // refuse. The second device below differs in that argument and comes up normally.
  auto& outputOnly = Direct<ox::Device_TarselInput>("NoInput", DeviceJson("NoInput", "bltn", false));
  // A try block is used instead of EXPECT_THROW because the message is checked as well as the
  // type. ADD_FAILURE covers the case where Initialize returns normally.
  try {
    outputOnly.Initialize();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Tarsel audio device has no input streams");
  }
  auto& input = Direct<ox::Device_TarselInput>("Tarsel In", DeviceJson("Tarsel In", "bltn", true));
  ASSERT_TRUE(input.Initialize());
  EXPECT_EQ(PortTypes(input), std::vector<std::string>({"pmbi"}));
  EXPECT_EQ(ox::detail::PortText(input.CopyPorts().front()->CopyUID()), "Tarsel In");
  EXPECT_EQ(input.GetPropertyElementForPortType(FourCC("pmbi")), 0u);
}

TEST_F(BuiltInKindTest, TheTarselOutputKnowsItsVolumeLevelsOnTheOutputScopeOnly) {
  auto& output = Direct<ox::Device_TarselOutput>("Tarsel Out", DeviceJson("Tarsel Out", "bltn", false));
  ASSERT_TRUE(output.Initialize());
  EXPECT_EQ(PortTypes(output), std::vector<std::string>({"pspk"}));
  EXPECT_FALSE(output.GetVolumeControl(true, FourCC("pspk")).expired());
  // The value starts at 0, so the 1 expected below must have been stored by the call.
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  output.GetPropertyData(Addr("?vls", "outp"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(output.IsPropertySettable(Addr("?vls", "outp")));
  // On the other two scopes the property must be reported as unknown. An answer of some size there
  // would tell a client that the levels exist for input or for the device as a whole.
  for (const char* scope : {"inpt", "glob"}) {
    EXPECT_EQ(StatusOf([&] { output.GetPropertyDataSize({FourCC("?vls"), Code(scope), 0}, 0, nullptr); }),
              static_cast<int32_t>(FourCC("who?")))
        << scope;
  }
}

TEST_F(BuiltInKindTest, TheSpeakerOfAProductWithoutTelemetryHasItsSpeakerPortOnly) {
  auto& speaker = Direct<ox::Device_Speaker_Kelvane>("Loud", DeviceJson("Loud", "bltn", false));
  ASSERT_TRUE(speaker.Initialize());
  EXPECT_EQ(PortTypes(speaker), std::vector<std::string>({"pspk"}));
  EXPECT_EQ(ox::detail::PortText(speaker.CopyPorts().front()->CopyUID()), "Speaker");  // whatever the device is called
}

TEST_F(BuiltInKindTest, WithoutACodecTheReferenceHasNoMonitorPortAndNoTrimGains) {
  // The whole test rests on the device manager not holding a codec. If it held one, the port and
  // log checks below would fail for a reason that has nothing to do with the reference device.
  ASSERT_EQ(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec")), nullptr);
  auto& reference = DirectWithPolicy<ox::Device_Reference_Kelvane>(
      "Ref", DeviceJson("Ref", "bltn", true), &ox::DeviceFactory_Kelvane::MakeReferenceSubPortPolicy);
  ASSERT_TRUE(reference.Initialize());
  // A missing codec does not make Initialize fail. The device comes up without ports and says so
  // once in the log.
  EXPECT_TRUE(reference.CopyPorts().empty());
  EXPECT_EQ(oxtest::CountText(mSink, "Unable to get codec device."), 1u);
  EXPECT_EQ(reference.GetPropertyElementForPortType(FourCC("pspk")), 0u);
  // Builds a bare port on the reference device. Only the port type varies, since that is what
  // GetTrimGains is shown to tell apart here; the UID, the sub-ports and the last text stay empty.
  const auto port = [&](const char* inType) {
    return ox::BasicPort({Code(inType), FourCC("pcbi"), {}, {FourCC("vdwc")}, 0x435}, &reference, {},
                         ox::PortLocalizedName(Code(inType)), ox::VLQBString(), {}, "");
  };
  // The two port types fail in different ways. A microphone port is a proper question that cannot
  // be answered without a codec, so it ends with a status. A speaker port is a misuse of the
  // method and raises a logic_error with its own text.
  EXPECT_EQ(StatusOf([&] { reference.GetTrimGains(port("pmbi")); }), static_cast<int32_t>(FourCC("what")));
  try {
    reference.GetTrimGains(port("pspk"));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to get trim gains on port that is not internal mic or receiver");
  }
}

// The device manager admits the profile's codec besides its start-up devices.
void AdmitTheProfilesCodec() {
  ox::DeviceListener_Kelvane& listener = ox::DeviceManager::GetInstance().GetDeviceListener();
  listener.SetDeviceFilter(ox::DeviceFilter{2, {"Null_Device", "Actuator", "Codec"}});
  // An empty block run synchronously returns only after the work queued ahead of it. Without this
  // wait a caller could look for the codec before the device manager has taken it in.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
}

TEST_F(BuiltInKindTest, WithACodecTheMonitorPortFollowsNoiseCancellationAndHearingAidCompliance) {
  // The codec has to be admitted before the reference device is built and initialized, because the
  // monitor port is published only when the codec can be found.
  AdmitTheProfilesCodec();
  ASSERT_NE(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec")), nullptr);
  // mkdtemp replaces the X's in place, so the template must be a writable string. Pointing the
  // preferences at the new, empty folder keeps the user's own settings out of the test and its
  // writes out of theirs.
  std::string folder = (std::filesystem::temp_directory_path() / "orvex-reference-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  QBPreferencesSetDirectoryForTesting(folder.c_str());
  ox::SystemSettingsManager_Kelvane& settings = ox::SystemSettingsManager_Kelvane::GetInstance();
  // These two values are the state in which the monitor starts connected, and the first row of the
  // table below builds on it.
  ASSERT_EQ(settings.GetANCPreference(), 0u);
  ASSERT_EQ(settings.GetHearingAidCompliancePreference(), FourCC("!hac"));

  auto& reference = DirectWithPolicy<ox::Device_Reference_Kelvane>(
      "Ref", DeviceJson("Ref", "bltn", true), &ox::DeviceFactory_Kelvane::MakeReferenceSubPortPolicy);
  ASSERT_TRUE(reference.Initialize());
  EXPECT_EQ(oxtest::CountText(mSink, "Unable to get codec device."), 0u);
  ASSERT_EQ(PortTypes(reference), std::vector<std::string>({"panc"}));
  const std::shared_ptr<ox::Port> monitor = reference.CopyPorts().front();
  EXPECT_EQ(ox::detail::PortText(monitor->CopyUID()), "ANC Monitor");
  EXPECT_TRUE(monitor->IsConnected());
  // The connection is checked on the port and in the port manager, here and after each step,
  // because the two must not disagree.
  EXPECT_TRUE(ox::PortManager::GetInstance().IsConnected(*monitor));

  using M = ox::SystemSettingsManager_Kelvane;
  // One change of a preference and what it must do to the monitor. The rows run in order on the
  // same device, so each starts from the state the previous one left.
  struct Step {
    const char* mKey;
    TL::QB::ObjectRef mValue;
    // The method that makes the settings manager take up the key written in the same row. Key and
    // method must match, or the step would change nothing.
    void (M::*mUpdate)();
    bool mConnected;
    size_t mUpdates;  // of the monitor, under 'ncru'
  };
  // The boolean constants are not owned by the test. The references retain them so that their
  // release at the end of the scope is balanced.
  const TL::QB::ObjectRef on(kQBBooleanTrue, TL::QB::kRetain), off(kQBBooleanFalse, TL::QB::kRetain);
  // The monitor is connected only while noise cancellation is on and hearing aid compliance is
  // off. Compliance on disconnects it with one update. Turning cancellation off, and then
  // compliance off, leaves it disconnected, so neither tells anyone. Cancellation on again meets
  // both conditions and gives the second update.
  const Step steps[] = {
      {"HearingAidCompliance", on, &M::UpdateHearingAidCompliancePreferenceState, false, 1},
      {"EarpieceNoiseCancellationPreference", off, &M::UpdateANCPreferenceState, false, 0},
      {"HearingAidCompliance", off, &M::UpdateHearingAidCompliancePreferenceState, false, 0},
      {"EarpieceNoiseCancellationPreference", on, &M::UpdateANCPreferenceState, true, 1},
  };
  const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.Accessibility");
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.mKey) + (step.mConnected ? " connected" : " not connected"));
    // Clearing the log first makes the counts below belong to this step alone.
    mSink.Clear();
    QBPreferencesSetValue(TL::QB::MakeString(step.mKey).get(), step.mValue.get(), domain.get(),
                          kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    (settings.*step.mUpdate)();
    EXPECT_EQ(monitor->IsConnected(), step.mConnected);
    EXPECT_EQ(ox::PortManager::GetInstance().IsConnected(*monitor), step.mConnected);
    const std::string update = ox::DescribePortUpdateMap({{FourCC("ncru"), {monitor}}});
    // The first count looks for an update naming exactly this monitor under 'ncru', the second for
    // updates of whatever content. Equal numbers mean that no other port was updated along the
    // way.
    EXPECT_EQ(oxtest::CountText(mSink, "synchronously updating Ports: " + update), step.mUpdates);
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "synchronously updating Ports:"), step.mUpdates);
  }
  // The preferences leave the folder before it is deleted. The error_code overload of remove_all
  // reports a failed cleanup there instead of throwing, so it cannot fail the test.
  QBPreferencesSetDirectoryForTesting(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST_F(BuiltInKindTest, TheDigitalMicrophonesPortIsNamedAfterTheDevice) {
  // The port's name is the device name, a blank and the port type's name: "Test Phone" gives "Test
  // Phone Microphone". Without a device name the type's name stands alone and one warning is
  // logged. The port's UID is the same in both cases.
  const struct {
    const char* mUID;
    const char* mDeviceName;  // none: unanswered
    const char* mPortName;
    size_t mWarnings;
  } cases[] = {{"Unnamed", nullptr, "Microphone", 1}, {"Named", "Test Phone", "Test Phone Microphone", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mUID);
    // The answer is removed explicitly, so the first case does not depend on what was set before
    // it.
    if (c.mDeviceName == nullptr) {
      tellix::RemoveAnswer("device-name-localized");
    } else {
      tellix::SetAnswer("device-name-localized", tellix::Answer(std::string(c.mDeviceName)));
    }
    mSink.Clear();
    auto& mic = DirectWithPolicy<ox::Device_DigitalMic_Kelvane>(c.mUID, DeviceJson(c.mUID, "bltn", true),
                                                                &ox::DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy);
    ASSERT_TRUE(mic.Initialize());
    ASSERT_EQ(PortTypes(mic), std::vector<std::string>({"pmbi"}));
    const auto port = mic.CopyPorts().front();
    EXPECT_EQ(ox::detail::PortText(port->GetName()), c.mPortName);
    EXPECT_EQ(ox::detail::PortText(port->CopyUID()), "Built-In Microphone");
    EXPECT_EQ(oxtest::CountText(mSink, "Could not retrieve localized device name"), c.mWarnings);
  }
}

// Every product's default sub-port has one configuration, so the choice among several is shown
// on records of the test's own.
class DigitalMicRecordTest : public DeviceKindTest {
 protected:
  // Makes a record whose only built-in microphone sub-port carries the given configurations. That
  // sub-port is also the default, for the plain list and the VPChat list alike. The returned
  // reference stays good for as long as the fixture's records do.
  const ox::TransducerDatabase& RecordWithDefault(std::vector<ox::PolarPatternConfig> inConfigs) {
    mSubPorts.emplace_back(FourCC("mc01"), FourCC("mcbt"), 0, FourCC("lowr"), FourCC("bttm"), std::move(inConfigs));
    ox::TransducerDatabase& record = mRecords.emplace_back(std::vector<uint32_t>{FourCC("imic")});
    // The record keeps pointers into mSubPorts, not copies of the sub-port.
    record.mBuiltInMicSubPorts = record.mBuiltInMicVPChatSubPorts = {&mSubPorts.back()};
    record.mBuiltInMicDefaultSubPort = record.mBuiltInMicVPChatDefaultSubPort = &mSubPorts.back();
    return record;
  }

  // Deques, because emplace_back on one leaves references to the existing elements valid. A vector
  // could move them when it grows and leave earlier records and devices pointing at freed memory.
  std::deque<ox::SubPortDescription> mSubPorts;
  std::deque<ox::TransducerDatabase> mRecords;
};

TEST_F(DigitalMicRecordTest, TheDefaultSubPortsOmniConfigurationGivesTheDataSource) {
  // One configuration with a single data source and the given polar pattern, so the source that
  // comes back tells which configuration was chosen.
  const auto config = [](const char* inSource, const char* inPattern) {
    return ox::PolarPatternConfig(Code(inSource), {Code(inSource)}, Code(inPattern), -1, {});
  };
  // The omni configuration wins wherever it stands: in OmniSecond 'smic' comes first, yet 'imic'
  // is chosen. Without an omni one the first configuration is taken, so NoOmni gives 'smic' and
  // not 'fmic'.
  const struct {
    const char* mUID;
    std::vector<ox::PolarPatternConfig> mConfigs;
    const char* mDataSource;
  } cases[] = {
      {"OmniAlone", {config("imic", "omni")}, "imic"},
      {"OmniSecond", {config("smic", "sbcd"), config("imic", "omni")}, "imic"},
      {"NoOmni", {config("smic", "sbcd"), config("fmic", "crdd")}, "smic"},
      {"OneOther", {config("fmic", "crdd")}, "fmic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mUID);
    auto& mic = DirectWithPolicy<ox::Device_DigitalMic_Kelvane>(
        c.mUID, DeviceJson(c.mUID, "bltn", true), &ox::DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy,
        RecordWithDefault(c.mConfigs));
    EXPECT_EQ(mic.GetDataSourcesForPortType(FourCC("pmbi")), std::vector<uint32_t>({Code(c.mDataSource)}));
  }
}

TEST_F(BuiltInKindTest, TheDigitalMicrophoneAnswersItsClockDomainEverywhere) {
  auto& mic = DirectWithPolicy<ox::Device_DigitalMic_Kelvane>(
      "Mics", DeviceJson("Mics", "bltn", true), &ox::DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy);
  // The same three answers are wanted on each scope: present, read-only and four bytes long.
  for (const char* scope : {"glob", "inpt", "outp"}) {
    const CorvailPropertyAddress clock{FourCC("clkd"), Code(scope), 0};
    EXPECT_TRUE(mic.HasProperty(clock)) << scope;
    EXPECT_FALSE(mic.IsPropertySettable(clock)) << scope;
    EXPECT_EQ(mic.GetPropertyDataSize(clock, 0, nullptr), 4u) << scope;
  }
  EXPECT_EQ(mic.GetPropertyElementForPortType(FourCC("pmbi")), 0u);
  EXPECT_THROW(mic.GetPropertyElementForPortType(FourCC("pmwi")), std::logic_error);
  uint32_t value = 0;
  // A qualifier size of 4 with a null qualifier pointer contradicts itself. The call must end with
  // the size error, although the data size and the address are right.
  EXPECT_EQ(StatusOf([&] {
              uint32_t size = sizeof(value);
              mic.GetPropertyData(Addr("clkd"), 4, nullptr, size, &value);
            }),
            static_cast<int32_t>(FourCC("!siz")));
}

}  // namespace
}  // namespace devicestest
