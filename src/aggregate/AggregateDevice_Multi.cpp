/*
 * Combines any number of physical devices into one aggregate for a multi-route and answers channel
 * layout questions for the whole from the devices' own layouts. Creation has two stages: the
 * constructor builds the creation record and the host aggregate, then the client streams are made
 * on the finished object. That second stage lists the underlying streams of the devices and links
 * those with ports to client streams. The layout code later follows these links back, from client
 * stream to device, to join the devices' channel descriptions in client order. Other properties go
 * to the base class.
 */
#include "aggregate/AggregateDevice_Multi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "aggregate/AggregateDevice_Simple2.h"
#include "aggregate/PhysicalDeviceDescription.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RouteUtilities.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The limit up to which ChooseClientFormat looks for a higher rate. It does not bind the list's
// first entry, which is the starting candidate at whatever rate it has.
constexpr double kHighestChosenRate = 48000.0;

const char* DirectionName(bool inIsOutput) { return inIsOutput ? "output" : "input"; }

// The two selectors this class answers itself. It looks at the selector alone;
// IsChannelLayoutAddress also judges scope and element.
bool IsLayoutSelector(uint32_t inSelector) { return inSelector == FourCC("srnd") || inSelector == FourCC("srdd"); }

// A ranged format's rate: its range maximum when it has one.
double RateOf(const CorvailStreamRangedDescription& inFormat) {
  // The maximum goes first because a ranged entry can carry its usable rate there: a format rate
  // of 0 with a range of 8000 to 48000 counts as 48000.
  return inFormat.mSampleRateRange.mMaximum != 0.0 ? inFormat.mSampleRateRange.mMaximum : inFormat.mFormat.mSampleRate;
}

bool IsLinearPCM(const CorvailStreamRangedDescription& inFormat) {
  return inFormat.mFormat.mFormatID == kCorvailFormatLinearPCM;
}

// Adds up the streams of the devices for both directions, whether or not a port uses them. An
// association without a device adds nothing.
AggregateStreamCounts StreamCounts(const std::vector<PhysicalDevicePortAssociation>& inAssociations) {
  AggregateStreamCounts counts;
  for (const PhysicalDevicePortAssociation& association : inAssociations) {
    if (const PhysicalDevice* device = association.GetPhysicalDevice()) {
      counts.mInput += device->GetNumberStreams(false);
      counts.mOutput += device->GetNumberStreams(true);
    }
  }
  return counts;
}

std::string DeviceLine(const PhysicalDevice& inDevice) {
  return "- PhysicalDevice ID " + std::to_string(inDevice.GetObjectID()) + " (uid: \"" +
         QBStringToStdString(inDevice.CopyUID().Get()) + "\").";
}

CorvailChannelDescription* Descriptions(CorvailChannelLayout& inLayout) { return inLayout.mChannelDescriptions; }

// One client stream's share of the layout: descriptions [mFirst, mEnd) of its own layout.
struct ClientStreamChannelLayout {
  // Null until an underlying stream has filled this part; BuildChannelLayout relies on that to
  // notice duplicates and gaps. It can hold the layout of a whole device, not just this stream's
  // channels.
  ChannelLayoutPtr mLayout;
  // Not 0 when the stream is a later one of its device. For the second of two stereo streams the
  // part is [2, 4) of the device's four descriptions.
  uint32_t mFirst = 0;
  uint32_t mEnd = 0;
};

// A layout is a 12-byte head followed by 20 bytes for each description, so a stereo layout takes
// 12 + 2 * 20 = 52 bytes. Both steps use the checked helpers, as a large count could overflow 32
// bits.
uint32_t LayoutSize(const CorvailChannelLayout& inLayout) {
  return CheckedAdd(12, CheckedMultiply(20, inLayout.mNumberChannelDescriptions));
}

}  // namespace

