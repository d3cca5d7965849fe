// A built-in microphone record for tests: sub-port descriptions kept alive with the transducer
// record that points at them. Test threads only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/settings/DeviceSettingsFactory.h"

namespace oxtest {

class TestMicrophoneRecord {
 public:
  TestMicrophoneRecord() : mRecord({}) {}

  // Appends to the ordinary or the voice-processing chat list; the first of each is its default.
  void Add(bool inVPChat, uint32_t inID, int32_t inScope, std::vector<ox::PolarPatternConfig> inConfigs) {
    mDescriptions.push_back(std::make_unique<ox::SubPortDescription>(inID, inID, inScope, 1, 1, std::move(inConfigs)));
    const ox::SubPortDescription* description = mDescriptions.back().get();
    auto& list = inVPChat ? mRecord.mBuiltInMicVPChatSubPorts : mRecord.mBuiltInMicSubPorts;
    auto& fallback = inVPChat ? mRecord.mBuiltInMicVPChatDefaultSubPort : mRecord.mBuiltInMicDefaultSubPort;
    list.push_back(description);
    if (fallback == nullptr) fallback = description;
  }
  const ox::TransducerDatabase& Get() const { return mRecord; }

 private:
  std::vector<std::unique_ptr<ox::SubPortDescription>> mDescriptions;
  ox::TransducerDatabase mRecord;
};

}  // namespace oxtest
