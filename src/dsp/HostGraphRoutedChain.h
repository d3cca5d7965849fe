// The chain kinds whose speaker protection runs in the host's graph on the speaker device: the
// kind routes each parameter and property request to the host's graph, to the chain it extends
// (with the type and code the kind gives) or nowhere, and this class carries the request there.
// Threads as for DSPChain; nothing here runs on the IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPHALInterface.h"

namespace ox {

// Where one request goes.
struct HostGraphRoute {
  enum Target { kRefused, kChain, kHost };
  Target mTarget;
  DSPProcessorType mType;  // kChain: the type the chain is asked with
  uint32_t mCode;          // kChain and kHost: the parameter or property code
};

template <class Chain>
class HostGraphRoutedChain : public Chain {
 public:
  using Chain::Chain;

  bool HasDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope) override {
    const HostGraphRoute route = RouteParameter(inType, inParameterID);
    if (route.mTarget == HostGraphRoute::kRefused) return false;
    if (route.mTarget == HostGraphRoute::kChain) return Chain::HasDSPParameter(route.mType, route.mCode, inScope);
    float scratch = 0.0f;
    return HostInterface().GetParameter(route.mCode, scratch) == 0;
  }
  int32_t GetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, float& outValue, uint32_t inScope) override {
    const HostGraphRoute route = RouteParameter(inType, inParameterID);
    if (route.mTarget == HostGraphRoute::kRefused) return kStatusNoProcessor;
    if (route.mTarget == HostGraphRoute::kChain) {
      return Chain::GetDSPParameter(route.mType, route.mCode, outValue, inScope);
    }
    return HostInterface().GetParameter(route.mCode, outValue);
  }
  int32_t SetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope, float inValue) override {
    const HostGraphRoute route = RouteParameter(inType, inParameterID);
    if (route.mTarget == HostGraphRoute::kRefused) return kStatusNoProcessor;
    if (route.mTarget == HostGraphRoute::kChain) {
      return Chain::SetDSPParameter(route.mType, route.mCode, inScope, inValue);
    }
    return HostInterface().SetParameter(route.mCode, inValue);
  }
  // The host's graph has a property when it answers a size for it that is not 0.
  bool HasDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, uint32_t inScope) override {
    const HostGraphRoute route = RouteProperty(inType, inPropertyID);
    if (route.mTarget == HostGraphRoute::kRefused) return false;
    if (route.mTarget == HostGraphRoute::kChain) return Chain::HasDSPProperty(route.mType, route.mCode, inScope);
    uint32_t size = 0;
    bool writable = false;
    return HostInterface().GetPropertyInfo(route.mCode, size, writable) && size != 0;
  }
  bool GetDSPPropertyInfo(DSPProcessorType inType, uint32_t inPropertyID, uint32_t& outSize, bool& outWritable,
                          uint32_t inScope) override {
    const HostGraphRoute route = RouteProperty(inType, inPropertyID);
    if (route.mTarget == HostGraphRoute::kRefused) return false;
    if (route.mTarget == HostGraphRoute::kChain) {
      return Chain::GetDSPPropertyInfo(route.mType, route.mCode, outSize, outWritable, inScope);
    }
    return HostInterface().GetPropertyInfo(route.mCode, outSize, outWritable);
  }
  int32_t GetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, void* outData, uint32_t& ioSize,
                         uint32_t inScope, uint32_t inElement) override {
    const HostGraphRoute route = RouteProperty(inType, inPropertyID);
    if (route.mTarget == HostGraphRoute::kRefused) return kStatusNoProcessor;
    if (route.mTarget == HostGraphRoute::kChain) {
      return Chain::GetDSPProperty(route.mType, route.mCode, outData, ioSize, inScope, inElement);
    }
    return HostInterface().GetPropertyData(route.mCode, &ioSize, outData);
  }
  int32_t SetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, const void* inData, uint32_t inSize,
                         uint32_t inScope) override {
    const HostGraphRoute route = RouteProperty(inType, inPropertyID);
    if (route.mTarget == HostGraphRoute::kRefused) return kStatusNoProcessor;
    if (route.mTarget == HostGraphRoute::kChain) {
      return Chain::SetDSPProperty(route.mType, route.mCode, inData, inSize, inScope);
    }
    return HostInterface().SetPropertyData(route.mCode, inSize, inData);
  }
  // 'spp3' is always there: it lives in the host.
  bool ContainsDSPProcessorType(DSPProcessorType inType) override {
    return inType == corvail::FourCC("spp3") || Chain::ContainsDSPProcessorType(inType);
  }

  const std::shared_ptr<DSPHALInterface>& GetHALInterface() const { return mHALInterface; }

 protected:
  // What a refused Get or Set answers: no processor takes the request.
  static constexpr int32_t kStatusNoProcessor = -50;

  virtual HostGraphRoute RouteParameter(DSPProcessorType inType, uint32_t inParameterID) = 0;
  virtual HostGraphRoute RouteProperty(DSPProcessorType inType, uint32_t inPropertyID) = 0;
  // The host's graph of a request routed there.
  virtual DSPHALInterface& HostInterface() = 0;

  std::shared_ptr<DSPHALInterface> mHALInterface;
};

}  // namespace ox
