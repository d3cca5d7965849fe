// The client-stream-cache aggregate: construction, client streams and their caches, lookups,
// the invariants and the client buffer layout.
#include "aggregate/AggregateDevice_Common2.h"
#include "aggregate/AggregateDevice_Common2/Messages.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Moves the host claim and the delegates into the base record and copies the rest. The constructor
// can therefore still read the IDs, flags and diagnostics context from inRecord afterwards, but
// not the claim.
AggregateDeviceCreationRecord MakeBaseRecord(Common2CreationRecord& inRecord,
                                             AggregateDevice::IODelegateList inIODelegates) {
  AggregateDeviceCreationRecord record;
  record.mDeviceID = inRecord.mHALAggregateDeviceID;
  record.mHALIOProcID = inRecord.mHALIOProcID;
  record.mTopology = inRecord.mTopology;
  record.mIODelegates = std::move(inIODelegates);
  record.mRouteRecord = MakeRouteRecord(inRecord.mDiagnosticsContext);
  record.mExplicitMasterDevice = inRecord.mMasterDevice;
  record.mRoutePortTypes = inRecord.mPortTypes;
  record.mClockUIDs = {inRecord.mClockDeviceUID, inRecord.mPirvaneClockUID};
  record.mHostClaim = std::move(inRecord.mHostClaim);
  return record;
}

// Frees the host's stream-usage record when it goes.
struct StreamUsageHolder {
  // Takes ownership of a block that is released with free. Copying is deleted because two holders
  // would free the same block twice. InitializeClientStreams can throw while its holders are live,
  // and the destructor covers those exits too.
  explicit StreamUsageHolder(OXStreamUsage inUsage) : mUsage(inUsage) {}
  ~StreamUsageHolder() { std::free(mUsage.mStreamUsage); }
  StreamUsageHolder(const StreamUsageHolder&) = delete;
  StreamUsageHolder& operator=(const StreamUsageHolder&) = delete;
  OXStreamUsage mUsage;
};

std::string DeviceListText(const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices) {
  std::string text = "{ ";
  for (const std::shared_ptr<PhysicalDevice>& device : inDevices) text += device->GetDescription() + " ";
  return text + "}";
}

}  // namespace

// Creates the host device, then its IOProc, and writes both IDs into the record. The claim is
// stored between the two steps, so the record already holds it for the new device if creating the
// IOProc throws. It learns the IOProc ID last, once there is one.
void CreateHostAggregate(Common2CreationRecord& ioRecord, uint32_t inDeviceType, AggregateStreamCounts inCounts,
                         const AggregateDescriptionOptions& inOptions, void* inClientData) {
  ioRecord.mHALAggregateDeviceID =
      AggregateDeviceUtilities::CreateHALAggregateDevice(ioRecord.mTopology, inDeviceType, inCounts, inOptions);
  ioRecord.mHostClaim = HALAggregateClaim(ioRecord.mHALAggregateDeviceID, nullptr);
  ioRecord.mHALIOProcID = AggregateDeviceUtilities::CreateHALIOProcID(ioRecord.mHALAggregateDeviceID,
                                                                      &AggregateDevice_Common2::HALIOProc, inClientData);
  ioRecord.mHostClaim.SetIOProcID(ioRecord.mHALIOProcID);
}

// Chooses the drift settings for a mode. Quality starts at 64 and is replaced when the settings
// yield a value; the algorithm keeps the option type's own default unless one is found. Null
// settings are allowed and give a quality of 64.
AggregateDescriptionOptions MakeDriftOptions(const DeviceModeSettingsMap* inSettings, uint32_t inMode) {
  constexpr uint32_t kFallbackDriftQuality = 64;
  AggregateDescriptionOptions options;
  options.mDriftQuality = kFallbackDriftQuality;
  if (inSettings == nullptr) return options;
  const Option<uint32_t> algorithm = FindDeviceSettingForModeOrDefault(*inSettings, inMode);
  const Option<uint32_t> quality = FindDeviceSetting2ForModeOrDefault(*inSettings, inMode);
  if (algorithm.HasValue()) options.mDriftAlgorithm = algorithm.Value();
  if (quality.HasValue()) options.mDriftQuality = quality.Value();
  return options;
}

