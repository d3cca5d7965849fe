// What a volume command drives: the processors of the chain it was mapped on, by their instance
// IDs, and the chain's dosimetry. A DSP chain implements it; commands hold it weakly, so that a
// command whose chain is gone does nothing. Control threads only, as the commands.
#pragma once

#include <cstdint>

namespace ox {

class VolumeGainSink {
 public:
  virtual ~VolumeGainSink() = default;

  // As the processor manager answers for the instance; the setter returns 0 or the processor's status.
  virtual int32_t SetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float inValue) = 0;
  virtual void GetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float& ioValue) = 0;
  virtual void SetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, const void* inData,
                                    uint32_t inSize) = 0;
  virtual void GetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, void* outData,
                                    uint32_t& ioSize) = 0;
  virtual uint32_t GetProcessorType(uint32_t inInstanceID) = 0;
  virtual void SetProcessorActive(uint32_t inInstanceID, bool inActive) = 0;
  // A property of the chain's first processor of the type.
  virtual bool HasDSPProperty(uint32_t type, uint32_t propertyID, uint32_t scope) = 0;
  virtual int32_t SetDSPProperty(uint32_t type, uint32_t propertyID, const void* data, uint32_t size,
                                 uint32_t scope) = 0;
  // Resends the headphone facts to the dosimetry session after a volume control was reconfigured.
  virtual void ReconfigureDosimetryVolume() = 0;

 protected:
  VolumeGainSink() = default;
  VolumeGainSink(const VolumeGainSink&) = default;
  VolumeGainSink& operator=(const VolumeGainSink&) = default;
};

}  // namespace ox
