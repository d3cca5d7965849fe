/*
 * Maps a product number to the speaker's channel layouts, protection type and switches.
 * BuildSpeakerPolicyDatabase picks one branch by number, and most branches go through Fill, which
 * also asks whether the tap stream must be off; a few set fields directly and keep the defaults
 * for the rest. GetSpeakerPolicyDatabase runs this once for the process's own product and keeps
 * the result, so answers that change later do not reach it.
 */
#include "product/SpeakerPolicyDatabase.h"

#include <initializer_list>

#include "corvail/FourCC.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;
using Codes = std::vector<uint32_t>;

// Both ends belong to the range: 28 to 36 takes in 28 and 36.
bool InRange(uint32_t product, uint32_t first, uint32_t last) { return product >= first && product <= last; }
bool IsOneOf(uint32_t product, std::initializer_list<uint32_t> products) {
  for (const uint32_t each : products) {
    if (each == product) return true;
  }
  return false;
}

// With ducking enabled the closed loop runs in the host, otherwise it is the plain closed loop.
// Branches that name a protection type themselves do not follow this switch.
uint32_t ClosedLoopProtection() {
  return IsNembraDuckingForSpeakerEnabled() ? kSpeakerProtectionType_ClosedLoopHost : kSpeakerProtectionType_ClosedLoop;
}

// 'spV<n>' 'spI<n>' for each speaker n given.
Codes TelemetryPairs(std::initializer_list<char> speakers) {
  Codes codes;
  for (const char n : speakers) {
    // The closing NUL makes the array the same shape as a four-letter literal, which is what
    // FourCC is given elsewhere.
    const char voltage[5] = {'s', 'p', 'V', n, '\0'};
    const char current[5] = {'s', 'p', 'I', n, '\0'};
    codes.push_back(FourCC(voltage));
    codes.push_back(FourCC(current));
  }
  return codes;
}

// Filled by position from six plain numbers, so two swapped values still compile; keep the order
// of the fields and of the braces in step.
struct Switches {
  uint32_t defaultConfiguration, protection, earplug, layout, telemetryPort, alternate;
};

// Overwrites the layouts and switches but leaves speakerVolumeCurve alone. A branch that wants a
// different value must set it after this call, or it is lost.
void Fill(SpeakerPolicyDatabase& ioDatabase, std::vector<SpeakerPolicyDatabase::ChannelConfigurationEntry> inEntries,
          const Switches& inSwitches) {
  ioDatabase.SetSpeakerChannelConfigurations(inEntries);
  ioDatabase.defaultChannelConfiguration = inSwitches.defaultConfiguration;
  ioDatabase.speakerProtectionType = inSwitches.protection;
  ioDatabase.earplugDSP = inSwitches.earplug;
  ioDatabase.speakerLayout = inSwitches.layout;
  ioDatabase.speakerTelemetryPort = inSwitches.telemetryPort;
  ioDatabase.alternateDeviceOption = inSwitches.alternate;
  ioDatabase.tapStreamDisabled = LacksBargeInStereoAndMorvishSupport() ? 1 : 0;
}

// The order matters: product 0 answers true before a capability is asked, and either supporting
// capability settles the answer before the feature flag is read.
bool AskLacksBargeInStereoAndMorvishSupport() {
  if (PlatformUtilities_Kelvane::GetProductType() == 0) return true;
  if (TXGetBoolAnswer("DeviceSupportsNembraBargeIn")) return false;
  if (TXGetBoolAnswer("DeviceSupportsStereoAudioRecording") && IsDeviceClassTavrin()) return false;
  return !tellix::IsFeatureEnabled("Orvex", "morvishEnabled");
}

}  // namespace

bool LacksBargeInStereoAndMorvishSupport() {
  static const bool sLacks = AskLacksBargeInStereoAndMorvishSupport();
  return sLacks;
}

void SpeakerPolicyDatabase::SetSpeakerChannelConfigurations(const std::vector<ChannelConfigurationEntry>& inEntries) {
  channelConfigurations.clear();
  // insert does not replace an existing key, which is why the first of two entries with the same
  // number stays.
  for (const ChannelConfigurationEntry& entry : inEntries) channelConfigurations.insert(entry);
}

void SpeakerPolicyDatabase::BuildSpeakerPolicy_TwoSpeakers(const std::vector<uint32_t>& inTelemetry) {
  // Key 0 is the bottom speaker alone with one telemetry pair; key 1, the default, drives both
  // speakers with the telemetry passed in.
  Fill(*this, {{0, {TelemetryPairs({'0'}), {FourCC("BotS")}}}, {1, {inTelemetry, {FourCC("BotS"), FourCC("TopS")}}}},
       {1, ClosedLoopProtection(), 1, 2, 1, 1});
}

void SpeakerPolicyDatabase::BuildSpeakerPolicy_OneLayoutWithTelemetry() {
  Fill(*this, {{0, {TelemetryPairs({'0', '1'}), {}}}}, {0, ClosedLoopProtection(), 0, 1, 0, 1});
}

void SpeakerPolicyDatabase::BuildSpeakerPolicy_NoTelemetry() { Fill(*this, {}, {0, kOpenLoop, 0, 0, 0, 1}); }