// Streams are made after construction because they are given the aggregate itself. If that step
// throws, the unique_ptr destroys the aggregate and the caller gets nothing half built.
std::unique_ptr<AggregateDevice_Multi> AggregateDevice_Multi::Create(
    const std::vector<PhysicalDevicePortAssociation>& inAssociations, const MultiRouteProcessingInfo& inRoute,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, const std::set<uint32_t>& inPortTypes,
    IODelegateList inIODelegates) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inRoute.mRoute != nullptr);
  std::unique_ptr<AggregateDevice_Multi> aggregate(
      new AggregateDevice_Multi(inAssociations, inRoute, inSpeakerInputUsage, inPortTypes, std::move(inIODelegates)));
  aggregate->CreateClientStreams(inRoute.mCategoryMode.mMode, inRoute.mSystemAudioEffectsSettings, inAssociations,
                                 *inRoute.mRoute, inRoute.mDefaultOutputPort.get(), inSpeakerInputUsage);
  return aggregate;
}

// MakeRecord runs before the base class is constructed, so the pointer it receives may be passed
// on as an address but not used as an object.
AggregateDevice_Multi::AggregateDevice_Multi(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                             const MultiRouteProcessingInfo& inRoute,
                                             const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                             const std::set<uint32_t>& inPortTypes, IODelegateList inIODelegates)
    : AggregateDevice_Common2(MakeRecord(this, inAssociations, inRoute, inSpeakerInputUsage, inPortTypes),
                              std::move(inIODelegates)) {}

// Gives each association a stack of its own, in the order received, and takes the first one as
// master. The order of inAssociations thus decides both the stream order and which device leads.
// An empty list or a missing device stops here.
Common2CreationRecord AggregateDevice_Multi::MakeRecord(AggregateDevice_Multi* inSelf,
                                                        const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                        const MultiRouteProcessingInfo& inRoute,
                                                        const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                                        const std::set<uint32_t>& inPortTypes) {
  Common2CreationRecord record;
  record.mUseSpeakerTelemetryFormat = AggregateDevice_Simple2::WantsSpeakerTelemetryFormat(inSpeakerInputUsage);
  OX_PRECONDITION(kLogArea_AggregateDevice, !inAssociations.empty());
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "inPhysicalDeviceDescriptions: %p.", static_cast<const void*>(&inAssociations));
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for multi aggregate device:");
  for (const PhysicalDevicePortAssociation& association : inAssociations) {
    PhysicalDevice* device = association.GetPhysicalDevice();
    OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
    record.mTopology.push_back({device->weak_from_this()});
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", DeviceLine(*device).c_str());
  }
  record.mMasterDevice = inAssociations.front().GetPhysicalDevice();
  const uint32_t mode = inRoute.mCategoryMode.mMode;
  AggregateDescriptionOptions options = MakeDriftOptions(inRoute.mRoute->mPerModeSettings, mode);
  // The host aggregate's description must name the same master as the record, or the two would
  // follow different devices.
  options.mMasterOverride = record.mMasterDevice;
  // Comes after the topology and the master are in the record it is given.
  CreateHostAggregate(record, inRoute.mRoute->mIdentity.mDeviceType, StreamCounts(inAssociations), options, inSelf);
  record.mDiagnosticsContext = inRoute.mDiagnosticsContext;
  record.mMode = inRoute.mDiagnosticsContext.mCategoryMode.mMode;
  record.mMatchDevicesToRequestedRate = false;
  record.mPortTypes = inPortTypes;
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "inPhysicalDeviceDescriptions.size(): %lu.",
                  static_cast<unsigned long>(inAssociations.size()));
  return record;
}

