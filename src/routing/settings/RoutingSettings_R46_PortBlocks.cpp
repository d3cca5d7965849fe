/*
 * Fills connection-properties maps that the caller supplies, one function per map. Entries are
 * filed under an output-side key, either the default mode or a specific one, and point at sub-port
 * and volume records owned elsewhere. The three speaker maps share one helper for the software
 * mix, so they agree on the type it is filed under. Volume descriptions pass through a null check
 * on their way into a map.
 */
#include "routing/settings/RoutingSettings_R46_PortBlocks.h"

#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kChatModes[] = {FourCC("imoc"), FourCC("imvc"), FourCC("gmct")};
// These modes get the VP sub-port and an empty volume setting, unlike the chat modes, which get a
// sub-port only.
constexpr uint32_t kVoiceProcessingModes[] = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"),
                                              FourCC("fdra")};
constexpr uint32_t kAlertVolumeCurve = 6;
constexpr uint32_t kSpeakerChannels = 2;

// Key for one mode on the destination side, with the last field fixed at 0.
PortConfigurationKey Output(uint32_t inMode) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, 0);
}

// Hands back the same pointer, so the check can sit inside an argument list, ahead of any
// dereference. Ownership stays with the caller.
const ExtendedVolumeDescription* Required(const ExtendedVolumeDescription* inDescription) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDescription != nullptr);
  return inDescription;
}

// The type is part of how the mix is filed: ducking on files it under 1, off under 0.
int32_t SpeakerMixType(const R46BlockVolumes& inVolumes) { return inVolumes.mDuckingForSpeaker ? 1 : 0; }

void InsertSpeakerMix(ConnectionPropertiesMap& ioMap, const R46BlockVolumes& inVolumes) {
  ioMap.InsertNamedPortSetting(kDefaultModeOutputKey(), Required(inVolumes.mSoftwareMixUnityRef),
                               SpeakerMixType(inVolumes));
}

}  // namespace

void MakeR46EmergencyHeadphonesProperties(ConnectionPropertiesMap& ioMap,
                                          const HeadsetPortPropertiesExtended& inHeadsetSlots) {
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inHeadsetSlots[38]);
}

void MakeR46EmergencyBluetoothHFPProperties(ConnectionPropertiesMap& ioMap,
                                            const HeadsetPortPropertiesExtended& inHeadsetSlots) {
  AddEmergencyBluetoothHFPPortConfigurations(ioMap, inHeadsetSlots);
}

void MakeR46AlertSpeakerProperties(ConnectionPropertiesMap& ioMap, const SubPortConfiguration* inAlert,
                                   const R46BlockVolumes& inVolumes) {
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inAlert);
  // Given for the map as a whole: this call takes no key, unlike its neighbours.
  ioMap.InsertOptionalPortSetting(kAlertVolumeCurve);
  ioMap.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), kSpeakerChannels);
  InsertSpeakerMix(ioMap, inVolumes);
}

// Same entries as an alert speaker, less the alert volume curve.
void MakeR46NembraSpeakerProperties(ConnectionPropertiesMap& ioMap, const SubPortConfiguration* inNembra,
                                    const R46BlockVolumes& inVolumes) {
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inNembra);
  ioMap.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), kSpeakerChannels);
  InsertSpeakerMix(ioMap, inVolumes);
}

void MakeR46SpeakerProperties(ConnectionPropertiesMap& ioMap, const R46SpeakerSubPorts& inSubPorts,
                              const R46BlockVolumes& inVolumes, bool inSpeakerVPAvailable,
                              const Option<uint32_t>& inVPSpeakerChannels) {
  // Checked before the first insert, so that a failure leaves the map empty.
  OX_PRECONDITION(kLogArea_Utilities, inSpeakerVPAvailable || inVPSpeakerChannels.HasValue());
  // Files the uses held in the SpeakerUseRecords base; the two sub-ports that R46SpeakerSubPorts
  // adds are filed by the loops below.
  AddSpeakerUsePortConfigurations(ioMap, inSubPorts);
  for (const uint32_t mode : kChatModes) ioMap.InsertPortProperty(Output(mode), inSubPorts.mMeasurementCopy);
  // For example, with no VP chain and an options count of 1, these five modes are forced to 1
  // virtual channel while the default mode still gets 2.
  for (const uint32_t mode : kVoiceProcessingModes) {
    ioMap.InsertPortProperty(Output(mode), inSubPorts.mVP);
    ioMap.InsertNamedPortSetting(Output(mode), Required(inVolumes.mEmpty), 0);
    // Without a voice-processing chain of its own the speaker plays these modes in the options' count.
    if (!inSpeakerVPAvailable) ioMap.InsertForcedNumVirtualChannels(Output(mode), inVPSpeakerChannels.Value());
  }
  InsertSpeakerMix(ioMap, inVolumes);
  ioMap.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), kSpeakerChannels);
}

void MakeR46BluetoothA2DPIsolatedProperties(ConnectionPropertiesMap& ioMap,
                                            const HeadsetPortPropertiesExtended& inHeadsetSlots,
                                            const HeadsetPortProperties& inVolumeLimitSlots,
                                            const R46BlockVolumes& inVolumes) {
  // The callee receives the three descriptions by dereference, so each must be non-null before the
  // call is made.
  AddIsolatedBluetoothA2DPPortConfigurations(ioMap, inHeadsetSlots, inVolumeLimitSlots,
                                             *Required(inVolumes.mHardwareReadOnly),
                                             *Required(inVolumes.mHardwareReadOnlyMode),
                                             *Required(inVolumes.mSoftwareMixUnity));
}

}  // namespace ox
