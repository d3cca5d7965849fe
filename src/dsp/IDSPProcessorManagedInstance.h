// One processing unit in use as a processor of a DSP chain.
// Chains call the configuration operations under their chain mutex; the IO thread calls only
// Process, ProcessMultiple, GetBusFormat and SupportsProcessMultiple, which take no lock,
// allocate nothing and log nothing. The instance has no lock of its own.
#pragma once

#include <cstdint>

#include "fennick/QBBase.h"
#include "mirelon/Mirelon.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

// The four-character sub-type of a processing unit's component.
using DSPProcessorType = uint32_t;

// One bus of a format cache.
struct BusFormat {
  VLStreamBasicDescription mFormat;
  bool mChannelCountFixed = false;  // set only by SetBusChannelCount
};

class IDSPProcessorManagedInstance {
 public:
  virtual ~IDSPProcessorManagedInstance() = default;

  virtual int32_t Initialize() = 0;
  virtual int32_t Uninitialize() = 0;
  virtual int32_t Reset() = 0;
  virtual int32_t GetPropertyInfo(uint32_t propertyID, uint32_t* outSize, bool* outWritable, uint32_t scope,
                                  uint32_t element) = 0;
  virtual int32_t GetProperty(uint32_t propertyID, void* outData, uint32_t* ioSize, uint32_t scope,
                              uint32_t element) = 0;
  virtual int32_t SetProperty(uint32_t propertyID, const void* data, uint32_t size, uint32_t scope,
                              uint32_t element) = 0;
  virtual int32_t GetParameter(uint32_t parameterID, float* outValue, uint32_t scope, uint32_t element) = 0;
  virtual int32_t SetParameter(uint32_t parameterID, uint32_t scope, uint32_t element, float value) = 0;
  virtual int32_t GetPresetNumber(int32_t* outNumber) = 0;
  virtual int32_t SetPresetNumber(int32_t number) = 0;
  virtual int32_t SetClassInfo(QBPropertyListRef classInfo) = 0;
  // Realtime.
  virtual int32_t Process(const CorvailTimeStamp& timeStamp, uint32_t frames, CorvailBufferList& ioData) noexcept = 0;
  // Realtime.
  virtual int32_t ProcessMultiple(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                                  const CorvailBufferList** inputs, uint32_t outputCount,
                                  CorvailBufferList** outputs) noexcept = 0;
  virtual int32_t SetBusFormat(uint32_t scope, uint32_t element, const VLStreamBasicDescription& format) = 0;
  // Realtime (a cache read).
  virtual const BusFormat& GetBusFormat(uint32_t scope, uint32_t element) const = 0;
  virtual int32_t SetMaximumFramesPerSlice(uint32_t frames) = 0;
  virtual uint32_t GetInstanceID() const = 0;
  virtual DSPProcessorType GetDSPProcessorType() const = 0;
  // The unit's name, retained for the caller.
  virtual QBStringRef CopyName() = 0;
  virtual const MirelonComponentDescription& GetComponentDescription() const = 0;
  virtual int32_t SetActive(bool active) = 0;
  virtual bool IsActive() = 0;
  virtual uint32_t GetLatencyFrames() = 0;
  virtual double GetLatencySeconds() = 0;
  virtual bool IsEnhancementProcessor() const = 0;
  // Realtime.
  virtual bool SupportsProcessMultiple() const noexcept = 0;
  virtual int32_t GetBusCount(uint32_t scope, uint32_t* outCount) = 0;
  virtual int32_t SetBusCount(uint32_t scope, uint32_t count) = 0;
  virtual int32_t SetBusChannelCount(uint32_t scope, uint32_t element, uint32_t channels) = 0;
  virtual int32_t HasStaticChannelCountForBus(uint32_t scope, uint32_t element, bool* outFixed) = 0;
  virtual int32_t GetChannelCountForBus(uint32_t scope, uint32_t element, uint32_t* outCount) = 0;
};

}  // namespace ox