// Two passes: the first finds the rate, the second the widest format at that rate. Given linear
// PCM entries of 44100 with 2 channels, 48000 with 2, 96000 with 2 and 48000 with 6, the first
// pass moves from 44100 to 48000 and passes over 96000, and the second picks the 6-channel entry.
CorvailStreamBasicDescription AggregateDevice_Multi::ChooseClientFormat(const StreamFormatList& inFormats) {
  OX_PRECONDITION(kLogArea_AggregateDevice, !inFormats.empty());
  // The first entry is taken as it is, even when it is not linear PCM or is above the limit. If it
  // starts at 96000, no entry can replace it in the first pass, since a rate must be both higher
  // and at most 48000.
  CorvailStreamBasicDescription candidate = inFormats.front().mFormat;
  for (size_t i = 1; i < inFormats.size(); ++i) {
    const double rate = RateOf(inFormats[i]);
    if (IsLinearPCM(inFormats[i]) && rate <= kHighestChosenRate && rate > candidate.mSampleRate) {
      candidate = inFormats[i].mFormat;
      // The entry's own rate may differ from its range maximum, so the rate that won is written
      // into the copy. The second pass and the caller depend on it.
      candidate.mSampleRate = rate;
    }
  }
  for (const CorvailStreamRangedDescription& format : inFormats) {
    // Exact comparison works because a rate chosen in the first pass came from RateOf itself.
    // Among entries with equally many channels the earlier one stays.
    if (IsLinearPCM(format) && RateOf(format) == candidate.mSampleRate &&
        format.mFormat.mChannelsPerFrame > candidate.mChannelsPerFrame) {
      candidate = format.mFormat;
      candidate.mSampleRate = RateOf(format);
    }
  }
  return candidate;
}

// Fills two lists per direction. The infos list gets one entry for each underlying stream, in
// device order and then stream order; the client list gets just the streams that have ports. An
// info entry is hidden, without a client, or linked to a client by index. Leaving out an entry
// would shift the ones behind it against the devices' streams.
void AggregateDevice_Multi::CreateClientStreams(uint32_t inMode, const SystemAudioEffectsSettings& inEffects,
                                                const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                const ConcreteRoute& inRoute, const Port* inDefaultOutputPort,
                                                const SpeakerInputUsageSettings& inSpeakerInputUsage) {
  StreamCreationRecord streams;
  for (const bool isOutput : {false, true}) {
    auto& clients = isOutput ? streams.mOutputStreams : streams.mInputStreams;
    auto& infos = isOutput ? streams.mOutputInfos : streams.mInputInfos;
    // Channel numbers start at 1 and run on across all the output devices, so this sits outside
    // the device loop. Input streams do not advance it.
    uint32_t channel = 1;
    for (const PhysicalDevicePortAssociation& association : inAssociations) {
      PhysicalDevice* device = association.GetPhysicalDevice();
      const auto& portsByStream = isOutput ? association.GetOutputPortsByStream() : association.GetInputPortsByStream();
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "%s", "inPhysicalDeviceDescription:");
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- mDevice: %s",
                      device != nullptr ? device->GetDescription().c_str() : "NULL");
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- direction: %s", DirectionName(isOutput));
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- associatedPorts.size(): %lu",
                      static_cast<unsigned long>(portsByStream.size()));
      OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
      const uint32_t count = device->GetNumberStreams(isOutput);
      uint32_t k = 0;
      // On a speaker whose telemetry is in use, the first input stream is hidden and the second
      // gets no client, whatever their ports say. With three input streams the loop below starts
      // at k = 2; with one it does not run.
      if (!isOutput && AggregateDevice_Simple2::UsesSpeakerTelemetry(inSpeakerInputUsage) &&
          IsSpeakerPhysicalDevice(device)) {
        OX_PRECONDITION(kLogArea_AggregateDevice, count >= 1);
        infos.emplace_back(device, kHiddenStreamIndex);
        if (count >= 2) infos.emplace_back(device);
        k = std::min<uint32_t>(count, 2);
      }
      const PhysicalDeviceDescription description = DescribePhysicalDevice(association);
      for (; k < count; ++k) {
        static const PhysicalDevicePortAssociation::PortsOfStream kNoPorts;
        // Streams beyond the end of the port list count as having no ports. The static empty list
        // gives the reference something to bind to that outlives the iteration.
        const auto& ports = k < portsByStream.size() ? portsByStream[k] : kNoPorts;
        // The entry is still added for a stream without ports, so that positions in infos keep
        // matching the underlying streams.
        if (ports.empty()) {
          infos.emplace_back(device);
          OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- created disabled underlying stream %p.",
                          static_cast<const void*>(&infos.back()));
          continue;
        }
        // k is the stream's index within its own device, not within the aggregate.
        std::shared_ptr<VirtualStream> stream = CreateVirtualStreamForRoute(
            *this, inMode, inEffects, isOutput ? 1 : 0, k, description, inRoute);
        OX_THROW_IF(kLogArea_AggregateDevice, stream == nullptr, std::runtime_error,
                    "Failed to create a virtual stream for %s port %u.", DirectionName(isOutput), k);
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- created virtual %s stream at %p", DirectionName(isOutput),
                        static_cast<const void*>(stream.get()));
        // A format is chosen here for output streams alone; input streams keep the one they were
        // created with.
        if (isOutput) {
          const bool carriesDefault = inDefaultOutputPort != nullptr &&
                                      std::find(ports.begin(), ports.end(), inDefaultOutputPort) != ports.end();
          StreamFormatList formats;
          stream->GetAvailableFormats(formats);
          // The choice needs a format: a stream without one serves no client.
          OX_THROW_IF(kLogArea_AggregateDevice, formats.empty(), std::runtime_error,
                      "Failed to create a virtual stream for %s port %u.", DirectionName(isOutput), k);
          ConfigureOutputStream(*stream, formats, carriesDefault, channel, streams.mCustomPreferredStereoOutputChannels);
        }
        // Taken before the push, so it equals the position the stream is about to get.
        const uint32_t index = static_cast<uint32_t>(clients.size());
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- added client stream %p at index %u.",
                        static_cast<const void*>(stream.get()), index);
        clients.push_back(std::move(stream));
        // This index is the link BuildChannelLayout follows from an underlying stream to its
        // client stream.
        infos.emplace_back(device, index);
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "- created pointer underlying stream %p wired to client stream index %u.",
                        static_cast<const void*>(&infos.back()), index);
      }
    }
  }
  // Called once, when both directions are complete.
  InitializeClientStreams(streams);
}

