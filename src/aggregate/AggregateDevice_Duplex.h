// The simple kind for a route whose input and output are two different physical devices, one
// client stream each way: one stack per device, input first. Once its streams exist the two
// are brought to one sample rate and format ID. Built, completed and negotiated by its routing
// handler on the routing thread; its cycle is the simple kind's.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "aggregate/AggregateDevice_Simple.h"
#include "physical/Stream.h"

namespace ox {

class AggregateDevice_Duplex : public AggregateDevice_Simple {
 public:
  // inArguments' topology is replaced by the two associations' devices.
  AggregateDevice_Duplex(const PhysicalDevicePortAssociation& inInput, const PhysicalDevicePortAssociation& inOutput,
                         CreationArguments inArguments, const SpeakerInputUsageSettings& inSettings = {});

  // std::logic_error for a missing device or one device for both directions.
  static AggregateTopology BuildTopology(const std::shared_ptr<PhysicalDevice>& inInputDevice,
                                         const std::shared_ptr<PhysicalDevice>& inOutputDevice);

  // Brings the input and output stream to one rate and format ID: the slave follows the
  // master, else the master the slave, else both take the best format both support. Throws
  // VLException on a missing stream or a failed read or write.
  void NegotiateFormats();

  // (low, high) of both ranges; std::logic_error when they do not meet.
  static std::pair<double, double> IntersectRanges(const CorvailValueRange& inA, const CorvailValueRange& inB);
  // The last pair, from the end of both lists, with one format ID and meeting ranges, at the top
  // of their meeting; else each list's entry of the highest maximum rate at that rate.
  static void FindCompatibleFormats(const StreamFormatList& inMasterFormats, const StreamFormatList& inSlaveFormats,
                                    CorvailStreamBasicDescription& outMasterFormat,
                                    CorvailStreamBasicDescription& outSlaveFormat);

 private:
  // 0 when the input device is the master, 1 for the output device.
  uint32_t GetMasterIndex() const;
  PhysicalDevice* GetDeviceForDirection(uint32_t inDirection) const;
  double GetDeviceNominalSampleRate(uint32_t inDirection) const;
};

}  // namespace ox
