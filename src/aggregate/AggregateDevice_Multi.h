// The client-stream-cache kind of routes that play (or record) through several physical devices
// at once: one host aggregate over every device, a client stream for every physical stream that
// carries a port of the route, a chosen format for each output client stream, a stereo pair from
// the route's default output port, and the output channel layout of all its client streams.
// Threads: built by the multi-route handler under the Global Routing Mutex; the channel layout is
// built afresh on each host request thread that asks for it, never on the IO thread. Otherwise
// as AggregateDevice_Common2.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "aggregate/AggregateDevice_Common2.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "physical/Stream.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

class PhysicalDevicePortAssociation;
struct MultiRouteProcessingInfo;

class AggregateDevice_Multi final : public AggregateDevice_Common2 {
 public:
  // What the multi-route handler calls. inAssociations: one per device, in host stream order;
  // empty is "Precondition failure." before anything is made in the host.
  static std::unique_ptr<AggregateDevice_Multi> Create(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                       const MultiRouteProcessingInfo& inRoute,
                                                       const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                                       const std::set<uint32_t>& inPortTypes,
                                                       IODelegateList inIODelegates = {});

  // Called once, by Create: the client streams and the physical stream layout of both directions.
  void CreateClientStreams(uint32_t inMode, const SystemAudioEffectsSettings& inEffects,
                           const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                           const ConcreteRoute& inRoute, const Port* inDefaultOutputPort,
                           const SpeakerInputUsageSettings& inSpeakerInputUsage);

  // The client format of an output stream offering these formats: the highest linear PCM rate up
  // to 48 kHz, then the most channels at that rate. The list must not be empty.
  static CorvailStreamBasicDescription ChooseClientFormat(const StreamFormatList& inFormats);
  // 'srnd' and 'srdd' of the output scope, element 0 (wildcards match).
  static bool IsChannelLayoutAddress(const CorvailPropertyAddress& inAddress);
  // The layout of the direction's client streams, from the devices' own layouts.
  ChannelLayoutPtr BuildChannelLayout(const CorvailPropertyAddress& inAddress) const;

  // 'srnd' and 'srdd' exist where a device has them and are never settable; the rest is the base's.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;

 private:
  AggregateDevice_Multi(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                        const MultiRouteProcessingInfo& inRoute, const SpeakerInputUsageSettings& inSpeakerInputUsage,
                        const std::set<uint32_t>& inPortTypes, IODelegateList inIODelegates);
  static Common2CreationRecord MakeRecord(AggregateDevice_Multi* inSelf,
                                          const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                          const MultiRouteProcessingInfo& inRoute,
                                          const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                          const std::set<uint32_t>& inPortTypes);
  // Gives a new output client stream its format and, where it carries the default port, the
  // stereo pair; advances the channel counter by its channels.
  void ConfigureOutputStream(VirtualStream& ioStream, const StreamFormatList& inFormats, bool inCarriesDefaultPort,
                             uint32_t& ioChannel,
                             std::vector<uint32_t>& ioStereoPair) const;
  ChannelLayoutPtr ReadDeviceLayout(const PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress) const;
};

}  // namespace ox