// Sets the chosen format and moves the running channel number past this stream. The number must
// advance for streams without the default port as well, or the stereo pair of a later stream would
// be too low.
void AggregateDevice_Multi::ConfigureOutputStream(VirtualStream& ioStream, const StreamFormatList& inFormats,
                                                  bool inCarriesDefaultPort, uint32_t& ioChannel,
                                                  std::vector<uint32_t>& ioStereoPair) const {
  const CorvailStreamBasicDescription format = ChooseClientFormat(inFormats);
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Setting desired format: %s", StreamFormatToString(format).c_str());
  const CorvailStatus status = ioStream.SetCurrentFormatSynchronously(format);
  // A refused format is logged and creation goes on; the channel arithmetic below uses the chosen
  // format's count either way.
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Call to set stream format failed: %s.", StatusToString(status).c_str());
  }
  const uint32_t channels = format.mChannelsPerFrame;
  if (inCarriesDefaultPort) {
    if (channels > 2) {
      OX_LOG_INFO(kLogArea_AggregateDevice,
                  "Returning the first two channels of a %u channel device as the default stereo pair. This may lead "
                  "to odd results.",
                  channels);
    } else if (channels == 1) {
      OX_LOG_INFO(kLogArea_AggregateDevice,
                  "Encountered a mono default device. It is not possible to set return preferred channels for stereo "
                  "for this device.");
    }
    // If a stereo stream came before, ioChannel is 3 and a stereo default stream yields the pair
    // {3, 4}. A mono stream leaves the pair as it was, and a later stream carrying the same port
    // would replace it.
    if (channels >= 2) ioStereoPair = {ioChannel, ioChannel + 1};
  }
  ioChannel += channels;
}

