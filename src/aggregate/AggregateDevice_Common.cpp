/*
 * Builds one usage byte per host stream when the aggregate is constructed and later turns those
 * bytes into the on and off flags of the host IO procedure. Construction runs in a fixed order:
 * the host aggregate and its IO procedure are created first, the masks are derived from the
 * topology the base then holds, and the chain reset message is made last. SetStreamIsUsed and
 * ApplyStreamUsageMasks read the host's usage record, change its flags and write it back. The DSP
 * and latency methods work on the records of the IOProc cache, while the stream counts and format
 * lists come from the client's virtual streams. Host streams and client streams are therefore
 * counted separately and may differ in number.
 */
#include "aggregate/AggregateDevice_Common.h"
#include "aggregate/AggregateDevice_Common/Messages.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeCommand.h"

namespace ox {

using corvail::FourCC;

// The bytes are printed as numbers because std::to_string promotes them to integers. A mask of 1,
// 0, 2 gives "{ 1, 0, 2 }", and an empty mask gives just the braces with two spaces between them.
std::string StreamUsageMaskToString(const StreamUsageMask& inMask) {
  std::string text = "{ ";
  for (size_t i = 0; i < inMask.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(inMask[i]);
  }
  return text + " }";
}

namespace {

const char* DirectionName(bool inIsOutput) { return inIsOutput ? "output" : "input"; }

// Tells the device of each stream of the mask about its use; the line names the call.
template <class Tell>
void TellStreamDevices(const AggregateTopology& inTopology, bool inIsOutput, bool inUsed, const StreamUsageMask& inMask,
                       const char* inCall, Tell&& inTell) {
  for (size_t i = 0; i < inMask.size(); ++i) {
    // The shared pointer keeps the device alive for the length of the call. A lookup without a
    // result is still logged, with a null pointer, and then skipped.
    const std::shared_ptr<PhysicalDevice> device =
        AggregateDeviceUtilities::FindPhysicalDeviceForStream(inIsOutput, inTopology, static_cast<uint32_t>(i));
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Will call %s(%s, %s) on %p", inCall, DirectionName(inIsOutput),
                    (inMask[i] != 0 && inUsed) ? "true" : "false", static_cast<const void*>(device.get()));
    if (device != nullptr) inTell(*device, inMask[i]);
  }
}

// The usage record's count and its first three flags, at the trace level.
void TraceStreamUsage(const CorvailStreamUsage& inUsage) {
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "streamUsage->mNumberStreams: %u.", inUsage.mNumberStreams);
  // Stops at the record's own count when that is below three, so a record with one stream gives
  // one flag line and an empty record gives none.
  for (uint32_t i = 0; i < inUsage.mNumberStreams && i < 3; ++i) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "streamUsage->mStreamIsOn[%u]: %u", i, inUsage.mStreamIsOn[i]);
  }
}

uint32_t StreamCount(bool inIsOutput, const AggregateDevice_Common::AssociationList& inDevices) {
  uint32_t count = 0;
  for (const PhysicalDevicePortAssociation& association : inDevices) {
    // Associations without a device add nothing to the sum, so the list may contain them.
    if (association.GetPhysicalDevice() != nullptr) count += association.GetPhysicalDevice()->GetNumberStreams(inIsOutput);
  }
  return count;
}

