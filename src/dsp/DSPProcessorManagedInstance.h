// The managed processor instance: a unit wrapper with its instance ID, enhancement mark,
// initialised mark, slice size and per-bus format caches. Made only by DSPProcessorManager.
// Threads and locks: see IDSPProcessorManagedInstance (no lock; the IO thread reads the caches
// and processes, chains configure under their own mutex).
#pragma once

#include <vector>

#include "dsp/IDSPProcessorManagedInstance.h"
#include "dsp/VLMirelon.h"
#include "utilities/IOCycleMark.h"

namespace ox {

class DSPProcessorManagedInstance final : public IDSPProcessorManagedInstance {
 public:
  DSPProcessorManagedInstance(uint32_t instanceID, const VLMirelon& unit, bool enhancement, bool processMultiple);
  ~DSPProcessorManagedInstance() override;
  DSPProcessorManagedInstance(const DSPProcessorManagedInstance&) = delete;
  DSPProcessorManagedInstance& operator=(const DSPProcessorManagedInstance&) = delete;

  int32_t Initialize() override;
  int32_t Uninitialize() override;
  int32_t Reset() override;
  int32_t GetPropertyInfo(uint32_t propertyID, uint32_t* outSize, bool* outWritable, uint32_t scope,
                          uint32_t element) override;
  int32_t GetProperty(uint32_t propertyID, void* outData, uint32_t* ioSize, uint32_t scope, uint32_t element) override;
  int32_t SetProperty(uint32_t propertyID, const void* data, uint32_t size, uint32_t scope, uint32_t element) override;
  int32_t GetParameter(uint32_t parameterID, float* outValue, uint32_t scope, uint32_t element) override;
  int32_t SetParameter(uint32_t parameterID, uint32_t scope, uint32_t element, float value) override;
  int32_t GetPresetNumber(int32_t* outNumber) override;
  int32_t SetPresetNumber(int32_t number) override;
  int32_t SetClassInfo(QBPropertyListRef classInfo) override;
  int32_t Process(const CorvailTimeStamp& timeStamp, uint32_t frames, CorvailBufferList& ioData) noexcept override;
  int32_t ProcessMultiple(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                          const CorvailBufferList** inputs, uint32_t outputCount,
                          CorvailBufferList** outputs) noexcept override;
  int32_t SetBusFormat(uint32_t scope, uint32_t element, const VLStreamBasicDescription& format) override;
  const BusFormat& GetBusFormat(uint32_t scope, uint32_t element) const override;
  int32_t SetMaximumFramesPerSlice(uint32_t frames) override;
  uint32_t GetInstanceID() const override { return mInstanceID; }
  DSPProcessorType GetDSPProcessorType() const override;
  QBStringRef CopyName() override;
  const MirelonComponentDescription& GetComponentDescription() const override;
  int32_t SetActive(bool active) override;
  bool IsActive() override;
  uint32_t GetLatencyFrames() override;
  double GetLatencySeconds() override;
  bool IsEnhancementProcessor() const override { return mEnhancement; }
  OX_IO_CYCLE_CODE bool SupportsProcessMultiple() const noexcept override { return mSupportsProcessMultiple; }
  int32_t GetBusCount(uint32_t scope, uint32_t* outCount) override;
  int32_t SetBusCount(uint32_t scope, uint32_t count) override;
  int32_t SetBusChannelCount(uint32_t scope, uint32_t element, uint32_t channels) override;
  int32_t HasStaticChannelCountForBus(uint32_t scope, uint32_t element, bool* outFixed) override;
  int32_t GetChannelCountForBus(uint32_t scope, uint32_t element, uint32_t* outCount) override;

  // Reloads one scope's cache from the unit.
  void UpdateBusFormats(uint32_t scope);

 private:
  std::vector<BusFormat>& Cache(uint32_t scope);
  const std::vector<BusFormat>& Cache(uint32_t scope) const;
  int32_t ReadElementCount(uint32_t scope, uint32_t& outCount);
  // The three static-channel operations share their frame.
  int32_t StaticChannelQuery(uint32_t scope, uint32_t element, const char* failureLine, const BusFormat*& outEntry);
  std::string TypeText() const;

  // What each cycle reads, beside the vtable pointer: a chain's stages are cold after a sleep.
  const MirelonUnit mRenderUnit;  // mUnit's instance, fixed for the wrapper's life
  const bool mSupportsProcessMultiple;
  uint32_t mInstanceID;
  VLMirelon mUnit;
  std::vector<BusFormat> mInputFormats;
  std::vector<BusFormat> mOutputFormats;
  uint32_t mMaximumFramesPerSlice = 4096;
  bool mEnhancement;
  bool mInitialized = false;
};

}  // namespace ox