// Both entries have output scope and element 0, so a layout question in input scope is turned down
// even if a device could answer it.
bool AggregateDevice_Multi::IsChannelLayoutAddress(const CorvailPropertyAddress& inAddress) {
  static const CorvailPropertyAddress kAddresses[] = {{FourCC("srdd"), kCorvailObjectPropertyScopeOutput, 0},
                                                      {FourCC("srnd"), kCorvailObjectPropertyScopeOutput, 0}};
  return std::any_of(std::begin(kAddresses), std::end(kAddresses),
                     [&inAddress](const CorvailPropertyAddress& inLayout) {
                       return IsCongruentPropertyAddress(inAddress, inLayout);
                     });
}

// One device with the property is enough. BuildChannelLayout covers the devices without it by
// giving their channels plain allocated descriptions.
bool AggregateDevice_Multi::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (!IsLayoutSelector(inAddress.mSelector)) return AggregateDevice_Common2::HasProperty(inAddress);
  CheckInvariants();
  if (!IsChannelLayoutAddress(inAddress)) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Multi-Route aggregate %s does not support property %s",
                    mDescriptionForLogs.c_str(), PropertyAddressToString(inAddress).c_str());
    return false;
  }
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (device->HasProperty(inAddress)) return true;
  }
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                  "Multi-Route aggregate %s does not support property %s; none of the aggregated physical devices "
                  "support this property",
                  mDescriptionForLogs.c_str(), PropertyAddressToString(inAddress).c_str());
  return false;
}

// The layout is put together from the devices on request, so there is nothing here that a write
// could change.
bool AggregateDevice_Multi::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsLayoutSelector(inAddress.mSelector)) {
    CheckInvariants();
    return false;
  }
  return AggregateDevice_Common2::IsPropertySettable(inAddress);
}

// For a layout the size is found by building the whole layout, as GetPropertyData does. Size and
// data therefore follow one path and throw in the same cases. The two calls build separately, so a
// device change between them can alter the size.
uint32_t AggregateDevice_Multi::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckInvariants();
  // Past this line a layout selector also has a supported scope and element, and at least one
  // device answers it.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (!IsLayoutSelector(inAddress.mSelector)) {
    return AggregateDevice_Common2::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  OX_ASSERT(kLogArea_AggregateDevice, !LockPhysicalDevices().empty(),
            "HasProperty should have blocked this code path because there are no physical devices in the aggregate.");
  const ChannelLayoutPtr layout = BuildChannelLayout(inAddress);
  return LayoutSize(*layout);
}

void AggregateDevice_Multi::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckInvariants();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (!IsLayoutSelector(inAddress.mSelector)) {
    AggregateDevice_Common2::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    // This block serves the log alone. The rate is copied out with memcpy since outData has no
    // promised alignment for a double.
    if (inAddress.mSelector == kCorvailDevicePropertyNominalSampleRate && ioDataSize >= sizeof(double)) {
      double rate = 0.0;
      std::memcpy(&rate, outData, sizeof(rate));
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                      "Get sample rate value of %f from AggregateDevice_Common (selector: "
                      "kCorvailDevicePropertyNominalSampleRate; scope: '%s' (%u); element: %u).",
                      rate, FourCCToString(inAddress.mScope).c_str(), inAddress.mScope, inAddress.mElement);
    }
    return;
  }
  OX_ASSERT(kLogArea_AggregateDevice, !LockPhysicalDevices().empty(),
            "HasProperty should have blocked this code path because there are no physical devices in the aggregate.");
  const ChannelLayoutPtr layout = BuildChannelLayout(inAddress);
  OX_PRECONDITION(kLogArea_AggregateDevice, layout->mChannelLayoutTag == 0);
  const uint32_t size = LayoutSize(*layout);
  // A buffer that is too small is refused whole, not filled in part. A stereo layout needs 52
  // bytes; given 100, the call writes 52 and sets ioDataSize to 52.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, ioDataSize < size, kCorvailHardwareBadPropertySizeError,
                     "HAL Precondition failure: Provided data size for property %s was too small (passed: %u; minimum: "
                     "%u).",
                     PropertyAddressToString(inAddress).c_str(), ioDataSize, size);
  ioDataSize = size;
  std::memcpy(outData, layout.get(), size);
}