bool IsCallLikeMode(uint32_t inMode) {
  for (const uint32_t mode : {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo")}) {
    // The first matching mode decides the result. Only 'fdra' depends on the product: it counts as
    // call-like except on product type 144. For the other four modes the product type is not even
    // asked for.
    if (inMode != mode) continue;
    return !(mode == FourCC("fdra") && PlatformUtilities_Kelvane::GetProductType() == 144);
  }
  return false;
}

// The host aggregate the family's arguments describe; the topology is checked by the base.
CorvailObjectID CreateHostAggregate(const AggregateDevice_Common::CreationArguments& inArguments) {
  AggregateDescriptionOptions options;
  options.mMasterOverride = inArguments.mMasterDevice;
  // This is the quality used unless the mode settings hold a value for the mode. Without settings,
  // or with an empty option, 64 stays in force and the drift algorithm keeps the default of the
  // options structure.
  options.mDriftQuality = 64;
  if (inArguments.mModeSettings != nullptr) {
    const uint32_t mode = inArguments.mRouteRecord.mMode;
    const Option<uint32_t> algorithm = FindDeviceSettingForModeOrDefault(*inArguments.mModeSettings, mode);
    const Option<uint32_t> quality = FindDeviceSetting2ForModeOrDefault(*inArguments.mModeSettings, mode);
    if (algorithm.HasValue()) options.mDriftAlgorithm = algorithm.Value();
    if (quality.HasValue()) options.mDriftQuality = quality.Value();
  }
  options.mDontPad = inArguments.mDontPad != 0;
  options.mCallLike = IsCallLikeMode(inArguments.mRouteRecord.mMode);
  options.mExplicitClockUID = inArguments.mClockUIDs.first;
  options.mPirvaneClockUID = inArguments.mClockUIDs.second;
  const AggregateStreamCounts counts{StreamCount(false, inArguments.mInputDevices),
                                     StreamCount(true, inArguments.mOutputDevices)};
  return AggregateDeviceUtilities::CreateHALAggregateDevice(inArguments.mTopology, inArguments.mDeviceType, counts,
                                                            options);
}

// Runs while the base class is still waiting to be constructed, since its result is the base's
// constructor argument. The aggregate pointer may therefore only be passed on as the IO
// procedure's client data; reading a member through it here would touch an object that does not
// exist yet.
AggregateDeviceCreationRecord MakeCreationRecord(const AggregateDevice_Common::CreationArguments& inArguments,
                                                 AggregateDevice_Common* inAggregate) {
  AggregateDeviceCreationRecord record;
  record.mDeviceID = CreateHostAggregate(inArguments);
  // The claim takes the device ID before the IO procedure is created. If that creation throws, the
  // record is unwound with the claim already holding the new device. The procedure's ID is added
  // as soon as it is known.
  record.mHostClaim = HALAggregateClaim(record.mDeviceID, nullptr);
  record.mHALIOProcID =
      AggregateDeviceUtilities::CreateHALIOProcID(record.mDeviceID, &AggregateDevice_Common::HALIOProc, inAggregate);
  record.mHostClaim.SetIOProcID(record.mHALIOProcID);
  record.mTopology = inArguments.mTopology;
  record.mIODelegates = inArguments.mIODelegates;
  record.mRouteRecord = inArguments.mRouteRecord;
  // Flattens the stacks into one list, keeping the order of the stacks and of the devices inside
  // them.
  for (const auto& stack : inArguments.mTopology) {
    for (const auto& device : stack) record.mPhysicalDevices.push_back(device);
  }
  record.mExplicitMasterDevice = inArguments.mMasterDevice;
  record.mRoutePortTypes = inArguments.mRoutePortTypes;
  record.mClockUIDs = inArguments.mClockUIDs;
  return record;
}

// The devices carrying streams of a direction in host order: inputs from every device, outputs
// from each stack's first.
std::vector<std::shared_ptr<PhysicalDevice>> DevicesInHostOrder(bool inIsOutput, const AggregateTopology& inTopology) {
  std::vector<std::shared_ptr<PhysicalDevice>> devices;
  for (const auto& stack : inTopology) {
    for (const auto& weak : stack) {
      if (std::shared_ptr<PhysicalDevice> device = weak.lock()) devices.push_back(std::move(device));
      if (inIsOutput) break;
    }
  }
  return devices;
}

// The topology's references to the devices of the list.
std::vector<std::shared_ptr<PhysicalDevice>> DevicesOf(const AggregateDevice_Common::AssociationList& inList,
                                                       const AggregateTopology& inTopology) {
  // The result follows the order of the association list, not that of the topology. An association
  // whose device is null or is not in the topology adds nothing.
  std::vector<std::shared_ptr<PhysicalDevice>> devices;
  for (const PhysicalDevicePortAssociation& association : inList) {
    // The input order is asked for whatever the direction of the list, because it covers all
    // devices of a stack, while the output order stops at the first.
    for (const std::shared_ptr<PhysicalDevice>& device : DevicesInHostOrder(false, inTopology)) {
      if (device.get() == association.GetPhysicalDevice()) {
        devices.push_back(device);
        break;
      }
    }
  }
  return devices;
}

}  // namespace

