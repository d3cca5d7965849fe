// The wrapper of one host audio stream: its direction, read once at construction, the property
// protocol forwarded to the host (the four format properties through the format operations, so
// clients see one current format and one list, the virtual ones), and synchronous format changes.
// No lock and no mutable state after construction: any thread but IO threads. The synchronous
// setters block up to 2000 ms with the Global Routing Mutex released.
#pragma once

#include <memory>

#include "physical/HALPropertySynchronizer.h"
#include "physical/Stream.h"

namespace ox {

class Stream_HAL_Common : public Stream {
 public:
  explicit Stream_HAL_Common(CorvailObjectID inStreamID);
  ~Stream_HAL_Common() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  void Initialize() override;
  bool IsOutput() const override { return mIsOutput; }
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats) const override;
  // 'sfma' or 'pfta'.
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats, CorvailPropertySelector inSelector) const override;
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const override;
  // 'sfmt' or 'pft ' for these three.
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat,
                                 CorvailPropertySelector inSelector) const override;
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                 CorvailPropertySelector inSelector) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                              CorvailPropertySelector inSelector) override;
  PortList CopyAssociatedPorts() const override { return {}; }
  void RefreshStreamFormats() override {}

  CorvailObjectID GetStreamID() const { return mStreamID; }

 private:
  CorvailObjectID mStreamID;
  bool mIsOutput = true;
  std::unique_ptr<HALPropertySynchronizer> mVirtualFormatSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mPhysicalFormatSynchronizer;
};

}  // namespace ox