// Returns the device's layout in a block the caller owns, with a description count that the
// returned bytes really cover. A size below the 12-byte head is refused before anything is
// allocated.
ChannelLayoutPtr AggregateDevice_Multi::ReadDeviceLayout(const PhysicalDevice& inDevice,
                                                        const CorvailPropertyAddress& inAddress) const {
  uint32_t size = inDevice.GetPropertyDataSize(inAddress, 0, nullptr);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, size < 12, kCorvailHardwareBadPropertySizeError,
                     "Device %s answers a channel layout of %u bytes", inDevice.GetDescription().c_str(), size);
  // The length varies with the number of descriptions, so the block is sized in bytes. Zeroed
  // memory keeps the fields defined if the device writes less than it announced.
  ChannelLayoutPtr layout(static_cast<CorvailChannelLayout*>(std::calloc(1, size)));
  if (layout == nullptr) throw std::bad_alloc();
  // size goes in as the room available and comes back as the bytes written, which can be fewer.
  inDevice.GetPropertyData(inAddress, 0, nullptr, size, layout.get());
  // Only the descriptions the device wrote count.
  const uint32_t written = size < 12 ? 0 : (size - 12) / 20;
  // If the device wrote 52 bytes but claims 6 descriptions, (52 - 12) / 20 = 2 lowers the count to
  // 2. A smaller claim is left as it is.
  layout->mNumberChannelDescriptions = std::min(layout->mNumberChannelDescriptions, written);
  return layout;
}