// The base must come first: it creates the host aggregate and fills mTopology, which
// BuildStreamUsageMask walks. Both masks are const, so what is computed here holds for the
// object's lifetime. A caller can supply the input mask, which is how the value 2 can get into it;
// the output mask is always built from the device list.
AggregateDevice_Common::AggregateDevice_Common(CreationArguments inArguments)
    : AggregateDevice_CommonBase(MakeCreationRecord(inArguments, this)),
      InputStreamUsage(inArguments.mInputStreamUsage.empty() ? BuildStreamUsageMask(false, inArguments.mInputDevices)
                                                             : inArguments.mInputStreamUsage),
      OutputStreamUsage(BuildStreamUsageMask(true, inArguments.mOutputDevices)) {
  OX_THROW_IF(kLogArea_AggregateDevice, mTopology.empty(), std::logic_error, "inAggregateTopology is empty.");
  mInputPhysicalDevices = DevicesOf(inArguments.mInputDevices, mTopology);
  mOutputPhysicalDevices = DevicesOf(inArguments.mOutputDevices, mTopology);
  // Made here, on a normal thread, so that a later request from the IO thread finds its message
  // ready and needs no allocation.
  mChainResetMessage = MakeChainResetMessage();
}

AggregateDevice_Common::~AggregateDevice_Common() {
  // An exception must not leave a destructor, so the check runs inside the barrier.
  ExceptionBarrier([this] { CheckInvariant(); }, __FILE__, __LINE__);
  // Done in the destructor's body, while the streams, the cache and the chains that a waiting
  // reset would use still exist.
  RetireChainResetMessage();
}

void AggregateDevice_Common::CheckInvariant() const {
  OX_INVARIANT(kLogArea_AggregateDevice, mDeviceID != kCorvailObjectUnknown);
  OX_INVARIANT(kLogArea_AggregateDevice, mHALIOProcID != nullptr);
  OX_INVARIANT(kLogArea_AggregateDevice, !mTopology.empty());
  // This also has to hold while no client procedure is set, because SetClientIOProc checks the
  // invariant before it stores the first one. Whether a procedure is present is a separate test in
  // CheckIOProcs.
  OX_INVARIANT(kLogArea_AggregateDevice, mClientIOProc.Load().IsWhole());
}

// A device with streams in the direction adds one byte per stream. Its first stream gets 1 if the
// device is in the list, and its other streams get 0. With a listed device of two input streams
// followed by an unlisted device of one, the mask is 1, 0, 0. The value 2 is not produced here.
// The positions have to match the host aggregate's stream order, since the mask is later applied
// index by index.
StreamUsageMask AggregateDevice_Common::BuildStreamUsageMask(bool inIsOutput, const AssociationList& inDevices) const {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Building StreamUsageMask for %s.", DirectionName(inIsOutput));
  StreamUsageMask mask;
  for (const std::shared_ptr<PhysicalDevice>& device : DevicesInHostOrder(inIsOutput, mTopology)) {
    const uint32_t streams = device->GetNumberStreams(inIsOutput);
    // Such a device has no place in the host's stream list. It must also be skipped because
    // streams - 1 is unsigned and would wrap to 4294967295 in the insert below.
    if (streams == 0) {
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "Bypassing PhysicalDevice ID %u (uid \"%s\").", device->GetObjectID(),
                     TL::QB::ConvertToStdString(device->CopyUID().Get()).c_str());
      continue;
    }
    const bool used = std::any_of(inDevices.begin(), inDevices.end(), [&](const PhysicalDevicePortAssociation& entry) {
      return entry.GetPhysicalDevice() == device.get();
    });
    mask.push_back(used ? 1 : 0);
    mask.insert(mask.end(), streams - 1, 0);
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Adding element for PhysicalDevice ID %u (uid \"%s\"), (first) stream %p.",
                   device->GetObjectID(), TL::QB::ConvertToStdString(device->CopyUID().Get()).c_str(),
                   static_cast<const void*>(device->GetStreamByIndex(inIsOutput, 0)));
  }
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Built StreamUsageMask for %s: %s.", DirectionName(inIsOutput),
                 StreamUsageMaskToString(mask).c_str());
  return mask;
}