AggregateRouteRecord MakeRouteRecord(const DiagnosticsContext& inContext) {
  AggregateRouteRecord record;
  record.mDeviceIdentity = inContext.mDeviceIdentity;
  record.mCategory = inContext.mCategoryMode.mCategory;
  record.mMode = inContext.mCategoryMode.mMode;
  return record;
}

// The base is built first and takes the host claim out of inRecord; the members after it read
// fields that were copied, not moved. Client streams do not exist yet when this returns:
// InitializeClientStreams adds them and sets mClientStreamsInitialized.
AggregateDevice_Common2::AggregateDevice_Common2(Common2CreationRecord inRecord, IODelegateList inIODelegates)
    : AggregateDevice_CommonBase(MakeBaseRecord(inRecord, std::move(inIODelegates))),
      mUseSpeakerTelemetryFormat(inRecord.mUseSpeakerTelemetryFormat),
      mMatchDevicesToRequestedRate(inRecord.mMatchDevicesToRequestedRate),
      mNembraDucking(IsNembraDuckingForSpeakerEnabled()),
      mDiagnosticsContext(inRecord.mDiagnosticsContext),
      mChainResetMessage(std::make_unique<ChainResetMessage>(*this)) {
  // Checked after the base has been built from the same record. MakeBaseRecord copies both IDs, so
  // they still hold their values here.
  OX_PRECONDITION(kLogArea_AggregateDevice,
                  inRecord.mHALAggregateDeviceID != kCorvailObjectUnknown && inRecord.mHALIOProcID != nullptr);
}

// Retires the chain reset message before the monitors are freed. The standby monitor is taken out
// of its atomic by exchange, so the pointer is gone from the member before it is deleted; a null
// one is harmless to delete.
AggregateDevice_Common2::~AggregateDevice_Common2() {
  RetireChainResetMessage();
  FreeRetiredIOMonitor();
  delete mStandbyIOMonitor.exchange(nullptr);
}

// Lists the devices behind the enabled streams of one direction, in order of first appearance.
// Infos on devices A, A and B give A, B, and a device whose streams are all disabled is left out.
// The devices must already be owned by a shared_ptr, since shared_from_this depends on it.
std::vector<std::shared_ptr<PhysicalDevice>> AggregateDevice_Common2::CollectPhysicalDevices(
    const StreamCreationRecord& inRecord, bool inIsOutput) {
  std::vector<std::shared_ptr<PhysicalDevice>> devices;
  for (const UnderlyingStreamInfo& info : inIsOutput ? inRecord.mOutputInfos : inRecord.mInputInfos) {
    if (info.mClientStreamIndex == kDisabledStreamIndex) continue;
    std::shared_ptr<PhysicalDevice> device = info.mPhysicalDevice->shared_from_this();
    if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(std::move(device));
  }
  return devices;
}