// Collects one part per client stream while walking the underlying streams, checks that the parts
// account for the channels counted, then copies them one after another into a new layout. The
// result describes channels as clients see them, so a stream's virtual channel count decides how
// many descriptions it adds.
ChannelLayoutPtr AggregateDevice_Multi::BuildChannelLayout(const CorvailPropertyAddress& inAddress) const {
  const std::string address = PropertyAddressToString(inAddress);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, !IsChannelLayoutAddress(inAddress),
                     kCorvailHardwareUnsupportedOperationError,
                     "Property %s is not a valid CorvailChannelLayout property", address.c_str());
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, !HasProperty(inAddress), kCorvailHardwareUnsupportedOperationError,
                     "Multi-route aggregate %s does not support property %s", mDescriptionForLogs.c_str(),
                     address.c_str());
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Building an CorvailChannelLayout for address %s on multi-route aggregate %s",
                  address.c_str(), mDescriptionForLogs.c_str());
  const bool isOutput = ScopeToDirection(inAddress.mScope) == 1;
  const char* direction = DirectionName(isOutput);
  const ClientStreamCache& clients = GetClientStreamCache(isOutput);
  const UnderlyingStreamCache& entries = GetUnderlyingStreamCache(isOutput);
  // Indexed by client stream, not by underlying stream, which is what puts the final copy in
  // client order.
  std::vector<ClientStreamChannelLayout> parts(clients.size());
  uint32_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const UnderlyingStreamCacheItem* entry = entries[i].get();
    if (entry == nullptr) continue;
    // Hidden streams have no client, so their channels must not appear in the layout or in the
    // total.
    if (entry->GetClientStreamIndex() == kHiddenStreamIndex) {
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "The %s underlying stream cache item at index %d references a %s client stream",
                      direction, static_cast<int>(i), "hidden");
      continue;
    }
    const uint32_t c = entry->GetClientStreamIndex();
    // at() throws std::out_of_range when the entry's index lies outside the client list.
    ClientStreamChannelLayout& part = parts.at(c);
    OX_ASSERT(kLogArea_AggregateDevice, part.mLayout == nullptr,
              "Duplicate channel layout information found for client stream index %d. New layout from underlying "
              "stream index %d will override the previously retrieved data for this index.",
              static_cast<int>(c), static_cast<int>(i));
    const PhysicalDevice* device = entry->GetPhysicalDevice();
    OX_THROW_IF(kLogArea_AggregateDevice, device == nullptr, std::logic_error,
                "The %s underlying stream cache item at index %d returned a NULL PhysicalDevice", direction,
                static_cast<int>(i));
    const ClientStreamCacheItem* client = clients.at(c).get();
    OX_THROW_IF(kLogArea_AggregateDevice, client == nullptr, std::runtime_error,
                "Encountered NULL %s client stream cache item at index %s in device %s", direction,
                std::to_string(c).c_str(), device->GetDescription().c_str());
    const std::shared_ptr<VirtualStream> stream = client->GetVirtualStream().lock();
    OX_THROW_IF(kLogArea_AggregateDevice, stream == nullptr, std::runtime_error, "Encountered a NULL stream");

    // The virtual count is what the client sees and the physical count what the device delivers.
    // Comparing them selects one of the cases below.
    const uint32_t virtualChannels = client->GetVirtualFormat().mChannelsPerFrame;
    CorvailStreamBasicDescription physical{};
    stream->GetCurrentHALIOProcFormat(physical);
    const uint32_t physicalChannels = physical.mChannelsPerFrame;
    OX_ASSERT(kLogArea_AggregateDevice, physicalChannels == entry->GetNonVirtualFormat().mChannelsPerFrame,
              "Encountered an unexpected number of channels in stream %s: expected %u, found %u",
              stream->GetDescription().c_str(), entry->GetNonVirtualFormat().mChannelsPerFrame, physicalChannels);

    uint32_t required = virtualChannels;  // the descriptions the layout must hold
    // The device cannot describe its channels, yet they need their places, or the descriptions of
    // later streams would move up.
    if (!device->HasProperty(inAddress)) {
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                      "PhysicalDevice %s does not support %s. Setting \"unknown\" channel layouts for its %u "
                      "client-facing channels",
                      device->GetDescription().c_str(), address.c_str(), virtualChannels);
      part = {AllocateChannelLayout(virtualChannels), 0, virtualChannels};
    } else if (virtualChannels == physicalChannels) {
      // Here the device's descriptions fit one to one. The device's layout spans its streams, so
      // the part starts at the stream's own channel index: a stereo stream at index 2 uses
      // descriptions 2 and 3.
      const uint32_t first = entry->GetChannelIndex();
      part = {ReadDeviceLayout(*device, inAddress), first, first + physicalChannels};
      // Descriptions in front of the stream must exist too: for a stereo stream at index 2 the
      // device's layout needs 4, not 2.
      required = std::max(required, first + physicalChannels);
    } else if (physicalChannels == 1 && virtualChannels >= 2) {
      // A mono stream shown as more channels: each copies the device's first description.
      ChannelLayoutPtr own = ReadDeviceLayout(*device, inAddress);
      // Checked before the copying because a nonzero tag means the layout is given by the tag, and
      // the first description could not be relied on.
      OX_THROW_STATUS_IF(kLogArea_AggregateDevice, own->mChannelLayoutTag != 0, kCorvailHardwareUnspecifiedError,
                  "Device %s describes its %s channel layout with tag %#X (expected %#X)",
                  device->GetDescription().c_str(), direction, own->mChannelLayoutTag, 0u);
      OX_THROW_IF(kLogArea_AggregateDevice, own->mNumberChannelDescriptions < 1, std::runtime_error,
                  "Malformed channel layout: The %s channel layout for device %s contains %u channel descriptions "
                  "(expeted at least %u)",
                  direction, device->GetDescription().c_str(), own->mNumberChannelDescriptions, 1u);
      ChannelLayoutPtr copies = AllocateChannelLayout(virtualChannels);
      // A mono device shown as stereo gives both client channels the same description.
      for (uint32_t d = 0; d < virtualChannels; ++d) Descriptions(*copies)[d] = Descriptions(*own)[0];
      part = {std::move(copies), 0, virtualChannels};
    } else {
      OX_LOG_DETAILS(kLogArea_AggregateDevice,
                     "Encountered an incompatible stream format conversion in the %s client stream at index %d. Format "
                     "is converted from underlying format %u to virtualized format %u",
                     direction, static_cast<int>(c), physicalChannels, virtualChannels);
      // For other conversions, such as 6 channels shown as 2, no device description belongs to a
      // particular client channel, so freshly allocated ones are used.
      part = {AllocateChannelLayout(virtualChannels), 0, virtualChannels};
    }
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                    "Channel layout information for %s client stream index %d (for underlying stream index %d): %s",
                    direction, static_cast<int>(c), static_cast<int>(i), ChannelLayoutToString(*part.mLayout).c_str());
    // Applies to whichever case filled the part. For the one-to-one case this is the first look at
    // the device's tag.
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, part.mLayout->mChannelLayoutTag != 0, kCorvailHardwareUnspecifiedError,
                       "Device %s describes its %s channel layout with tag %#X (expected %#X)",
                       device->GetDescription().c_str(), direction, part.mLayout->mChannelLayoutTag, 0u);
    // Guards the copy at the end, which reads descriptions up to mEnd without a further check.
    OX_THROW_IF(kLogArea_AggregateDevice, part.mLayout->mNumberChannelDescriptions < required, std::runtime_error,
                "Malformed channel layout: The %s channel layout for device %s contains %u channel descriptions "
                "(expeted at least %u)",
                direction, device->GetDescription().c_str(), part.mLayout->mNumberChannelDescriptions, required);
    total += virtualChannels;
  }

  uint32_t described = 0;
  for (const ClientStreamChannelLayout& part : parts) described += part.mEnd - part.mFirst;
  // Each part spans exactly its stream's virtual channels, so the sums agree when no client was
  // filled twice. If two stereo streams name one client, total is 4 but described is 2, and this
  // throws.
  OX_THROW_IF(kLogArea_AggregateDevice, !parts.empty() && described != total, std::logic_error,
              "Encountered an unexpected number of client stream channel descriptions in multi-route aggregate %s",
              mDescriptionForLogs.c_str());
  for (const ClientStreamChannelLayout& part : parts) {
    // A client that no underlying stream refers to adds 0 to both sums, so the comparison above
    // cannot notice it. The copy below dereferences the pointer.
    OX_THROW_IF(kLogArea_AggregateDevice, part.mLayout == nullptr, std::logic_error,
                "Encountered a NULL underlying stream description in multi-route aggregate %s",
                mDescriptionForLogs.c_str());
  }
  // Without client channels the total is 0, and the result is a layout with no descriptions.
  ChannelLayoutPtr result = AllocateChannelLayout(total);
  uint32_t next = 0;
  for (const ClientStreamChannelLayout& part : parts) {
    // next runs on across the parts. Two stereo clients with parts [0, 2) and [2, 4) fill places 0
    // to 3, and after the last part next equals total.
    for (uint32_t d = part.mFirst; d < part.mEnd; ++d) Descriptions(*result)[next++] = Descriptions(*part.mLayout)[d];
  }
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "CorvailChannelLayout for property %s: %s", address.c_str(),
                  ChannelLayoutToString(*result).c_str());
  return result;
}

}  // namespace ox