uint32_t AggregateDevice_Common::GetNumberStreams(bool inIsOutput) const {
  CheckInvariant();
  // Counts the client's virtual streams, which can be fewer than the host streams that the masks
  // describe.
  return static_cast<uint32_t>((inIsOutput ? mOutputStreams : mInputStreams).size());
}

VirtualStream* AggregateDevice_Common::GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const {
  CheckInvariant();
  const auto& streams = inIsOutput ? mOutputStreams : mInputStreams;
  // An index past the end gives null, where GetStream throws. The pointer stays owned by the
  // aggregate.
  return inIndex < streams.size() ? streams[inIndex].get() : nullptr;
}

// Looks the stream up in the IOProc cache and returns a reference into it without taking the cache
// mutex. The reference does not survive a replacement of the cache, so it should not be kept
// across a start.
const IOProcCache::StreamData& AggregateDevice_Common::GetStream(bool inIsOutput, uint32_t inIndex) const {
  const auto& records = inIsOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData;
  OX_THROW_IF(kLogArea_AggregateDevice, inIndex >= records.size(), std::range_error,
              "Requested stream does not exist: out of range. inDirection: %s; inIndex: %u", DirectionName(inIsOutput),
              inIndex);
  return records[inIndex];
}

// Reads the host's usage record, checks it against the mask, sets the flags and writes the record
// back, telling the devices before and after. The index has to be 0, yet the flags of all host
// streams in the direction are rewritten from the mask.
void AggregateDevice_Common::SetStreamIsUsed(bool inIsOutput, uint32_t inStreamIndex, bool inUsed) {
  CheckInvariant();
  OX_THROW_IF(kLogArea_AggregateDevice, inStreamIndex != 0, std::range_error,
              "The default implementation of SetStreamIsUsed() handles only single-stream AggregateDevice_Common "
              "instances. Override the function in the derived class.");
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%sabling %s stream on aggregate.", inUsed ? "En" : "Dis",
                 DirectionName(inIsOutput));
  const OXStreamUsage usage = GetIOProcStreamUsage(inIsOutput, mDeviceID, mHALIOProcID);
  // The record is released with std::free, and the holder does so on each way out, including the
  // throws below.
  const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
  CorvailStreamUsage& streams = *usage.mStreamUsage;
  const StreamUsageMask& mask = GetStreamUsageMask(inIsOutput);
  // The mask dates from construction while the host's count is read now. The flags are written
  // index by index, so the two sizes must agree before the record is touched.
  if (mask.size() != streams.mNumberStreams) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "streamUsage: %s.", OXStreamUsageToString(streams).c_str());
    OX_LOG_ERROR(kLogArea_AggregateDevice, "usageMask: %s.", StreamUsageMaskToString(mask).c_str());
    OX_THROW(kLogArea_AggregateDevice, std::runtime_error,
             "The HAL aggregate device reported a different number of streams than our internal usage template for "
             "direction %d.",
             inIsOutput ? 1 : 0);
  }
  // Without host streams, a client stream or a request to enable is an error. A request to disable
  // passes through to the early return below, which lets InitializeStreamUsage call this for a
  // direction that has no stream.
  if (streams.mNumberStreams == 0) {
    OX_THROW_IF(kLogArea_AggregateDevice, GetNumberStreams(inIsOutput) != 0, std::runtime_error,
                "The HAL aggregate device reported no streams, yet we have one.");
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, inUsed, kCorvailHardwareIllegalOperationError,
                       "Attempt to enable stream when there aren't any.");
  }
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "%s", "Before modifying our stream usage data structure:");
  TraceStreamUsage(streams);
  if (streams.mNumberStreams == 0) return;
  // For a mask of 1, 0, 2 the flags become 1, 0, 1 when the stream is used and 0, 0, 1 when it is
  // not. Byte 0 stays off and byte 2 stays on in both cases.
  for (size_t i = 0; i < mask.size(); ++i) streams.mStreamIsOn[i] = (mask[i] == 2 || (mask[i] == 1 && inUsed)) ? 1 : 0;
  OX_LOG_NOTE(kLogArea_AggregateDevice, "OX Stream usage for %s is %s for direction %s",
              DeviceIdentityToString(GetRouteRecord().mDeviceIdentity).c_str(), OXStreamUsageToString(streams).c_str(),
              DirectionName(inIsOutput));
  TraceStreamUsage(streams);
  // The devices hear of the change before the host does. If the write fails, the throw below skips
  // the second notification, so a device can get the first without the second.
  NotifyWillSetStreamIsUsed(inIsOutput, inUsed, mask);
  const CorvailStatus status = SetIOProcStreamUsage(usage);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "OXStreamUsage::Set() failed.");
  NotifyDidSetStreamIsUsed(inIsOutput, inUsed, mask);
  if (!inIsOutput && IsNembraDuckingForSpeakerEnabled()) {
    // Copies the flags just written into a vector, since the record itself is freed when the
    // function returns.
    std::vector<uint32_t> flags(streams.mStreamIsOn, streams.mStreamIsOn + streams.mNumberStreams);
    FindSpeakerTelemetryStream(mTopology, flags, CopyRoutePortTypes());
  }
}

