/*
 * Builds the microphone records of further product groups, one static Content for each getter. A
 * getter constructs its Content with the ordered data sources, and Build runs the fill once; the
 * fill adds descriptions through AddGeneral and AddVPChat, which store each one and list its
 * address. FillBeamContent covers the products with back and front beams, FillSingleContent those
 * with one microphone. The general list must be complete and its default set before chat copies
 * them. Where a getter takes an argument, the call that fills the record decides its content.
 */
#include "routing/settings/DeviceSettings_Kelvane.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/DeviceSettingsFamily.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;
using Sources = std::vector<uint32_t>;

// These five return references to the static lists behind GetTransducerExcludedModes, so nothing
// is copied here.
const Sources& M1() { return GetTransducerExcludedModes(TransducerExcludedModes::kSingleMicrophone); }
const Sources& M2() { return GetTransducerExcludedModes(TransducerExcludedModes::kBeam); }
const Sources& M3() { return GetTransducerExcludedModes(TransducerExcludedModes::kRecording); }
const Sources& M4() { return GetTransducerExcludedModes(TransducerExcludedModes::kVoiceProcessingChat); }
const Sources& M5() { return GetTransducerExcludedModes(TransducerExcludedModes::kStereo); }

// A record with the descriptions its lists point at; both live until the process ends.
struct Content {
  explicit Content(const Sources& inOrdered) : database(inOrdered) {}

  // Takes ownership and returns the address the record's lists will hold. A deque leaves its
  // elements in place when it grows at the end; in a vector, growth could move them and leave the
  // listed pointers dangling.
  const SubPortDescription* Keep(SubPortDescription inDescription) {
    descriptions.push_back(std::move(inDescription));
    return &descriptions.back();
  }
  void AddGeneral(SubPortDescription inDescription) {
    database.mBuiltInMicSubPorts.push_back(Keep(std::move(inDescription)));
  }
  void AddVPChat(SubPortDescription inDescription) {
    database.mBuiltInMicVPChatSubPorts.push_back(Keep(std::move(inDescription)));
  }
  // Voice-processing chat offers the general sub-ports.
  void VPChatSameAsGeneral() {
    // Copies pointers, so both lists name the same descriptions. It must run after the last
    // AddGeneral and after the default is set, since later changes to the general list do not
    // carry over.
    database.mBuiltInMicVPChatSubPorts = database.mBuiltInMicSubPorts;
    database.mBuiltInMicVPChatDefaultSubPort = database.mBuiltInMicDefaultSubPort;
  }

  TransducerDatabase database;
  std::deque<SubPortDescription> descriptions;  // stable addresses
  // Guards the fill only; the construction of the static Content is guarded by the language.
  std::once_flag once;
};

PolarPatternConfig Config(uint32_t inID, Sources inSources, uint32_t inPattern, int32_t inDirection,
                          const Sources& inExcluded) {
  return PolarPatternConfig(inID, std::move(inSources), inPattern, inDirection, inExcluded);
}

// The back is 'mc02' and the front 'mc03' here, the reverse of the pairing in
// DeviceSettingsFamily.cpp.
SubPortDescription Back(std::vector<PolarPatternConfig> inConfigs) {
  return SubPortDescription(FourCC("mc02"), FourCC("mcbk"), 0, FourCC("uppr"), FourCC("back"), std::move(inConfigs));
}
SubPortDescription Front(std::vector<PolarPatternConfig> inConfigs) {
  return SubPortDescription(FourCC("mc03"), FourCC("mcfr"), 0, FourCC("uppr"), FourCC("frnt"), std::move(inConfigs));
}
// One configuration over the given sources with pattern 'none' and no direction. Callers pass
// visibility 1 for the general list and 2 for chat.
SubPortDescription All(int32_t inVisibility, const Sources& inSources, const Sources& inExcluded) {
  return SubPortDescription(FourCC("all "), FourCC("mcal"), inVisibility,
                            {Config(FourCC("all "), inSources, FourCC("none"), -1, inExcluded)});
}

