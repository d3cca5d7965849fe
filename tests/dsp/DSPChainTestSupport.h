// Pieces of the DSP chain tests: chains made as the factory makes them, processors made
// through the manager, and stereo float buffer lists to process.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DSPTestSupport.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"

namespace oxtest {

inline std::shared_ptr<ox::DSPChain> MakeChain(const std::string& name = "test chain") {
  return ox::MakeSharedDSPChain(new ox::DSPChain(name));
}

inline std::shared_ptr<ox::IDSPProcessorManagedInstance> MakeVolume(float gain) {
  auto processor = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  processor->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, mirelon::GainToDecibels(gain));
  return processor;
}

inline bool IsAlive(uint32_t instanceID) {
  ox::DSPProcessorType type = 0;
  try {
    return ox::DSPProcessorManager::Instance().GetDSPProcessorInstanceType(instanceID, type) == 0;
  } catch (const std::runtime_error&) {
    return false;  // "Unable to find instance."
  }
}

inline std::vector<uint32_t> InstanceIDs(ox::DSPChain& chain) {
  std::vector<uint32_t> ids;
  uint32_t id = 0;
  for (uint32_t index = 0; chain.GetDSPProcessorInstanceIDAtChainIndex(index, id) == 0; ++index) ids.push_back(id);
  return ids;
}

// A non-interleaved stereo float list of `frames` frames, every sample `value`.
struct StereoList {
  explicit StereoList(uint32_t frames, float value = 0.0f)
      : storage(CorvailBufferListSize(2) / sizeof(uint64_t) + 1), left(frames, value), right(frames, value) {
    get()->mNumberBuffers = 2;
    get()->mBuffers[0] = {1, frames * 4, left.data()};
    get()->mBuffers[1] = {1, frames * 4, right.data()};
  }
  CorvailBufferList* get() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  void Fill(float value) {
    std::fill(left.begin(), left.end(), value);
    std::fill(right.begin(), right.end(), value);
  }
  std::vector<uint64_t> storage;
  std::vector<float> left;
  std::vector<float> right;
};

// Formats a chain of stereo processors at 44100 Hz, as a stream does.
inline int32_t SetStereoFormat(ox::DSPChain& chain) {
  const ox::VLStreamBasicDescription stereo = mirelon::FloatFormat(44100.0, 2);
  return chain.SetChainFormat(stereo, {stereo}, stereo, 0.0);
}

inline int32_t Process(ox::DSPChain& chain, StereoList& input, StereoList& output, uint32_t frames) {
  const CorvailBufferList* inputs[] = {input.get()};
  CorvailBufferList* outputs[] = {output.get()};
  return chain.ProcessDSPChain(CorvailTimeStamp{}, frames, 1, inputs, 1, outputs);
}

}  // namespace oxtest