void AggregateDevice_Common::NotifyWillSetStreamIsUsed(bool inIsOutput, bool inUsed,
                                                       const StreamUsageMask& inMask) const {
  TellStreamDevices(mTopology, inIsOutput, inUsed, inMask, "WillSetStreamIsUsed",
                    [&](PhysicalDevice& ioDevice, uint8_t inMaskValue) {
                      ioDevice.WillSetStreamIsUsed(inIsOutput, inMaskValue == 1 && inUsed);
                    });
}

void AggregateDevice_Common::NotifyDidSetStreamIsUsed(bool inIsOutput, bool inUsed,
                                                      const StreamUsageMask& inMask) const {
  TellStreamDevices(mTopology, inIsOutput, inUsed, inMask, "DidSetStreamIsUsed",
                    [&](PhysicalDevice& ioDevice, uint8_t inMaskValue) {
                      ioDevice.DidSetStreamIsUsed(inIsOutput, inMaskValue != 0 && inUsed);
                    });
}

// Both counts are checked before the first write, so an aggregate with too many output streams
// throws with its input usage still untouched.
void AggregateDevice_Common::InitializeStreamUsage() {
  const uint32_t inputs = GetNumberStreams(false);
  OX_THROW_IF(kLogArea_AggregateDevice, inputs >= 2, std::range_error,
              "The helper function InitializeStreamUsage() handles only single-stream AggregateDevice_Common instances, "
              "and this one has %u input streams. Implement stream initialization in the derived class.",
              inputs);
  const uint32_t outputs = GetNumberStreams(true);
  OX_THROW_IF(kLogArea_AggregateDevice, outputs >= 2, std::range_error,
              "The helper function InitializeStreamUsage() handles only single-stream AggregateDevice_Common instances, "
              "and this one has %u output streams. Implement stream initialization in the derived class.",
              outputs);
  // A direction without client streams is set to unused, which the host accepts even if it has no
  // streams there. If it has some, those with mask byte 1 go off and those with byte 2 stay on.
  SetStreamIsUsed(false, 0, inputs != 0);
  SetStreamIsUsed(true, 0, outputs != 0);
}