// Turns the creation record into the live stream state. The order matters: devices, then client
// caches, then underlying caches, then stream ownership, then the host's stream usage, and the
// buffer layout last. The record's stream pointers are moved out, so the caller cannot use them
// afterwards. Mismatched output indexes or counts throw, while a count that differs from the
// underlying cache is just logged.
void AggregateDevice_Common2::InitializeClientStreams(StreamCreationRecord& ioRecord) {
  const std::vector<std::shared_ptr<PhysicalDevice>> inputs = CollectPhysicalDevices(ioRecord, false);
  const std::vector<std::shared_ptr<PhysicalDevice>> outputs = CollectPhysicalDevices(ioRecord, true);
  std::vector<std::shared_ptr<PhysicalDevice>> all = inputs;
  // A device that serves both directions, such as a headset, is listed once: inputs A, B and
  // outputs B, C give A, B, C.
  for (const std::shared_ptr<PhysicalDevice>& device : outputs) {
    if (std::find(all.begin(), all.end(), device) == all.end()) all.push_back(device);
  }
  ReplacePhysicalDevices(PhysicalDeviceList(all.begin(), all.end()));
  mInputPhysicalDevices = inputs;
  mOutputPhysicalDevices = outputs;
  mCustomPreferredStereoOutputChannels = ioRecord.mCustomPreferredStereoOutputChannels;

  const double rate = GetNominalSampleRate();
  mInputClientCache = BuildClientStreamCache(ioRecord.mInputStreams, all, rate, mUseSpeakerTelemetryFormat);
  mOutputClientCache = BuildClientStreamCache(ioRecord.mOutputStreams, all, rate, mUseSpeakerTelemetryFormat);
  // The underlying caches are built against the client caches, so those have to be complete first.
  mInputUnderlyingCache = BuildUnderlyingStreamCache(false, ioRecord.mInputInfos, mInputClientCache);
  mOutputUnderlyingCache = BuildUnderlyingStreamCache(true, ioRecord.mOutputInfos, mOutputClientCache);

  // Each stream once, however many places name it.
  std::vector<std::shared_ptr<VirtualStream>> kept;
  // Moves the pointer out of the record whether or not the stream is kept; nulls and repeats are
  // dropped. It has to run after the four caches are built, because they are made from the same
  // record fields.
  const auto keep = [&kept](std::shared_ptr<VirtualStream>& ioStream) {
    std::shared_ptr<VirtualStream> stream = std::move(ioStream);
    if (stream != nullptr && std::find(kept.begin(), kept.end(), stream) == kept.end()) kept.push_back(std::move(stream));
  };
  for (auto* streams : {&ioRecord.mInputStreams, &ioRecord.mOutputStreams}) {
    for (std::shared_ptr<VirtualStream>& stream : *streams) keep(stream);
  }
  for (auto* infos : {&ioRecord.mInputInfos, &ioRecord.mOutputInfos}) {
    for (UnderlyingStreamInfo& info : *infos) keep(info.mStream);
  }
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Added %lu streams to the delete list.",
                  static_cast<unsigned long>(kept.size()));
  mInputStreams.clear();
  mOutputStreams.clear();
  // Sorted by the stream's own direction, not by the record list that named it. These lists hold
  // the shared pointers that GetStreamAtIndex relies on.
  for (std::shared_ptr<VirtualStream>& stream : kept) {
    (stream->IsOutput() ? mOutputStreams : mInputStreams).push_back(std::move(stream));
  }
  mDescriptionForLogs = GetDescription();

  StreamUsageHolder input(GetIOProcStreamUsage(false, mDeviceID, mHALIOProcID));
  StreamUsageHolder output(GetIOProcStreamUsage(true, mDeviceID, mHALIOProcID));
  const uint32_t outputCount = output.mUsage.mStreamUsage->mNumberStreams;
  // The infos describe the host's output streams one for one, so a different count would make the
  // positions below refer to the wrong streams.
  OX_THROW_IF(kLogArea_AggregateDevice, outputCount != ioRecord.mOutputInfos.size(), std::logic_error,
              "The number of output streams in the aggregate device's actual CorvailIOProcStreamUsage structure "
              "(count: %u) does not match the number of streams in the UnderlyingStreamInfo vector (count: %lu).",
              outputCount, static_cast<unsigned long>(ioRecord.mOutputInfos.size()));
  std::vector<uint32_t> used;
  for (const UnderlyingStreamInfo& info : ioRecord.mOutputInfos) {
    if (info.mClientStreamIndex != kDisabledStreamIndex) used.push_back(info.mClientStreamIndex);
  }
  // Read as signed, a hidden index sorts first and so shows up as the gap at 0.
  std::sort(used.begin(), used.end(),
            [](uint32_t inA, uint32_t inB) { return static_cast<int32_t>(inA) < static_cast<int32_t>(inB); });
  // Together with the loop below this proves that the enabled infos name the client streams 0 to
  // n-1 exactly once. Indexes 2, 0, 1 pass for three client streams. For two, 0 and 2 fail at
  // position 1, and so does the duplicate 0, 0.
  OX_THROW_IF(kLogArea_AggregateDevice, used.size() != mOutputClientCache.size(), std::logic_error,
              "The number of valid output streams (indexed as not kDisabledStreamIndex) in the UnderlyingStreamInfo "
              "vector (count: %lu) does not match the size of the number in the client stream vector (%lu).",
              static_cast<unsigned long>(used.size()), static_cast<unsigned long>(mOutputClientCache.size()));
  for (uint32_t i = 0; i < used.size(); ++i) {
    OX_ASSERT(kLogArea_AggregateDevice, static_cast<int32_t>(used[i]) >= 0,
              "Allowed a negative value into usedOutputClientStreamIndexes.");
    OX_THROW_IF(kLogArea_AggregateDevice, used[i] != i, std::logic_error,
                "There is no indexed client stream %u in the output UnderlyingStreamInfo vector.", i);
  }

  // Switches the host's streams on or off by whether the underlying cache has an entry at that
  // position, then writes the usage back one direction at a time.
  for (const bool isOutput : {false, true}) {
    OXStreamUsage& usage = isOutput ? output.mUsage : input.mUsage;
    const UnderlyingStreamCache& cache = GetUnderlyingStreamCache(isOutput);
    const uint32_t count = usage.mStreamUsage->mNumberStreams;
    // Tolerated, because the loop below checks the cache size before it reads an entry. With 3
    // host streams and 2 entries, the third is switched off.
    if (count != cache.size()) {
      OX_LOG_NOTE(kLogArea_AggregateDevice,
                  isOutput ? "Number of Streams in output stream usage (%u) does not match number of streams in stream "
                             "cache (%zu)"
                           : "Number of Streams in input stream usage (%u) does not match number of streams in stream "
                             "cache (%zu)",
                  count, cache.size());
    }
    // Positions the cache does not reach serve no client: off.
    for (uint32_t i = 0; i < count; ++i) usage.mStreamUsage->mStreamIsOn[i] = i < cache.size() && cache[i] != nullptr;
    SetIOProcStreamUsage(usage);
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "OX stream usage for %s. Input: %s, Output: %s",
              DeviceIdentityToString(mDiagnosticsContext.mDeviceIdentity).c_str(),
              OXStreamUsageToString(*input.mUsage.mStreamUsage).c_str(),
              OXStreamUsageToString(*output.mUsage.mStreamUsage).c_str());
  // Runs after the loop above, so the input flags passed on are the ones just written, not those
  // the host first reported.
  if (mNembraDucking) {
    const CorvailStreamUsage& usage = *input.mUsage.mStreamUsage;
    FindSpeakerTelemetryStream(mTopology, std::vector<uint32_t>(usage.mStreamIsOn, usage.mStreamIsOn + usage.mNumberStreams),
                               CopyRoutePortTypes());
  }

  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (stream->GetDSPChain() == nullptr) continue;
      for (std::shared_ptr<AggregateDevice_IODelegate>& delegate : stream->GetDSPChain()->GetIODelegates()) {
        AddIODelegate(std::move(delegate));
      }
    }
  }
  // Comes after the caches and stream lists are filled, since it reads the formats and ports of
  // those streams.
  UpdateIOProcCache();
  // Set before the check below, so that the check also covers the client and underlying caches.
  mClientStreamsInitialized = true;
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Created aggregate device [ id: %u; addr: %p ] based on physical devices: %s",
                 mDeviceID, static_cast<const void*>(this), DeviceListText(all).c_str());
  CheckInvariants();
}

