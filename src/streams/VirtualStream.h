// The stream of a route's aggregate device between one stream its IO procedure really sees (the
// underlying stream) and the formats clients are offered: two index-aligned lists of physical and
// client formats, the DSP chain that converts between the current pair, the format and latency
// properties, and listeners relayed to the underlying stream.
// Threads: built on the aggregate's builder thread; its properties run under the virtual device's
// state mutex; relayed notices arrive on the underlying stream's listener threads. It has no lock
// for its lists; the relay has its own. Nothing here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/DSPChain.h"
#include "physical/Stream.h"
#include "ports/Port.h"
#include "routing/model/DeviceModeSettings.h"
#include "streams/VirtualStreamOwner.h"
#include "utilities/Option.h"

namespace ox {

class DSPChainConfig;
class PhysicalDevice;

class VirtualStream : public Stream {
 public:
  // The chain may be null: the stream then makes a default chain named after its ports. The
  // direction is the underlying stream's (input when it is already gone).
  VirtualStream(std::weak_ptr<Stream> inUnderlyingStream, VirtualStreamOwner& inOwner, PhysicalDevice* inPhysicalDevice,
                PortList inPorts, std::shared_ptr<DSPChain>&& inDSPChain, const DSPChainConfig* inChainContext,
                const VirtualStreamFormatSettings& inSettings);
  // Drops every registration this stream made on a live underlying stream; lets no exception out.
  ~VirtualStream() override;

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
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  // --- Stream
  // Builds the format lists (a failure throws VLException with its status) and initialises the chain.
  void Initialize() override;
  bool IsOutput() const override { return mIsOutput; }
  CorvailStatus GetAvailableFormats(StreamFormatList& outList) const override;
  CorvailStatus GetAvailableFormats(StreamFormatList& outList, uint32_t inSelector) const override;
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const override;
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat, uint32_t inSelector) const override;
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat, uint32_t inSelector) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat, uint32_t inSelector) override;
  PortList CopyAssociatedPorts() const override { return mPorts; }
  // Rebuilds the lists; every failure, thrown or returned, is logged and kept in.
  void RefreshStreamFormats() override;

  // The underlying stream's 'sfmt' format with the owner's rate.
  CorvailStatus GetCurrentHALIOProcFormat(CorvailStreamBasicDescription& outFormat) const;
  // The latency of the device behind the stream (else the owner's 'hwlt'), in frames.
  uint32_t GetPhysicalDeviceLatency() const;
  // The stream the aggregate's IO procedure sees; null once it has gone.
  std::shared_ptr<Stream> CopyUnderlyingStream() const { return mUnderlyingStream.lock(); }
  void SetTrustworthy(bool inTrustworthy);
  bool IsTrustworthy() const { return mTrustworthy; }
  void CheckTrustworthiness(bool inExpected) const;
  // Removes from the underlying stream every registration this stream made there.
  void UnregisterAllPropertyListeners();

  bool GetStreamFormatPreference() const { return mStreamFormatPreference; }
  const Option<uint32_t>& GetFixedBlockSize() const { return mFixedBlockSize; }
  const std::shared_ptr<DSPChain>& GetDSPChain() const { return mDSPChain; }
  // The forced channel layout of the stream's settings, or null.
  const CorvailChannelLayout* GetChannelLayout() const { return mForcedChannelLayout; }
  // Moves the physical-side stream to the closest listed physical format when its current one
  // is not listed; the status of the read or the move.
  CorvailStatus ReconcilePhysicalFormat() {
    CorvailStreamBasicDescription physical{};
    return EnsureValidPhysicalFormat(physical);
  }
  const StreamFormatList& GetPhysicalStreamFormats() const { return mPhysicalStreamFormats; }
  const StreamFormatList& GetClientStreamFormats() const { return mClientStreamFormats; }

  // The format the host's IO procedure delivers for a physical format: mixable LPCM becomes
  // packed float with the same rate and channels; anything else stays.
  static CorvailStreamBasicDescription HALIOProcFormatFor(const CorvailStreamBasicDescription& inPhysical);
  // The bitstream family ('mtb+', 'mtc+'): the format ID with bit 0x100 cleared is 'mtb+'.
  static bool IsBitstreamFormat(uint32_t inFormatID);
  // "{ " + the ranged formats' texts joined by ", " + " }".
  static std::string FormatListText(const StreamFormatList& inList);

 private:
  static CorvailStatus RelayedPropertyChanged(Object* inObject, uint32_t inNumberAddresses,
                                              const CorvailPropertyAddress* inAddresses, void* inClientData);
  void DeliverRelayedChanges(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);

  // --- format lists
  CorvailStatus InitializeStreamFormats();
  CorvailStatus EnsureValidPhysicalFormat(CorvailStreamBasicDescription& outPhysical);
  CorvailStreamRangedDescription ClientFormatFor(const CorvailStreamRangedDescription& inPhysical,
                                                 const StreamFormatList& inCulled) const;

  // --- translation
  bool FindCorrespondingFormat(const StreamFormatList& inFrom, const CorvailStreamBasicDescription& inFormat,
                               const StreamFormatList& inTo, CorvailStreamBasicDescription& outFormat) const;
  CorvailStatus TranslatePhysicalToClientFormat(const CorvailStreamBasicDescription& inPhysical,
                                                CorvailStreamBasicDescription& outClient) const;
  CorvailStatus TranslateClientToPhysicalFormat(const CorvailStreamBasicDescription& inClient, bool inWait);
  CorvailStatus ConfigureDSPChainFormats(const CorvailStreamBasicDescription& inHALIOProcFormat,
                                         const CorvailStreamBasicDescription& inClient);
  void ReportVirtualSampleRate(CorvailStreamBasicDescription& ioFormat) const;
  void LogCachedFormats(int32_t inLevel) const;
  uint32_t GetAdjustedLatency() const;

  std::shared_ptr<Stream> LockUnderlyingStream() const;

  std::weak_ptr<Stream> mUnderlyingStream;
  VirtualStreamOwner& mOwner;
  PhysicalDevice* mPhysicalDevice;
  PortList mPorts;
  std::shared_ptr<DSPChain> mDSPChain;
  uint32_t mPreferredVirtualChannels;
  uint32_t mForcedVirtualChannels;
  const CorvailChannelLayout* mForcedChannelLayout;
  StreamFormatList mPhysicalStreamFormats;
  StreamFormatList mClientStreamFormats;
  VudirOdadozPropertyListenerRelay mRelay;
  // The addresses this stream registered on the underlying stream, one entry per registration.
  std::mutex mRegistrationsMutex;
  std::vector<CorvailPropertyAddress> mUnderlyingRegistrations;
  // Written by route changes under the routing mutex, read by listener threads and IO starts.
  std::atomic<bool> mTrustworthy{false};
  bool mStreamFormatPreference = false;  // 'sfmc'
  Option<uint32_t> mStreamCullingPolicy;
  Option<uint32_t> mSampleRateCullingPolicy;
  mutable std::mutex mDescriptionMutex;
  mutable std::string mDescription;
  const DSPChainConfig* mChainContext;
  Option<uint32_t> mFixedBlockSize;
  bool mIsOutput;
};

}  // namespace ox