void AggregateDevice_Common::ApplyStreamUsageMasks() {
  // The failure messages of the start and stop paths print this stored text, so it is refreshed
  // here.
  mDescriptionForLogs = GetDescription();
  std::string texts[2];
  for (const bool isOutput : {false, true}) {
    const OXStreamUsage usage = GetIOProcStreamUsage(isOutput, mDeviceID, mHALIOProcID);
    const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
    const StreamUsageMask& mask = GetStreamUsageMask(isOutput);
    if (usage.mStreamUsage->mNumberStreams != 0) {
      // A size mismatch is tolerated here, unlike in SetStreamIsUsed. With two mask bytes and
      // three host streams, the first two flags are set and the third keeps the value read from
      // the host.
      const size_t count = std::min<size_t>(mask.size(), usage.mStreamUsage->mNumberStreams);
      for (size_t i = 0; i < count; ++i) usage.mStreamUsage->mStreamIsOn[i] = mask[i];
      SetIOProcStreamUsage(usage);
    }
    // The logged text shows the flags as they were requested; they are not read back after the
    // write.
    texts[isOutput ? 1 : 0] = OXStreamUsageToString(*usage.mStreamUsage);
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Setting OX input stream usage to %s, output stream usage to %s",
              texts[0].c_str(), texts[1].c_str());
}

// The chain's format runs along the data flow: from client to device for output and from device to
// client for input. The single bus has the client's format in both directions. The host latency is
// passed along in seconds.
CorvailStatus AggregateDevice_Common::ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                                                const CorvailStreamBasicDescription& inDeviceFormat,
                                                                const CorvailStreamBasicDescription& inClientFormat) {
  const double latency = GetHALLatencySeconds(inIsOutput);
  const VLStreamBasicDescription client(inClientFormat);
  const VLStreamBasicDescription device(inDeviceFormat);
  const std::vector<VLStreamBasicDescription> buses{client};
  return inIsOutput ? inChain.SetChainFormat(client, buses, device, latency)
                    : inChain.SetChainFormat(device, buses, client, latency);
}

double AggregateDevice_Common::GetHALLatencySeconds(bool inIsOutput) const {
  const CorvailPropertyAddress address{FourCC("hwlt"),
                                       inIsOutput ? kCorvailObjectPropertyScopeOutput : kCorvailObjectPropertyScopeInput, 0};
  uint32_t frames = 0;
  uint32_t size = sizeof(frames);
  GetPropertyData(address, 0, nullptr, size, &frames);
  // Turns frames into seconds: 480 frames at a rate of 48000 give 0.01.
  return static_cast<double>(frames) / GetNominalSampleRate();
}

uint32_t AggregateDevice_Common::GetDSPLatencyFrames(bool inIsOutput) const {
  // The cache can be replaced by a start on another thread, which takes this mutex for the
  // replacement, so the records must not be walked without it.
  std::lock_guard<std::mutex> lock(mIOProcCacheMutex);
  uint32_t frames = 0;
  for (const IOProcCache::StreamData& record :
       inIsOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData) {
    // The result is the longest chain's latency and not the sum, because each stream has its own
    // chain. Chains of 128 and 256 frames give 256. Records without a chain are skipped, and with
    // no chain at all the result is 0.
    if (record.mDSPChain != nullptr) frames = std::max(frames, record.mDSPChain->GetLatencyFrames());
  }
  return frames;
}

std::vector<CorvailStreamBasicDescription> AggregateDevice_Common::GetCurrentOutputStreamFormats() const {
  std::vector<CorvailStreamBasicDescription> formats;
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    CorvailStreamBasicDescription format{};
    // Streams that are null or whose format cannot be read are left out, so a position in the
    // result need not equal the stream's index.
    if (stream != nullptr && stream->GetCurrentFormat(format) == 0) formats.push_back(format);
  }
  return formats;
}