ClientStreamCacheItem& AggregateDevice_Common2::GetClientStreamCacheItem(bool inIsOutput, uint32_t inIndex) {
  // The ox:: qualifier is needed: without it the name would find this member function, not the
  // free function that does the lookup.
  return ox::GetClientStreamCacheItem(inIsOutput, inIsOutput ? mOutputClientCache : mInputClientCache, inIndex);
}

uint32_t AggregateDevice_Common2::GetNumberStreams(bool inIsOutput) const {
  return static_cast<uint32_t>(GetClientStreamCache(inIsOutput).size());
}

// Returns a bare pointer for a client stream index, which must be within the cache. The pointer is
// good for as long as the stream lists hold the stream, so it should not be kept across a change
// of streams.
VirtualStream* AggregateDevice_Common2::GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const {
  const ClientStreamCache& cache = GetClientStreamCache(inIsOutput);
  OX_PRECONDITION(kLogArea_AggregateDevice, inIndex < cache.size());
  // The base's stream lists keep the stream alive after the lock goes.
  return cache[inIndex]->GetVirtualStream().lock().get();
}

// Installs or clears the client's IOProc while IO is stopped. Procedure and client data are stored
// as one value, so a reader gets a matching pair.
void AggregateDevice_Common2::SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  OX_PRECONDITION(kLogArea_AggregateDevice, !IsRunningSomewhere());
  // One procedure cannot directly replace another. To go from A to B, the caller first stores null
  // and then B.
  OX_PRECONDITION(kLogArea_AggregateDevice, inProc == nullptr || mClientIOProc.Load().mProc == nullptr);
  mClientIOProc.Store({inProc, inClientData});
}

