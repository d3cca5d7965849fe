// A DSP processor instance whose every operation is a GoogleMock method, for tests that check
// what is written to a processor. Test threads only.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/IDSPProcessorManagedInstance.h"

namespace oxtest {

class MockDSPProcessor : public ox::IDSPProcessorManagedInstance {
 public:
  MOCK_METHOD(int32_t, Initialize, (), (override));
  MOCK_METHOD(int32_t, Uninitialize, (), (override));
  MOCK_METHOD(int32_t, Reset, (), (override));
  MOCK_METHOD(int32_t, GetPropertyInfo, (uint32_t, uint32_t*, bool*, uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, GetProperty, (uint32_t, void*, uint32_t*, uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, SetProperty, (uint32_t, const void*, uint32_t, uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, GetParameter, (uint32_t, float*, uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, SetParameter, (uint32_t, uint32_t, uint32_t, float), (override));
  MOCK_METHOD(int32_t, GetPresetNumber, (int32_t*), (override));
  MOCK_METHOD(int32_t, SetPresetNumber, (int32_t), (override));
  MOCK_METHOD(int32_t, SetClassInfo, (QBPropertyListRef), (override));
  MOCK_METHOD(int32_t, Process, (const CorvailTimeStamp&, uint32_t, CorvailBufferList&), (noexcept, override));
  MOCK_METHOD(int32_t, ProcessMultiple,
              (const CorvailTimeStamp&, uint32_t, uint32_t, const CorvailBufferList**, uint32_t, CorvailBufferList**),
              (noexcept, override));
  MOCK_METHOD(int32_t, SetBusFormat, (uint32_t, uint32_t, const ox::VLStreamBasicDescription&), (override));
  MOCK_METHOD(const ox::BusFormat&, GetBusFormat, (uint32_t, uint32_t), (const, override));
  MOCK_METHOD(int32_t, SetMaximumFramesPerSlice, (uint32_t), (override));
  MOCK_METHOD(uint32_t, GetInstanceID, (), (const, override));
  MOCK_METHOD(ox::DSPProcessorType, GetDSPProcessorType, (), (const, override));
  MOCK_METHOD(QBStringRef, CopyName, (), (override));
  MOCK_METHOD(const MirelonComponentDescription&, GetComponentDescription, (), (const, override));
  MOCK_METHOD(int32_t, SetActive, (bool), (override));
  MOCK_METHOD(bool, IsActive, (), (override));
  MOCK_METHOD(uint32_t, GetLatencyFrames, (), (override));
  MOCK_METHOD(double, GetLatencySeconds, (), (override));
  MOCK_METHOD(bool, IsEnhancementProcessor, (), (const, override));
  MOCK_METHOD(bool, SupportsProcessMultiple, (), (const, noexcept, override));
  MOCK_METHOD(int32_t, GetBusCount, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(int32_t, SetBusCount, (uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, SetBusChannelCount, (uint32_t, uint32_t, uint32_t), (override));
  MOCK_METHOD(int32_t, HasStaticChannelCountForBus, (uint32_t, uint32_t, bool*), (override));
  MOCK_METHOD(int32_t, GetChannelCountForBus, (uint32_t, uint32_t, uint32_t*), (override));
};

// One property write as bytes.
struct PropertyWrite {
  uint32_t mID;
  std::vector<uint8_t> mBytes;
  uint32_t mScope;
  uint32_t mElement;
};

// Records every SetProperty of the mock into `writes`.
inline void RecordPropertyWrites(MockDSPProcessor& mock, std::vector<PropertyWrite>& writes) {
  ON_CALL(mock, SetProperty).WillByDefault([&writes](uint32_t id, const void* data, uint32_t size, uint32_t scope,
                                                     uint32_t element) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    writes.push_back(PropertyWrite{id, std::vector<uint8_t>(bytes, bytes + size), scope, element});
    return 0;
  });
}

}  // namespace oxtest