std::vector<std::vector<CorvailStreamBasicDescription>> AggregateDevice_Common::GetAvailableOutputStreamFormats()
    const {
  const CorvailPropertyAddress address{FourCC("sfma"), kCorvailObjectPropertyScopeGlobal, 0};
  std::vector<std::vector<CorvailStreamBasicDescription>> lists;
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    if (stream == nullptr || !stream->HasProperty(address)) continue;
    uint32_t size = stream->GetPropertyDataSize(address, 0, nullptr);
    std::vector<CorvailStreamRangedDescription> ranged(size / sizeof(CorvailStreamRangedDescription));
    std::vector<CorvailStreamBasicDescription> formats;
    if (!ranged.empty()) {
      size = static_cast<uint32_t>(ranged.size() * sizeof(CorvailStreamRangedDescription));
      stream->GetPropertyData(address, 0, nullptr, size, ranged.data());
      // Whatever size holds after the read decides how many entries are kept, so the vector is cut
      // to it before the formats are copied.
      ranged.resize(size / sizeof(CorvailStreamRangedDescription));
      for (const CorvailStreamRangedDescription& entry : ranged) formats.push_back(entry.mFormat);
    }
    // A stream that has the property but no entries still adds an empty list, while a stream
    // without the property adds nothing.
    lists.push_back(std::move(formats));
  }
  return lists;
}

// Switches all chains of a direction or none: the first chain that refuses makes the earlier ones
// go back, and the call returns 'what'. A direction without records counts as success.
CorvailStatus AggregateDevice_Common::SetDSPEnabled(bool inIsOutput, bool inEnabled) {
  CheckInvariant();
  std::lock_guard<std::mutex> lock(mIOProcCacheMutex);
  const auto& records = inIsOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData;
  if (records.empty()) return 0;
  // The first chain's state stands for the whole direction. IsDSPEnabled is called with the cache
  // mutex held, so it must not lock that mutex itself: std::mutex is not recursive.
  const bool previous = IsDSPEnabled(inIsOutput);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].mDSPChain->SetProcessingEnabled(inEnabled) == 0) continue;
    // Counts down with an unsigned index, testing before the decrement. A failure at index 2
    // visits 2, 1 and 0, so the chain that failed is set back too. The results of this rollback
    // are ignored.
    for (size_t k = i + 1; k-- > 0;) records[k].mDSPChain->SetProcessingEnabled(previous);
    return static_cast<CorvailStatus>(FourCC("what"));
  }
  return 0;
}

bool AggregateDevice_Common::IsDSPEnabled(bool inIsOutput) const {
  CheckInvariant();
  const auto& records = inIsOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData;
  return !records.empty() && records.front().mDSPChain->IsProcessingEnabled();
}

// Going from one procedure to another takes two calls, the first with null, because a non-null
// procedure is accepted only when none is set. Both calls need the aggregate to be stopped.
void AggregateDevice_Common::SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  OX_PRECONDITION(kLogArea_AggregateDevice, !IsRunningSomewhere());
  OX_PRECONDITION(kLogArea_AggregateDevice, inProc == nullptr || mClientIOProc.Load().mProc == nullptr);
  CheckInvariant();
  // The procedure and its client data are stored together, so that neither can be paired with an
  // older partner.
  mClientIOProc.Store({inProc, inClientData});
}

Option<VirtualStream*> AggregateDevice_Common::GetStreamForPort(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  CheckInvariant();
  return FindStreamForPort(*inPort);
}

std::weak_ptr<VolumeCommand> AggregateDevice_Common::GetSoftwareVolumeCommand(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  CheckInvariant();
  return FindSoftwareVolumeCommand(*inPort);
}

// Reads the cache, so a start has to update that first; PrepareFullStart calls the two in this
// order. Both chains are picked before either is warmed.
void AggregateDevice_Common::PreWarmDSPChains() {
  DSPChain* due[2] = {nullptr, nullptr};
  for (const bool isOutput : {false, true}) {
    const auto& records = isOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData;
    // The null test has to come before the calls on the chain below. A direction without a usable
    // chain leaves its slot null and is passed over in the second loop.
    if (records.empty() || records.front().mDSPChain == nullptr) continue;
    const IOProcCache::StreamData& first = records.front();
    if (first.mDSPChain->HasProcessors() && first.mVirtualizedStreamFormat.mFormatID == kCorvailFormatLinearPCM) {
      due[isOutput ? 1 : 0] = first.mDSPChain;
    }
  }
  for (DSPChain* chain : due) {
    if (chain != nullptr) chain->PreWarmProcessDSPChain();
  }
}

}  // namespace ox