// The upper back and front beams: mc01 given, then mc02, mc03 and all of them, default mc01; in
// voice-processing chat the two beams and all of them hidden, default mc03.
void FillBeamContent(Content& ioContent, SubPortDescription inFirst, std::vector<PolarPatternConfig> inBack,
                     std::vector<PolarPatternConfig> inFront) {
  // A reference into the record itself, valid throughout because the fill does not change the
  // ordered list.
  const Sources& ordered = ioContent.database.mOrderedDataSources;
  ioContent.AddGeneral(std::move(inFirst));
  ioContent.AddGeneral(Back(std::move(inBack)));
  ioContent.AddGeneral(Front(std::move(inFront)));
  ioContent.AddGeneral(All(1, ordered, M3()));
  // Taken by position, so the description passed as inFirst has to be added before the others.
  ioContent.database.mBuiltInMicDefaultSubPort = ioContent.database.mBuiltInMicSubPorts.front();

  // Chat gets new descriptions with the chat list of excluded modes. Extra configurations in
  // inBack and inFront, such as 'ster', therefore appear in the general set only.
  ioContent.AddVPChat(Back({Config(FourCC("beam"), ordered, FourCC("sbcd"), 1, M4())}));
  ioContent.AddVPChat(Front({Config(FourCC("beam"), ordered, FourCC("crdd"), 0, M4())}));
  ioContent.AddVPChat(All(2, ordered, M4()));
  // Index 1 is the front, added second; a change in the order of the calls above would change the
  // default.
  ioContent.database.mBuiltInMicVPChatDefaultSubPort = ioContent.database.mBuiltInMicVPChatSubPorts[1];
}

// Back and front use the same sources and the same ID 'beam'. Pattern and direction tell them
// apart: 'sbcd' with 1 for the back, 'crdd' with 0 for the front.
PolarPatternConfig BackBeam(const Sources& inOrdered, const Sources& inExcluded) {
  return Config(FourCC("beam"), inOrdered, FourCC("sbcd"), 1, inExcluded);
}
PolarPatternConfig FrontBeam(const Sources& inOrdered, const Sources& inExcluded) {
  return Config(FourCC("beam"), inOrdered, FourCC("crdd"), 0, inExcluded);
}

// One omni sub-port in every mode, also in voice-processing chat.
void FillSingleContent(Content& ioContent, SubPortDescription inOnly) {
  // The default has to be in place before the last call, which copies it for chat.
  ioContent.AddGeneral(std::move(inOnly));
  ioContent.database.mBuiltInMicDefaultSubPort = ioContent.database.mBuiltInMicSubPorts.front();
  ioContent.VPChatSameAsGeneral();
}

// Callers that arrive while a fill is running wait for it to end. Once a fill has succeeded, the
// lambda of a later call is not run, so values it captured have no effect.
template <typename Fill>
TransducerDatabase& Build(Content& ioContent, Fill inFill) {
  std::call_once(ioContent.once, [&] {
    if (ioContent.database.mBuiltInMicSubPorts.empty()) inFill(ioContent);
  });
  return ioContent.database;
}

}  // namespace

// Returns 1 or 0, which GetContentD uses to choose between two orders of the same microphones.
// Products 60 and 61 fall in 59 to 68 and give 1; 44 and 54 to 57 give 0. A product in neither
// list, such as 110, throws instead of getting a guessed order.
uint32_t DeviceSettings_Kelvane::GetDataSourceOrder() {
  const uint32_t p = PlatformUtilities_Kelvane::GetProductType();
  if (IsOneOf(p, {40, 70, 71, 86, 87, 90, 91, 152, 167}) || (p >= 59 && p <= 68) || (p >= 73 && p <= 78) ||
      (p >= 80 && p <= 83)) {
    return 1;
  }
  if (IsOneOf(p, {39, 41, 42, 44}) || (p >= 54 && p <= 57)) return 0;
  OX_THROW(kLogArea_Utilities, std::runtime_error, "Data source order is not supported for this device.");
}

