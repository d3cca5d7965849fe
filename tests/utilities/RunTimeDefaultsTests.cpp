// Run-time defaults on the reference phone (product 17, user build, device class 1).
// Cached accessors keep their first answer for the process, so each one is read in one test only
// and always after that test has written its preferences.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "harvold/HID.h"
#include "log/CaptureSink.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace {

namespace RTD = ox::RunTimeDefaults;
using oxtest::Boolean;
using oxtest::Number;
using oxtest::Text;

// Checks how stored preferences become typed answers, which values are refused, and which answers
// outlive a change. The preference tests write whole domains through TemporaryPreferences, call
// the accessors and compare the values, often together with log lines caught by a sink made before
// the call. Cached accessors are read, have their keys changed and are read again expecting the
// old answer; the others are expected to follow the change. The platform tests at the end change a
// key state or a feature flag, read it and put it back, because that state is shared by the
// process.
TL::QB::ObjectRef Real(double value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat64Type, &value));
}

bool Logged(const logging::CaptureSink& sink, const std::string& text) { return sink.FindContaining(text).has_value(); }

TEST(GenericReaders, IntegerOrBooleanReadsEveryFormTheKeyMayTake) {
  oxtest::TemporaryPreferences preferences;
  preferences.WriteDomain("test.domain", {{"int", Number(-7)},
                                          {"bool", Boolean(true)},
                                          {"decimal", Text("12")},
                                          {"yes", Text("YES")},
                                          {"no", Text("no")},
                                          {"letters", Text("abc")},
                                          {"real", Real(2.75)}});
  // Text is read as a number or as a yes or no: "12" gives 12, "YES" gives 1 and "no" gives 0,
  // while "abc" counts as not defined. The real 2.75 gives 2, so the fraction is cut off and not
  // rounded.
  const struct {
    const char* key;
    bool defined;
    int32_t value;
  } cases[] = {{"int", true, -7},    {"bool", true, 1},     {"decimal", true, 12}, {"yes", true, 1},
               {"no", true, 0},      {"letters", false, 0}, {"real", true, 2},     {"missing", false, 0}};
  for (const auto& c : cases) {
    // None of the cases expects 99, so a reader that reports success without writing the value is
    // caught.
    int32_t value = 99;
    EXPECT_EQ(RTD::GetAppIntegerOrBoolean(c.key, "test.domain", value), c.defined) << c.key;
    // For an undefined key this loop checks the return value and leaves the output open.
    if (c.defined) {
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
  // A null key or a null domain is answered with false, and the caller's value stays as it was.
  int32_t untouched = 5;
  EXPECT_FALSE(RTD::GetAppIntegerOrBoolean(nullptr, "test.domain", untouched));
  EXPECT_FALSE(RTD::GetAppIntegerOrBoolean("int", nullptr, untouched));
  EXPECT_EQ(untouched, 5);
}

TEST(GenericReaders, StringAndNumberValuesRefuseOtherKindsWithALogLine) {
  oxtest::TemporaryPreferences preferences;
  preferences.WriteDomain(RTD::kOrvexDomain, {{"text", Text("hello")},
                                              {"count", Number(3)},
                                              {"half", Text("0.5")},
                                              {"word", Text("loud")},
                                              {"flag", Boolean(true)}});
  logging::CaptureSink sink;
  const TL::QB::ObjectRef held = Text("hello");

  EXPECT_TRUE(RTD::KeyExists("count"));
  EXPECT_FALSE(RTD::KeyExists("missing"));

  const auto [found, text] = RTD::GetStringValue("text");
  ASSERT_TRUE(found);
  // An owning wrapper keeps the string alive after the reader has returned, so the caller may go
  // on using it.
  EXPECT_TRUE(text.IsOwned());
  EXPECT_EQ(ox::QBStringToStdString(text.Get()), "hello");
  ox::VLQBString number;
  // The key exists but holds a number. This form returns false, leaves the wrapper empty and logs
  // the reason; a number is not turned into text.
  EXPECT_FALSE(RTD::GetStringValue("count", number));
  EXPECT_EQ(number.Get(), nullptr);
  EXPECT_TRUE(Logged(sink, "The value for key count is not a QBString."));
  EXPECT_FALSE(RTD::GetStringValue("missing").first);

  // Text is accepted when it converts, as "0.5" does. A boolean is refused here, although
  // GetAppIntegerOrBoolean reads one as 1.
  const struct {
    const char* key;
    bool defined;
    double value;
  } cases[] = {{"count", true, 3.0}, {"half", true, 0.5}, {"word", false, 0}, {"flag", false, 0}, {"missing", false, 0}};
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(RTD::GetNumberValue(c.key, value), c.defined) << c.key;
    // A refused key must leave the caller's -1 in place, so a default set before the call
    // survives.
    EXPECT_EQ(value, c.defined ? c.value : -1) << c.key;
  }
  // The key "word" leaves two lines, one for the failed conversion and one for the final refusal.
  // For "flag" the final refusal is the one expected, as there was no text to convert.
  EXPECT_TRUE(Logged(sink, "The value for key word is a QBString that cannot be converted to a QBNumber."));
  EXPECT_TRUE(Logged(sink, "The value for key word is neither a QBNumber nor a convertible QBString."));
  EXPECT_TRUE(Logged(sink, "The value for key flag is neither a QBNumber nor a convertible QBString."));
}

// Every cached key, read once, then changed on disk: the second read keeps the first answer.
TEST(CachedDefaults, KeepTheirFirstAnswerAfterThePreferenceChanges) {
  oxtest::TemporaryPreferences preferences;
  auto write = [&](bool on) {
    // Gives the stated value in the first round and its opposite in the second: v(false) stores
    // false, then true. The keys that are not booleans spell out both of their values instead.
    const auto v = [on](bool value) { return Boolean(on ? value : !value); };
    preferences.WriteDomain(RTD::kOrvexDomain, {
                                                   {"AllowUSBInputForNembra", v(true)},
                                                   {"AllowUSBForTelephony", on ? Number(2) : Number(0)},
                                                   {"DisallowUSBHostAudioOutput", v(true)},
                                                   {"DisallowUSBHostAudioInput", v(false)},
                                                   {"AllowVibeInMultiRoute", v(true)},
                                                   {"AllowUSBInVoiceChat", v(true)},
                                                   {"UseReceiverInVideoChat", v(false)},
                                                   {"DisableAudioProcessing", v(true)},
                                                   {"DisableInputProcessing", v(false)},
                                                   {"DisableEANC", v(true)},
                                                   {"Force24Bit", v(true)},
                                                   {"EnableNembraOverUSB", on ? Text("yes") : Text("no")},
                                                   {"EnableDSPGraph", v(true)},
                                                   {"DisableAudio", v(false)},
                                                   {"ForceSoftwareVolumeMode", v(true)},
                                                   {"EnableVemlaInput", v(true)},
                                                   {"OXTIOCycleUsage", on ? Text("1.5") : Real(0.25)},
                                                   {"HeadsetOverride", on ? Text("Headset-A") : Text("Other")},
                                               });
    // These two keys are looked up in the other domain, so both domains have to be rewritten and
    // synchronized for the change below.
    preferences.WriteDomain(RTD::kCorvailDomain, {{"EnableKestrinTesting", v(true)},
                                                  {"ForceRamstadSRCForTelephony", v(true)}});
  };
  // Has to come before any accessor is called, because the first call settles the answer for the
  // process.
  write(true);
  logging::CaptureSink sink;

  // Plain function pointers let the same list run before and after the change.
  // DisableInputProcessing is stored as false and still expected true, because
  // DisableAudioProcessing is true: a false in the narrower key does not switch processing back
  // on. DisableOutputProcessing is not stored at all and gets true the same way.
  const struct {
    const char* name;
    bool (*read)();
    bool first;
  } cases[] = {
      {"AllowUSBInputForNembra", RTD::AllowUSBInputForNembra, true},
      {"AllowUSBForTelephony", RTD::AllowUSBForTelephony, true},
      {"DisallowUSBHostAudioOutput", RTD::DisallowUSBHostAudioOutput, true},
      {"DisallowUSBHostAudioInput", RTD::DisallowUSBHostAudioInput, false},
      {"EnableKestrinTesting", RTD::EnableKestrinTesting, true},
      {"AllowVibeInMultiRoute", RTD::AllowVibeInMultiRoute, true},
      {"AllowUSBInVoiceChat", RTD::AllowUSBInVoiceChat, true},
      {"UseReceiverInVideoChat", RTD::UseReceiverInVideoChat, false},
      {"DisableAudioProcessing", RTD::DisableAudioProcessing, true},
      {"DisableInputProcessing (falls back to audio processing)", RTD::DisableInputProcessing, true},
      {"DisableOutputProcessing (absent, falls back)", RTD::DisableOutputProcessing, true},
      {"DisableEANC", RTD::DisableEANC, true},
      {"Force24Bit", RTD::Force24Bit, true},
      {"EnableNembraOverUSB", RTD::EnableNembraOverUSB, true},
      {"ForceRamstadSRCForTelephony", RTD::ForceRamstadSRCForTelephony, true},
      {"EnableDSPGraph", RTD::EnableDSPGraph, true},
      {"DisableAudio", RTD::DisableAudio, false},
      {"ForceSoftwareVolumeMode", RTD::ForceSoftwareVolumeMode, true},
      {"EnableVemlaInput", RTD::EnableVemlaInput, true},
      {"RawModeDisablesSpeakerProcessing (user build)", RTD::RawModeDisablesSpeakerProcessing, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.first) << c.name;
  // The fallback of -1 lies outside the expected result, so a missing value fails the comparison
  // instead of passing for a real one.
  EXPECT_EQ(RTD::OXTIOCycleUsage().value_or(-1.0f), 1.0f) << "1.5 parsed and clamped";
  EXPECT_EQ(ox::QBStringToStdString(RTD::GetHeadsetOverride().second.Get()), "Headset-A");

  // The stored 2 is logged as 1, so the number has been reduced to a yes or no by then.
  EXPECT_TRUE(Logged(sink, "Allow USB for Telephony: 1"));
  EXPECT_TRUE(Logged(sink, "Default AllowUSBInVoiceChat: 1."));
  EXPECT_TRUE(Logged(sink, "Defaults key EnableNembraOverUSB was defined to 1. Nembra over USB is Enabled"));
  EXPECT_TRUE(Logged(sink, "Defaults key EnableDSPGraph was defined to 1"));
  // The log shows the value as it was parsed, 1.5, while the accessor returns the clamped 1.
  EXPECT_TRUE(Logged(sink, "Defaults key OXTIOCycleUsage was defined to 1.500000"));
  EXPECT_TRUE(Logged(sink, "Speaker EQ & Speaker Protection will be enabled in raw mode"));

  write(false);
  // Synchronizing makes the new values visible to a fresh read. Without it, an old answer could
  // come from the preferences library and would prove nothing about the accessor's own cache.
  QBPreferencesAppSynchronize(TL::QB::MakeString(RTD::kOrvexDomain).get());
  QBPreferencesAppSynchronize(TL::QB::MakeString(RTD::kCorvailDomain).get());
  // An accessor that read its key again would now differ: AllowVibeInMultiRoute is stored as false
  // by this time and must still answer true.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.first) << c.name << " after the change";
  // The stored value is now 0.25, which needs no clamping, so a fresh read could not give 1.
  EXPECT_EQ(RTD::OXTIOCycleUsage().value_or(-1.0f), 1.0f);
  // The stored text is now "Other"; the pair has to keep both its flag and its first string.
  const auto headset = RTD::GetHeadsetOverride();
  EXPECT_TRUE(headset.first);
  EXPECT_EQ(ox::QBStringToStdString(headset.second.Get()), "Headset-A");
}

// Keys read on every call follow each change at once.
TEST(EveryCallDefaults, FollowEachChangeOfThePreferences) {
  oxtest::TemporaryPreferences preferences;
  logging::CaptureSink sink;
  float decibels = 42.0f;
  // With nothing written yet, these calls fix the answers for absent keys; later in the test the
  // same accessors must change.
  EXPECT_FALSE(RTD::GetMaxSpeakerVolumeDecibels(decibels));
  EXPECT_EQ(decibels, 42.0f) << "left alone when absent";
  EXPECT_FALSE(RTD::CaptureIOData()) << "user build: no capture by default";
  EXPECT_EQ(RTD::EnableHALMediaMonitor(), 0);
  EXPECT_FALSE(RTD::EnableHALGlimmelMonitor());
  EXPECT_FALSE(RTD::PreferInEarOverStolbar());

  // The three levels are stored as a number, a text and a boolean on purpose: each form has to
  // arrive as a float, with true becoming 1.0.
  preferences.WriteDomain(RTD::kOrvexDomain, {{"MaxSpeakerVolumeDecibels", Number(-6)},
                                              {"MaxWiredHeadphonesVoiceChatVolumeDecibels", Text("-3")},
                                              {"MinWiredHeadphonesVoiceChatVolumeDecibels", Boolean(true)},
                                              {"CaptureIOData", Number(1)},
                                              {"EnableHALGlimmelMonitor", Text("yes")}});
  preferences.WriteDomain(RTD::kCorvailDomain, {{"EnableHALMediaMonitor", Number(4)},
                                                {"PreferInEarOverStolbar", Boolean(true)}});
  const struct {
    bool (*read)(float&);
    float value;
  } levels[] = {{RTD::GetMaxSpeakerVolumeDecibels, -6.0f},
                {RTD::GetMaxWiredHeadphonesVoiceChatVolumeDecibels, -3.0f},
                {RTD::GetMinWiredHeadphonesVoiceChatVolumeDecibels, 1.0f}};
  for (const auto& level : levels) {
    // No level expects 0, so success without a written value shows up in the comparison.
    float value = 0;
    EXPECT_TRUE(level.read(value));
    EXPECT_EQ(value, level.value);
  }
  EXPECT_TRUE(RTD::CaptureIOData());
  EXPECT_TRUE(RTD::EnableHALGlimmelMonitor());
  EXPECT_EQ(RTD::EnableHALMediaMonitor(), 4);
  EXPECT_TRUE(RTD::PreferInEarOverStolbar());
  EXPECT_TRUE(Logged(sink, "Default MaxSpeakerVolumeDecibels: -6."));
  EXPECT_TRUE(Logged(sink, "Defaults key CaptureIOData was defined to 1. Enabling OX IO capture."));
  EXPECT_TRUE(Logged(sink, "Defaults key EnableHALMediaMonitor was defined to 4. Enabling HAL IO capture."));

  // Writing a domain replaces all of it. MaxSpeakerVolumeDecibels and EnableHALMediaMonitor are
  // not listed any more, so they are expected to be absent again, while the keys listed with 0 are
  // present and say no.
  preferences.WriteDomain(RTD::kOrvexDomain, {{"CaptureIOData", Number(0)}});
  preferences.WriteDomain(RTD::kCorvailDomain, {{"PreferInEarOverStolbar", Number(0)}});
  EXPECT_FALSE(RTD::CaptureIOData());
  // The return value is what counts here: an absent key gives false again even though the same key
  // was read before.
  EXPECT_FALSE(RTD::GetMaxSpeakerVolumeDecibels(decibels));
  EXPECT_EQ(RTD::EnableHALMediaMonitor(), 0);
  EXPECT_FALSE(RTD::PreferInEarOverStolbar());
  // A key that is present with 0 is still reported as defined, which tells it apart from a missing
  // key.
  EXPECT_TRUE(Logged(sink, "Defaults key PreferInEarOverStolbar was defined to 0. Disabling prioritizing in-ear status."));
}

TEST(EveryCallDefaults, FendraOnKolmDependsOnTheChipsetNameAndTheKey) {
  oxtest::TemporaryPreferences preferences;
  // The name is tested before the key. An fdra chipset is allowed with no key at all; kolm21 and
  // kolm22 need the key to say yes, and a suffix as in "kolm22-a" does not matter. For kolm23, an
  // unrelated name or no answer, even a yes is refused.
  const struct {
    const char* chipset;  // nullptr: no answer
    const char* allow;    // nullptr: key absent
    bool expected;
  } cases[] = {{"fdra-b1", nullptr, true},   {"kolm22-a", "yes", true}, {"kolm21", "1", true},
               {"kolm23", "yes", false},     {"kolm22", "no", false},   {"kolm22", nullptr, false},
               {"xyz", "yes", false},        {nullptr, "yes", false}};
  for (const auto& c : cases) {
    if (c.chipset != nullptr) {
      tellix::SetAnswer("BasebandChipset", tellix::Answer(std::string(c.chipset)));
    } else {
      // The answer of the previous case would otherwise still stand, and this case would test that
      // chipset again.
      tellix::RemoveAnswer("BasebandChipset");
    }
    // Left empty when the key should be absent: writing the empty map clears the key stored by the
    // case before.
    std::map<std::string, TL::QB::ObjectRef> values;
    if (c.allow != nullptr) values.emplace("AllowFendraOnKolm", Text(c.allow));
    preferences.WriteDomain(RTD::kOrvexDomain, values);
    EXPECT_EQ(RTD::AllowFendraOnKolm(), c.expected)
        << (c.chipset ? c.chipset : "no chipset") << " / " << (c.allow ? c.allow : "absent");
  }
  // The last case left the key at yes, so the refusal can only come from the kind of the chipset
  // answer.
  tellix::SetAnswer("BasebandChipset", tellix::Answer(std::int64_t{22}));
  EXPECT_FALSE(RTD::AllowFendraOnKolm()) << "a chipset answer that is not text";
}

TEST(AcousticIDFolder, OnlyASingleFolderNameIsTaken) {
  // Dots are allowed inside a name, but "." and ".." as whole names are refused because they point
  // to directories; "..hidden" is an ordinary name. Both kinds of slash, spaces, bytes outside
  // ASCII and the empty text are refused as well.
  const struct {
    const char* text;
    bool plain;
  } cases[] = {{"AID1700", true},  {"tuning_v2.1-b", true}, {"..", false},         {".", false},
               {"", false},        {"../etc", false},       {"a/b", false},        {"/abs", false},
               {"a\\b", false},    {"sp ace", false},       {"caf\xc3\xa9", false}, {"..hidden", true}};
  for (const auto& c : cases) EXPECT_EQ(RTD::IsPlainFolderName(c.text), c.plain) << '"' << c.text << '"';

  oxtest::TemporaryPreferences preferences;
  // The refused name has to be written first, because the first read in this process settles the
  // answer. "No folder" is kept just like a found one, so the good name written afterwards comes
  // too late. A name that is accepted is covered by the row internal3 of the product tests.
  preferences.WriteDomain(RTD::kOrvexDomain, {{"AcousticIDFolder", Text("../../../tmp/evil")}});
  logging::CaptureSink sink;
  EXPECT_FALSE(RTD::GetAcousticIDFolder().has_value());
  EXPECT_TRUE(Logged(sink, "Ignoring defaults key AcousticIDFolder: '../../../tmp/evil' is not a single folder name."));
  preferences.WriteDomain(RTD::kOrvexDomain, {{"AcousticIDFolder", Text("AID1700")}});
  EXPECT_FALSE(RTD::GetAcousticIDFolder().has_value()) << "cached for the process";
}

TEST(PlatformAnswers, VendorKeyStateIsAskedOnEveryCall) {
  EXPECT_FALSE(ox::QueryHIDVendorKeyState()) << "the profile's key is up";
  harvold::SetHIDVendorKeyState(0xFF09, 0x10, true);
  EXPECT_TRUE(ox::QueryHIDVendorKeyState());
  // Besides checking the way back, this restores the state the test started from.
  harvold::SetHIDVendorKeyState(0xFF09, 0x10, false);
  EXPECT_FALSE(ox::QueryHIDVendorKeyState());
  EXPECT_TRUE(ox::IsDeviceClassTavrin());
  EXPECT_FALSE(ox::IsDeviceClassLunvar());
}

TEST(PlatformAnswers, NembraDuckingAsksTheFeatureFlagEachTime) {
  EXPECT_TRUE(ox::IsNembraDuckingForSpeakerEnabled());
  // The flag goes off and on again between calls, so an accessor that kept its first answer would
  // fail on the next line. The last setting also restores the value the test began with.
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", false);
  EXPECT_FALSE(ox::IsNembraDuckingForSpeakerEnabled());
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", true);
  EXPECT_TRUE(ox::IsNembraDuckingForSpeakerEnabled());
}

}  // namespace