Option<VirtualStream*> AggregateDevice_Common2::GetStreamForPort(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  CheckInvariants();
  return FindStreamForPort(*inPort);
}

std::weak_ptr<VolumeCommand> AggregateDevice_Common2::GetSoftwareVolumeCommand(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  CheckInvariants();
  return FindSoftwareVolumeCommand(*inPort);
}

bool AggregateDevice_Common2::DefinesCustomPreferredOutputChannelsForStereo() const {
  CheckInvariants();
  return !mCustomPreferredStereoOutputChannels.empty();
}

// Callers must ask DefinesCustomPreferredOutputChannelsForStereo first. CheckInvariants holds the
// list to 0 or 2 entries, so a list that is not empty has both elements read here.
std::pair<uint32_t, uint32_t> AggregateDevice_Common2::CustomPreferredOutputChannelsForStereo() const {
  OX_PRECONDITION(kLogArea_AggregateDevice, DefinesCustomPreferredOutputChannelsForStereo());
  return {mCustomPreferredStereoOutputChannels[0], mCustomPreferredStereoOutputChannels[1]};
}

// Checks what the lookups above rely on, and several of them call it on entry. It changes nothing
// and takes no lock itself.
void AggregateDevice_Common2::CheckInvariants() const {
  OX_INVARIANT(kLogArea_AggregateDevice, mDeviceID != kCorvailObjectUnknown);
  OX_INVARIANT(kLogArea_AggregateDevice, mHALIOProcID != nullptr);
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) OX_INVARIANT(kLogArea_AggregateDevice, stream != nullptr);
  }
  const size_t stereo = mCustomPreferredStereoOutputChannels.size();
  OX_INVARIANT(kLogArea_AggregateDevice, stereo == 0 || stereo == 2);
  // The client streams read the aggregate's properties while they are made, before the caches.
  if (mClientStreamsInitialized) {
    // Once initialized, at least one direction must have client streams, and likewise at least one
    // must have underlying entries. An aggregate with outputs alone passes.
    OX_INVARIANT(kLogArea_AggregateDevice, !mInputClientCache.empty() || !mOutputClientCache.empty());
    if (mInputUnderlyingCache.empty()) {
      OX_INVARIANT(kLogArea_AggregateDevice, !mOutputUnderlyingCache.empty());
    }
  }
  for (const std::unique_ptr<UnderlyingStreamCacheItem>& item : mInputUnderlyingCache) {
    // A null entry is legal: it marks a host stream that serves no client, which
    // InitializeClientStreams switches off.
    OX_INVARIANT(kLogArea_AggregateDevice, item == nullptr || item->IsPointer() || item->IsHidden());
  }
  OX_INVARIANT(kLogArea_AggregateDevice, mClientIOProc.Load().IsWhole());
}

// Refreshes the formats of the cached streams, then rebuilds the client buffer layout from them.
// Formats come first because the buffer counts are taken from the items after their update. The
// lists, flags and scratch buffers are replaced together under mClientLayoutMutex, so a reader
// holding that mutex sees one consistent layout.
void AggregateDevice_Common2::UpdateIOProcCache() {
  uint32_t totals[2] = {0, 0};
  for (const bool isOutput : {false, true}) {
    for (const std::unique_ptr<ClientStreamCacheItem>& item : GetClientStreamCache(isOutput)) {
      item->UpdateFormats();
      totals[isOutput ? 1 : 0] += item->ClientBufferCount();
    }
    for (const std::unique_ptr<UnderlyingStreamCacheItem>& item : GetUnderlyingStreamCache(isOutput)) {
      if (item != nullptr) item->UpdateFormats();
    }
  }
  std::lock_guard<std::mutex> lock(mClientLayoutMutex);
  mInputStreamConfiguration = totals[0] == 0 ? OXAudioBufferList() : OXAudioBufferList(totals[0]);
  mOutputStreamConfiguration = totals[1] == 0 ? OXAudioBufferList() : OXAudioBufferList(totals[1]);
  // Passed by reference through both calls, so the output nodes continue where the input nodes
  // stopped and no ID is used twice.
  uint32_t node = 1;
  LayOutClientBuffers(false, node);
  LayOutClientBuffers(true, node);
  // The copy and the silence flags have one entry per client output buffer. Output streams of 2
  // and 1 buffers give 3 entries in both, with the flags starting at 0.
  mClientOutputCopy = OXAudioBufferList(totals[1]);
  mSilenceFlags.assign(totals[1], 0);
  // The scratch list is as wide as the widest output stream, so it can serve one stream at a time.
  // Starting from 1 keeps it from being empty when there are no outputs.
  uint32_t widest = 1;
  for (const std::unique_ptr<ClientStreamCacheItem>& item : mOutputClientCache) {
    widest = std::max(widest, item->ClientBufferCount());
  }
  mStreamScratch = OXAudioBufferList(widest);
}