// Two sources: 'top1' uses 'imi1' alone, while the beams and 'all ' use both. By position 'imi1'
// is index 0 and 'imi2' index 1.
TransducerDatabase& DeviceSettings_Kelvane::GetContentA() {
  static Content sContent({FourCC("imi1"), FourCC("imi2")});
  return Build(sContent, [](Content& c) {
    const Sources& ordered = c.database.mOrderedDataSources;
    FillBeamContent(c,
                    SubPortDescription(FourCC("mc01"), FourCC("mctp"), 0, FourCC("uppr"), FourCC("top "),
                                       {Config(FourCC("top1"), {FourCC("imi1")}, FourCC("omni"), -1, M1())}),
                    {BackBeam(ordered, M2())}, {FrontBeam(ordered, M2())});
    c.database.mQuillonDataSourcesA = {FourCC("imi1"), FourCC("imi2")};
    c.database.mQuillonDataSourcesB = {FourCC("imi1")};
    c.database.mQuillonAlwaysOnDataSources = {FourCC("imi1")};
  });
}

// All five sources feed every configuration, 'top1' included, and all three Quillon lists.
TransducerDatabase& DeviceSettings_Kelvane::GetContentB() {
  static Content sContent({FourCC("imi1"), FourCC("imi2"), FourCC("imi3"), FourCC("imi4"), FourCC("imi5")});
  return Build(sContent, [](Content& c) {
    const Sources& ordered = c.database.mOrderedDataSources;
    std::vector<PolarPatternConfig> back{BackBeam(ordered, M2())};
    std::vector<PolarPatternConfig> front{FrontBeam(ordered, M2())};
    // Asked inside the fill, so the answer is fixed once the record is built. The entries are
    // added before FillBeamContent because the lists are moved into it.
    if (IsStereoCaptureOffered()) {
      back.push_back(Config(FourCC("ster"), ordered, FourCC("ster"), 1, M5()));
      front.push_back(Config(FourCC("ster"), ordered, FourCC("ster"), 0, M5()));
    }
    FillBeamContent(c,
                    SubPortDescription(FourCC("mc01"), FourCC("mctp"), 0, FourCC("uppr"), FourCC("top "),
                                       {Config(FourCC("top1"), ordered, FourCC("omni"), -1, M1())}),
                    std::move(back), std::move(front));
    c.database.mQuillonDataSourcesA = ordered;
    c.database.mQuillonDataSourcesB = ordered;
    c.database.mQuillonAlwaysOnDataSources = ordered;
  });
}

// The order starts with 'smic', so 'top1', which uses 'imic', resolves to index 1. The Quillon
// lists are not set here.
TransducerDatabase& DeviceSettings_Kelvane::GetContentC(bool inWithBackOmni) {
  static Content sContent({FourCC("smic"), FourCC("imic")});
  return Build(sContent, [inWithBackOmni](Content& c) {
    const Sources& ordered = c.database.mOrderedDataSources;
    std::vector<PolarPatternConfig> back;
    // When present, the omni entry comes ahead of the beam in the back's list.
    if (inWithBackOmni) back.push_back(Config(FourCC("bak1"), {FourCC("smic")}, FourCC("omni"), -1, M1()));
    back.push_back(BackBeam(ordered, M2()));
    FillBeamContent(c,
                    SubPortDescription(FourCC("mc01"), FourCC("mctp"), 0, FourCC("uppr"), FourCC("top "),
                                       {Config(FourCC("top1"), {FourCC("imic")}, FourCC("omni"), -1, M1())}),
                    std::move(back), {FrontBeam(ordered, M2())});
  });
}

