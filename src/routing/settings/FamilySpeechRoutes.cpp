/*
 * Fills the speech recognition category with one fixed sequence of rows, from the car head unit
 * through the wired and Bluetooth outputs to the display or speaker. Each row is built up on the
 * shared row object and ends with Append, which clears it, so a row may spread over two statements
 * but must be finished before the next begins. The conditions and the two flags only add rows or
 * choose the last one; they do not reorder the rest.
 */
#include "routing/settings/FamilySpeechRoutes.h"

#include <initializer_list>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

void AppendFamilySpeechRecognitionRows(FamilyRouteRow& ioRow, const FamilySpeechRowMaps& m,
                                       const RouteRowConditions& inConditions, bool inDuckingForSpeaker,
                                       bool inTetheredMode) {
  using corvail::FourCC;
  using namespace RowFilters;
  using namespace AlternateOXT;
  const uint32_t kAP = FourCC("pap ");
  const uint32_t psto = FourCC("psto");
  const uint32_t psti = FourCC("psti");
  const uint32_t phpw = FourCC("phpw");
  const uint32_t pleo = FourCC("pleo");
  const uint32_t phpB = FourCC("phpB");
  const uint32_t phpb = FourCC("phpb");
  const uint32_t vhst = FourCC("vhst");
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  // Named lists keep their arrays alive to the end of the function, so many rows can share them.
  const std::initializer_list<uint32_t> speech{kPrimarySpeechDetection, kOptionalNembraOutput};
  const std::initializer_list<uint32_t> speechDetection{kSpeechDetection};

  // This empties any earlier 'cspr' list and leaves 'cspr' selected on return, so the caller must
  // select its next category before appending.
  ioRow.BeginCategory(FourCC("cspr"));

  // The car head unit starts from the shared list A without its speech detection types.
  const std::vector<uint32_t>* listA = &InitializeSpecificationTypeListA();
  const std::initializer_list<uint32_t> listARemovals{kSpeechDetection, kOptionalNembraOutput};
  // The three car rows differ in what they add to the trimmed list: the mandatory output, then
  // mandatory speech detection, then nothing, the last also taking the car's input.
  ioRow.Connect(kAP, psto, m.mSystemOutput).AlternateTypes({kMandatoryNembraOutput}, listARemovals, listA).Append();
  ioRow.Connect(kAP, psto, m.mSystemOutput).AlternateTypes({kMandatorySpeechDetection}, listARemovals, listA).Append();
  ioRow.Connect(kAP, psto, m.mSystemAudio).Connect(psti, kAP, m.mSystemAudio);
  ioRow.AlternateTypes({}, listARemovals, listA).Append();
  if (inConditions.mCarTestRoutes()) {
    ioRow.Connect(kAP, phpw, m.mHeadphonesVolumeOnly).Connect(psti, kAP, m.mSystemInput);
    ioRow.AlternateTypes({}, listARemovals, listA).Append();
    ioRow.Connect(kAP, psto, m.mSystemOutput).Connect(FourCC("pmwi"), kAP, m.mWiredMicrophone);
    ioRow.AlternateTypes({}, listARemovals, listA).Append();
  }

  if (inConditions.mAssistantOverUSB()) {
    ioRow.Connect(kAP, FourCC("puso"), m.mExternalOutput).AlternateTypes(speech).Append();
  }

  // Headphones and the Bluetooth outputs: every mode but 'vhst', then a 'vhst' variant.
  ioRow.Connect(kAP, phpw, m.mWiredHeadphones).Modes(AllBut({vhst})).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, phpw, m.mWiredHeadphones).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  // The 'pleo' pair is written twice with opposite settings filters. With the setting at 0 it
  // stands here, ahead of 'phpB' and 'phpb'; with 1, say, the pair after them applies, so moving
  // either changes its rank.
  ioRow.Connect(kAP, pleo, m.mBluetoothOutput).Modes(AllBut({vhst})).Settings(SettingsOnlyZero());
  ioRow.AlternateTypes(speech).Append();
  ioRow.Connect(kAP, pleo, m.mBluetoothOutput).Modes(Only({vhst})).Settings(SettingsOnlyZero());
  ioRow.AlternateTypes(speechDetection).Append();
  ioRow.Connect(kAP, phpB, m.mBluetoothOutput).Modes(AllBut({vhst})).AlternateTypes({kMandatoryNembraOutput}).Append();
  // The false merely keeps the connection required; it is spelled out to reach the policy argument
  // behind it.
  ioRow.Connect(kAP, phpB, m.mBluetoothOutput, false, &kHeaderAggregateInclusionPolicy());
  ioRow.Modes(AllBut({vhst})).AlternateTypes({kOptionalNembraOutput}).Append();
  ioRow.Connect(kAP, phpB, m.mBluetoothOutput).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  // Unlike its neighbours this row sets no mode filter, so it is not split on 'vhst'.
  ioRow.Connect(kAP, phpB, m.mBluetoothOutput).AlternateTypes({kMandatorySpeechDetection}).Append();
  ioRow.Connect(kAP, phpb, empty).Modes(AllBut({vhst})).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, phpb, empty).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  if (inDuckingForSpeaker) {
    ioRow.Connect(kAP, phpB, m.mBluetoothOutput).Modes(AllBut({vhst}));
    ioRow.AlternateTypes({kPrimarySpeechDetection, kNembraOutputForSpeaker}).Append();
  }
  ioRow.Connect(kAP, pleo, m.mBluetoothOutput).Modes(AllBut({vhst})).Settings(SettingsAllButZero());
  ioRow.AlternateTypes(speech).Append();
  ioRow.Connect(kAP, pleo, m.mBluetoothOutput).Modes(Only({vhst})).Settings(SettingsAllButZero());
  ioRow.AlternateTypes(speechDetection).Append();

  // Tethered, the display takes the speaker's place.
  if (inTetheredMode) {
    ioRow.Connect(kAP, FourCC("phdm"), m.mExternalOutput).AlternateTypes(speech).Append();
  } else {
    // One row carries both the ordinary and the speaker-specific output types, again without a
    // 'vhst' variant.
    ioRow.Connect(kAP, FourCC("pspk"), m.mSpeaker);
    ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput, kNembraOutputForSpeaker}).Append();
  }
}

}  // namespace ox
