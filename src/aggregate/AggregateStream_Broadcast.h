// The one physical-side output stream of a broadcast aggregate: it stands for output stream 0 of
// every device of the route. Its current formats are the host aggregate's own output stream's; a
// physical format is set on every device's stream as the closest that stream offers; a property
// exists only where every device's stream has it.
// Threads: host request threads through the client-visible stream, and the aggregate's own format
// and rate changes, under the routing rules; never the IO thread. mListenerMutex guards the
// listener record only, and is never held while the listener runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "physical/HALPropertySynchronizer.h"
#include "physical/Stream.h"
#include "utilities/Option.h"

namespace ox {

class AggregateDevice;
class PhysicalDevice;

class AggregateStream_Broadcast final : public Stream {
 public:
  // inDevices: each with exactly one output stream ("AggregateStream_Broadcasts support only
  // PhysicalDevices with a single output stream." otherwise); none is std::logic_error
  // "inPhysicalDeviceList is empty.". The initial physical format is set before it returns.
  AggregateStream_Broadcast(const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices,
                            const AggregateDevice& inOwningAggregate);
  ~AggregateStream_Broadcast() override;

  // The host aggregate's output stream at the index, and its available formats of the selector
  // ('pfta' or 'sfma').
  static CorvailObjectID GetOutputStreamID(const AggregateDevice* inAggregate, uint32_t inIndex);
  static StreamFormatList GetOutputStreamFormats(const AggregateDevice* inAggregate, uint32_t inIndex,
                                                 uint32_t inSelector);
  // The format the stream starts in: the highest-rated entry with the most channels, unless a
  // linear PCM entry takes 44.1 kHz (a stereo one ends the search).
  static CorvailStreamBasicDescription ChooseInitialPhysicalFormat(const StreamFormatList& inFormats);

  // --- Object
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  // One listener for the two format properties.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  // --- Stream
  void Initialize() override {}
  bool IsOutput() const override { return true; }
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats) const override;
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats, CorvailPropertySelector inSelector) const override;
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const override;
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat,
                                 CorvailPropertySelector inSelector) const override;
  // Virtual formats cannot be set: std::logic_error.
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) override;
  // 'pft ' only: every device's stream, in order; '!dat' at the first refusal, the rest untouched.
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                 CorvailPropertySelector inSelector) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) override;
  // As SetCurrentFormat, then waits up to 2000 ms for the host aggregate's rate; its status.
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                              CorvailPropertySelector inSelector) override;
  PortList CopyAssociatedPorts() const override { return {}; }
  void RefreshStreamFormats() override {}

 private:
  struct Listener {
    Option<CorvailPropertyAddress> mAddress;
    CorvailObjectPropertyListenerProc mProc = nullptr;
    void* mClientData = nullptr;
  };
  CorvailStatus SetPhysicalFormat(const CorvailStreamBasicDescription& inFormat, CorvailPropertySelector inSelector,
                                  bool inWait);

  std::vector<std::shared_ptr<Stream>> mPhysicalStreams;
  StreamFormatList mPhysicalFormats;
  StreamFormatList mVirtualFormats;
  std::vector<std::shared_ptr<PhysicalDevice>> mPhysicalDeviceList;
  mutable std::mutex mListenerMutex;
  Listener mListener;  // mListenerMutex
  HALPropertySynchronizer mNominalRateSynchronizer;
  const AggregateDevice& mOwningAggregate;
  CorvailObjectID mHALOutputStreamID;
};

}  // namespace ox