TransducerDatabase& DeviceSettings_Kelvane::GetContentD(uint32_t inVariant) {
  // The order is settled when the static is constructed. Product 60 gets 'imic' at index 0;
  // product 44 gets 'smic' first and 'imic' at index 1. If the product has no known order, the
  // throw leaves the static unconstructed.
  static Content sContent(GetDataSourceOrder() == 1 ? Sources{FourCC("imic"), FourCC("smic")}
                                                    : Sources{FourCC("smic"), FourCC("imic")});
  return Build(sContent, [inVariant](Content& c) {
    const Sources& ordered = c.database.mOrderedDataSources;
    FillBeamContent(c,
                    SubPortDescription(FourCC("mc01"), FourCC("mcrt"), 0, FourCC("uppr"), FourCC("rght"),
                                       {Config(FourCC("sid1"), {FourCC("imic")}, FourCC("omni"), -1, M1())}),
                    {BackBeam(ordered, M2())}, {FrontBeam(ordered, M2())});
    // Both variants share the sub-ports above; variant 1 alone also sets the Quillon lists, with
    // 'imic' as the always-on source.
    if (inVariant != 1) return;
    c.database.mQuillonDataSourcesA = ordered;
    c.database.mQuillonDataSourcesB = {FourCC("imic")};
    c.database.mQuillonAlwaysOnDataSources = {FourCC("imic")};
  });
}

// The empty list at the end of the configuration excludes no mode, which lets the single sub-port
// serve chat as well.
TransducerDatabase& DeviceSettings_Kelvane::GetContentE() {
  static Content sContent({FourCC("imic")});
  return Build(sContent, [](Content& c) {
    FillSingleContent(c, SubPortDescription(FourCC("mc01"), FourCC("mcbk"), 0, FourCC("uppr"), FourCC("back"),
                                            {Config(FourCC("imic"), {FourCC("imic")}, FourCC("omni"), -1, {})}));
  });
}

// Has no beams, so it does without FillBeamContent: three omni sub-ports and 'all ' serve both
// general use and chat, with 'mc01' as the default in each.
TransducerDatabase& DeviceSettings_Kelvane::GetContentF() {
  static Content sContent({FourCC("imic"), FourCC("smic")});
  return Build(sContent, [](Content& c) {
    const Sources& ordered = c.database.mOrderedDataSources;
    c.AddGeneral(SubPortDescription(FourCC("mc01"), FourCC("mcbt"), 0, FourCC("lowr"), FourCC("bttm"),
                                    {Config(FourCC("btm1"), {FourCC("imic")}, FourCC("omni"), -1, M1())}));
    c.AddGeneral(SubPortDescription(FourCC("mc02"), FourCC("mctp"), 0, FourCC("uppr"), FourCC("top "),
                                    {Config(FourCC("top1"), {FourCC("smic")}, FourCC("omni"), -1, M1())}));
    // 'fmic' is not among the ordered sources; kept as the product has it.
    c.AddGeneral(Front({Config(FourCC("fnt1"), {FourCC("fmic")}, FourCC("omni"), -1, M1())}));
    // Excludes the single-microphone list of modes, whereas FillBeamContent gives its general 'all
    // ' the recording list.
    c.AddGeneral(All(1, ordered, M1()));
    c.database.mBuiltInMicDefaultSubPort = c.database.mBuiltInMicSubPorts.front();
    c.VPChatSameAsGeneral();
  });
}

// Serves product numbers that ChooseDatabase does not recognise. It has one bottom microphone,
// open to every mode and listed for chat too, with both defaults set, so the record passes
// CheckTransducerDatabase.
TransducerDatabase& DeviceSettings_Kelvane::GetFallbackDatabase() {
  static Content sContent({FourCC("imic")});
  return Build(sContent, [](Content& c) {
    FillSingleContent(c, SubPortDescription(FourCC("mc01"), FourCC("mcbt"), 0, FourCC("lowr"), FourCC("bttm"),
                                            {Config(FourCC("imic"), {FourCC("imic")}, FourCC("omni"), -1, {})}));
  });
}

}  // namespace ox