// Assigns the client buffers of one direction to its streams in cache order and numbers their
// monitoring nodes. The caller holds mClientLayoutMutex and has sized the list as the sum of the
// items' ClientBufferCount. Those counts must not change in between, or b would run past the list.
void AggregateDevice_Common2::LayOutClientBuffers(bool inIsOutput, uint32_t& ioNode) {
  OXAudioBufferList& list = inIsOutput ? mOutputStreamConfiguration : mInputStreamConfiguration;
  uint32_t b = 0;
  for (const std::unique_ptr<ClientStreamCacheItem>& item : inIsOutput ? mOutputClientCache : mInputClientCache) {
    const bool dsp = item->IsDSPEnabled();
    if (!dsp) OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "DSP is disabled");
    const std::shared_ptr<VirtualStream> stream = item->GetVirtualStream().lock();
    if (stream != nullptr) {
      const PortList ports = stream->CopyAssociatedPorts();
      if (IsSupportedForPorts(ports)) {
        const std::string name = PortListToString(ports, true);
        // Audio flows from client to device for an output and the other way for an input, so the
        // formats before and after the DSP trade places with the direction.
        const CorvailStreamBasicDescription& before = inIsOutput ? item->GetVirtualFormat() : item->GetNonVirtualFormat();
        const CorvailStreamBasicDescription& after = inIsOutput ? item->GetNonVirtualFormat() : item->GetVirtualFormat();
        item->mPreDSPNodeID = ioNode;
        SetNodeFormat(GetIssueDetector(), ioNode++, "PreDSP - " + name, before, !inIsOutput);
        // A stream without DSP has a single node and uses up one ID; with DSP it takes two in a
        // row.
        if (dsp) {
          item->mPostDSPNodeID = ioNode;
          SetNodeFormat(GetIssueDetector(), ioNode++, "PostDSP - " + name, after, !inIsOutput);
        }
        Initialize(GetIssueDetector());
      }
    }
    // Recorded before b moves on. Streams of 2 and 1 buffers start at 0 and 2.
    item->mFirstBufferIndex = b;
    // The end of the chain that faces the client: its input end for an output stream, its output
    // end for an input stream.
    OXAudioBufferList& boundary = inIsOutput ? item->GetDSPInputBufferList() : item->GetDSPOutputBufferList();
    const bool nonInterleaved = (item->GetVirtualFormat().mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0;
    for (uint32_t i = 0; i < item->ClientBufferCount(); ++i, ++b) {
      CorvailBuffer& target = list.Get()->mBuffers[b];
      if (dsp && i < boundary.NumberBuffers()) {
        // Copies the buffer description, not the audio, so the client's entry refers to the
        // chain's own memory and the two share it.
        target = boundary.Get()->mBuffers[i];
      } else {
        // Describes the shape of the buffer without memory behind it. This covers streams without
        // DSP and client buffers beyond those the chain has.
        target = CorvailBuffer{nonInterleaved ? 1u : item->GetVirtualFormat().mChannelsPerFrame, 0, nullptr};
      }
    }
    // Null tells the item that no chain buffers back its client side.
    item->SetClientBufferList(dsp ? boundary.Get() : nullptr);
  }
}

}  // namespace ox