void SpeakerPolicyDatabase::BuildSpeakerPolicy_Empty() { Fill(*this, {}, {0, kOpenLoop, 0, 0, 0, 0}); }

SpeakerPolicyDatabase BuildSpeakerPolicyDatabase(uint32_t inProduct) {
  SpeakerPolicyDatabase database;
  const uint32_t p = inProduct;
  const Codes twoSpeakers = TelemetryPairs({'0', '1'});
  // Works on a copy, so twoSpeakers stays usable by later branches. With "sPD1" the result is
  // spV0, spI0, spV1, spI1, sPD1.
  const auto withExtra = [&twoSpeakers](const char (&extra)[5]) {
    Codes codes = twoSpeakers;
    codes.push_back(FourCC(extra));
    return codes;
  };
  const Codes fourPairs = TelemetryPairs({'0', '1', '2', '3'});

  // Must come before the next test, which also lists 19 and would otherwise take it whether or not
  // the DSP graph is enabled.
  if (p == 19 && RunTimeDefaults::EnableDSPGraph()) {
    database.BuildSpeakerPolicy_TwoSpeakers(withExtra("sPD1"));
    // Set after the filler, which has just written the type chosen by the ducking switch; here the
    // host loop applies regardless of ducking.
    database.speakerProtectionType = kSpeakerProtectionType_ClosedLoopHost;
  } else if (IsOneOf(p, {6, 8, 13, 14, 15, 19, 20, 24})) {
    database.BuildSpeakerPolicy_TwoSpeakers(withExtra("sPD1"));
  } else if (p == 27) {
    database.BuildSpeakerPolicy_TwoSpeakers(withExtra("sPD0"));
  } else if (IsOneOf(p, {9, 10, 16, 17, 18, 21, 22, 23, 25, 26, 109, 154, 155}) || InRange(p, 28, 36)) {
    database.BuildSpeakerPolicy_TwoSpeakers(twoSpeakers);
  } else if (IsOneOf(p, {40, 62, 63, 64, 65, 110, 111, 166, 167})) {
    database.BuildSpeakerPolicy_NoTelemetry();
    // Forces the tap stream off for these two, whatever the capability answer stored by the filler
    // was.
    if (p == 166 || p == 167) database.tapStreamDisabled = 1;
  } else if (IsOneOf(p, {44, 152, 156, 158}) || InRange(p, 116, 143)) {
    Fill(database, {}, {0, kOpenLoop, 0, 1, 0, 1});
  } else if (InRange(p, 54, 57)) {
    Fill(database, {{1, {fourPairs, {}}}}, {1, kOpenLoop, 0, 1, 0, 1});
  } else if (IsOneOf(p, {59, 60, 61, 66})) {
    Fill(database, {{1, {fourPairs, {}}}}, {1, ClosedLoopProtection(), 0, 1, 0, 1});
  } else if (IsOneOf(p, {67, 68, 70, 71, 73, 74, 75, 76, 80, 81})) {
    database.BuildSpeakerPolicy_OneLayoutWithTelemetry();
  } else if (p == 77 || p == 78) {
    Fill(database, {{1, {TelemetryPairs({'1', '3', '5', '7'}), {}}}}, {1, ClosedLoopProtection(), 0, 1, 1, 1});
  } else if (IsOneOf(p, {82, 83, 86, 87, 90, 91})) {
    // These products always have a tap stream: the capability is not asked.
    database.channelConfigurations = {{1, {TelemetryPairs({'0', '1', '2', '3', '4', '5', '6', '7'}), {}}}};
    database.defaultChannelConfiguration = 1;
    database.speakerProtectionType = ClosedLoopProtection();
    database.speakerLayout = 1;
    database.speakerTelemetryPort = 1;
    database.alternateDeviceOption = 1;
  } else if (p == 106) {
    Fill(database, {{0, {TelemetryPairs({'0'}), {}}}}, {0, kSpeakerProtectionType_ClosedLoop, 0, 0, 0, 1});
  } else if (p == 144) {
    Fill(database, {{1, {TelemetryPairs({'0'}), {}}}}, {1, kSpeakerProtectionType_ClosedLoop, 0, 1, 1, 1});
  } else if (p == 161 || p == 164) {
    // Fill is not used here, so the layouts stay empty and the alternate device and tap stream
    // switches keep their default of 0.
    database.defaultChannelConfiguration = 1;
    database.speakerProtectionType = kSpeakerProtectionType_Default;
    database.speakerLayout = 2;
    database.speakerTelemetryPort = 1;
  } else if (p == 165) {
    Fill(database, {}, {1, kOpenLoop, 0, 2, 0, 0});
  } else {
    database.BuildSpeakerPolicy_Empty();
  }
  // Shared by every branch, so it stands after the chain.
  database.speakerVolumeCurve = VLVolumeCurve(6, -58.0, 0.0);
  return database;
}

const SpeakerPolicyDatabase& GetSpeakerPolicyDatabase() {
  // The language makes concurrent first callers wait until one has finished building; later calls
  // only return the reference.
  static const SpeakerPolicyDatabase sDatabase = BuildSpeakerPolicyDatabase(PlatformUtilities_Kelvane::GetProductType());
  return sDatabase;
}

}  // namespace ox
