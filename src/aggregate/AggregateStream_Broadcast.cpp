/*
 * Presents the output streams of several physical devices as one stream, while the host
 * aggregate's own output stream remains the source for reads. The constructor collects one output
 * stream per device, caches the aggregate's format lists, picks a starting format and pushes it to
 * the devices. Property calls first go through HasProperty, then reach the typed format methods:
 * reads query the HAL stream, and writes end in SetPhysicalFormat. That method walks the devices
 * in order, notifies the one registered listener and, in the synchronous case, waits for the
 * aggregate's nominal rate. Virtual formats can be read but not set.
 */
#include "aggregate/AggregateStream_Broadcast.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kNominalRateWaitMilliseconds = 2000;
constexpr double k44100 = 44100.0;
// Used both to construct the synchronizer and to wait on it, so the two name the same property of
// the aggregate.
constexpr CorvailPropertyAddress kNominalRate{kCorvailDevicePropertyNominalSampleRate, kCorvailObjectPropertyScopeGlobal,
                                             0};

// Decides which properties this stream answers for. The selectors for available formats are not
// among them, so HasProperty reports those as unsupported; callers get the lists through
// GetAvailableFormats instead.
bool IsFormatSelector(uint32_t inSelector) {
  return inSelector == kCorvailStreamPropertyVirtualFormat || inSelector == kCorvailStreamPropertyPhysicalFormat;
}

// The temporary returned by CopyUID lives until the end of the full expression, so the string is
// converted before its owner goes away. The result is an independent copy.
std::string DeviceUID(const PhysicalDevice& inDevice) { return QBStringToStdString(inDevice.CopyUID().Get()); }

std::string PointerText(const void* inPointer) {
  // Room for a 64-bit address in hexadecimal with its prefix, 18 characters plus the terminator;
  // snprintf would cut off anything longer and still terminate it.
  char text[32];
  std::snprintf(text, sizeof(text), "%p", inPointer);
  return text;
}

// The host aggregate's output stream IDs; their count is size / 4.
std::vector<CorvailObjectID> OutputStreamIDs(const AggregateDevice* inAggregate, uint32_t inIndex) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inAggregate != nullptr);
  const CorvailObjectID device = inAggregate->GetObjectID();
  const CorvailPropertyAddress address{kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeOutput, 0};
  uint32_t size = 0;
  CorvailObjectGetPropertyDataSize(device, &address, 0, nullptr, &size);
  // A fixed limit that applies whatever the device reports: only indexes 0 and 1 get past it, even
  // on an aggregate with more output streams.
  OX_THROW_IF(kLogArea_AggregateDevice, inIndex >= 2, std::runtime_error, "Requested stream index is invalid: %u",
              inIndex);
  // A size of 8 gives a count of 2, so indexes 0 and 1 pass. A size of 0 gives a count of 0, and
  // then even index 0 is refused below, before any buffer is allocated.
  const uint32_t count = size / sizeof(CorvailObjectID);
  if (inIndex >= count) {
    // The last valid index is logged, and the zero case is handled apart because count is
    // unsigned: 0 - 1 would wrap to a huge number.
    OX_LOG_ERROR(kLogArea_AggregateDevice, "EXCEPTION (std::runtime_error): \"Requested stream index %u is out of range: %u\"",
                 inIndex, count == 0 ? 0 : count - 1);
    throw std::runtime_error("Requested stream index %u is out of range: %u");
  }
  std::vector<CorvailObjectID> ids(count);
  // The read below uses size for input and output alike, so the requested value is saved here. If
  // the stream list changes between the two calls and the sizes differ, the function throws
  // instead of returning IDs that were never filled in.
  const uint32_t expected = size;
  const CorvailStatus status = CorvailObjectGetPropertyData(device, &address, 0, nullptr, &size, ids.data());
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "VudirOdadozGetPropertyData(kCorvailDevicePropertyStreams, '%s') failed.",
                    FourCCToString(address.mScope).c_str());
  OX_THROW_IF(kLogArea_AggregateDevice, size != expected, std::runtime_error,
              "The HAL returned a size of %u while we expected %lu", size, static_cast<unsigned long>(expected));
  return ids;
}

}  // namespace

CorvailObjectID AggregateStream_Broadcast::GetOutputStreamID(const AggregateDevice* inAggregate, uint32_t inIndex) {
  // OutputStreamIDs has already refused an index at or beyond the count, so at() finds an element
  // here. The list is read from the HAL anew on each call.
  return OutputStreamIDs(inAggregate, inIndex).at(inIndex);
}

// Reads the list in two steps, size first and then data, for one stream of the host aggregate. The
// selector must be one of the two available-format selectors, since the reply is interpreted as an
// array of ranged descriptions. HAL errors are thrown, while an empty list is returned as it is
// and left for the caller to judge.
StreamFormatList AggregateStream_Broadcast::GetOutputStreamFormats(const AggregateDevice* inAggregate, uint32_t inIndex,
                                                                   uint32_t inSelector) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inSelector == kCorvailStreamPropertyAvailablePhysicalFormats ||
                                                inSelector == kCorvailStreamPropertyAvailableVirtualFormats);
  StreamFormatList formats;
  const CorvailObjectID stream = GetOutputStreamID(inAggregate, inIndex);
  // This copy is owned here and is needed only for the log line, so it is released right after it.
  // A null UID is logged as empty text and is not released.
  const QBStringRef uid = inAggregate->CopyDeviceUID();
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "getting %s formats for output stream ID %u on device ID %u (uid: \"%s\").",
                 inSelector == kCorvailStreamPropertyAvailableVirtualFormats ? "virtual" : "physical", stream,
                 inAggregate->GetObjectID(), uid != nullptr ? QBStringToStdString(uid).c_str() : "");
  if (uid != nullptr) QBRelease(uid);
  const CorvailPropertyAddress address{inSelector, kCorvailObjectPropertyScopeGlobal, 0};
  uint32_t size = 0;
  CorvailStatus status = CorvailObjectGetPropertyDataSize(stream, &address, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Error %d ('%s') determining the number of stream formats for stream %d",
                    status, FourCCToString(static_cast<uint32_t>(status)).c_str(), static_cast<int>(stream));
  std::vector<CorvailStreamRangedDescription> read(size / sizeof(CorvailStreamRangedDescription));
  // Rounds the byte count down to whole entries, so the size offered to the HAL matches the buffer
  // exactly even if the reported size was not a multiple of the entry size.
  size = static_cast<uint32_t>(read.size() * sizeof(CorvailStreamRangedDescription));
  status = CorvailObjectGetPropertyData(stream, &address, 0, nullptr, &size, read.data());
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Error %d ('%s') reading the stream formats for stream %d", status,
                    FourCCToString(static_cast<uint32_t>(status)).c_str(), static_cast<int>(stream));
  // The HAL may return fewer entries than it announced. Cutting the vector to the returned size
  // drops the zero-filled tail, which would otherwise look like real formats; the minimum keeps it
  // from growing.
  read.resize(std::min<size_t>(read.size(), size / sizeof(CorvailStreamRangedDescription)));
  for (uint32_t i = 0; i < read.size(); ++i) {
    formats.push_back(read[i]);
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Stream Format %u: %s.", i, StreamRangedFormatToString(read[i]).c_str());
  }
  return formats;
}

// One pass with two competing rules. Take linear PCM entries of 2 channels at 96000, 8 channels at
// 192000, 8 channels at 44100-48000 and 2 channels at 32000-48000. The second replaces the first
// on rate and channels, the third wins because its range holds 44100, and the fourth does too and
// ends the search, giving 2 channels at 44100. An empty list throws std::logic_error.
CorvailStreamBasicDescription AggregateStream_Broadcast::ChooseInitialPhysicalFormat(const StreamFormatList& inFormats) {
  OX_THROW_IF(kLogArea_AggregateDevice, inFormats.empty(), std::logic_error,
              "inAggregateStream_BroadcastFormatList is empty.");
  // The first entry is the starting candidate whatever its format ID. If no linear PCM entry
  // follows that qualifies, it is returned at its maximum rate.
  CorvailStreamBasicDescription choice = inFormats.front().mFormat;
  double best = inFormats.front().mSampleRateRange.mMaximum;
  choice.mSampleRate = best;
  bool chose44100 = false;
  for (const CorvailStreamRangedDescription& entry : inFormats) {
    const bool linear = entry.mFormat.mFormatID == kCorvailFormatLinearPCM;
    // Rate and channel count must both be at least as good as the current choice, so a faster
    // entry with fewer channels is passed over. Ties go to the later entry. Once 44.1 kHz has been
    // taken, this rule is switched off so that a higher rate cannot displace it.
    if (!chose44100 && linear && entry.mSampleRateRange.mMaximum >= best &&
        entry.mFormat.mChannelsPerFrame >= choice.mChannelsPerFrame) {
      choice = entry.mFormat;
      // The entry describes a range, so the concrete rate is written into the chosen format
      // explicitly instead of relying on the rate the entry carries.
      best = choice.mSampleRate = entry.mSampleRateRange.mMaximum;
    }
    // Both ends are inclusive, so a fixed-rate entry of 44100-44100 matches. This test ignores the
    // channel count and the current best rate, which lets a 44.1 kHz entry replace a faster one
    // already chosen.
    if (linear && entry.mSampleRateRange.mMinimum <= k44100 && entry.mSampleRateRange.mMaximum >= k44100) {
      choice = entry.mFormat;
      choice.mSampleRate = k44100;
      // Stereo at 44.1 kHz ends the search. With another channel count the loop goes on, and a
      // later linear PCM entry that also covers 44100 takes its place.
      if (choice.mChannelsPerFrame == 2) break;
      chose44100 = true;
      best = k44100;
    }
  }
  return choice;
}

// The order of the steps matters: the format lists must be read before the initial format is
// chosen from them, and mPhysicalDeviceList must be filled before that format is set, because
// SetPhysicalFormat loops over it. An exception at any step, such as an empty physical format
// list, leaves no object behind.
AggregateStream_Broadcast::AggregateStream_Broadcast(const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices,
                                                     const AggregateDevice& inOwningAggregate)
    : mNominalRateSynchronizer(inOwningAggregate.GetObjectID(), kNominalRate), mOwningAggregate(inOwningAggregate) {
  OX_THROW_IF(kLogArea_AggregateDevice, inDevices.empty(), std::logic_error, "inPhysicalDeviceList is empty.");
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Building StreamList for AggregateStream_Broadcast:");
  for (const std::shared_ptr<PhysicalDevice>& device : inDevices) {
    // True selects the output side. A device with none, or with more than one, is rejected,
    // because the rest of the class addresses each device through output stream 0 alone.
    const uint32_t outputs = device->GetNumberStreams(true);
    if (outputs != 1) {
      OX_LOG_ERROR(kLogArea_AggregateDevice,
                   "EXCEPTION (std::logic_error): \"AggregateStream_Broadcasts support only PhysicalDevices with a single "
                   "output stream. PhysicalDevice ID %u (uid: \"%s\") has %u streams.\"",
                   device->GetObjectID(), DeviceUID(*device).c_str(), outputs);
      throw std::logic_error(
          "AggregateStream_Broadcasts support only PhysicalDevices with a single output stream. PhysicalDevice ID %u "
          "(uid: \"%s\") has %u streams.");
    }
    std::shared_ptr<Stream> stream = device->CopyStreamByIndex(true, 0);
    OX_THROW_IF(kLogArea_AggregateDevice, stream == nullptr, std::logic_error, "physical stream is NULL");
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Added stream %p from PhysicalDevice ID %u (uid: \"%s\").",
                   static_cast<const void*>(stream.get()), device->GetObjectID(), DeviceUID(*device).c_str());
    mPhysicalStreams.push_back(std::move(stream));
  }
  mPhysicalFormats = GetOutputStreamFormats(&inOwningAggregate, 0, kCorvailStreamPropertyAvailablePhysicalFormats);
  mVirtualFormats = GetOutputStreamFormats(&inOwningAggregate, 0, kCorvailStreamPropertyAvailableVirtualFormats);
  mPhysicalDeviceList = inDevices;
  mHALOutputStreamID = GetOutputStreamID(&inOwningAggregate, 0);

  const CorvailStreamBasicDescription initial = ChooseInitialPhysicalFormat(mPhysicalFormats);
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "AggregateStream_Broadcast::InitializeCurrentPhysicalFormat format is:%s",
                 StreamFormatToString(initial).c_str());
  // No listener can be registered during construction, so this call notifies nobody. It does wait
  // for the aggregate's rate, which means construction can block for up to
  // kNominalRateWaitMilliseconds.
  SetCurrentFormatSynchronously(initial, kCorvailStreamPropertyPhysicalFormat);
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "AggregateStream created: %s.", GetDescription().c_str());
}

// Runs in this destructor's body, while the listener record and its mutex still exist; by the time
// the base class destructor runs, both are gone.
AggregateStream_Broadcast::~AggregateStream_Broadcast() { ForgetListenerRelays(); }

std::string AggregateStream_Broadcast::GetDescription() const {
  std::string text = "[ addr: " + PointerText(this) + "; owning dev: " + PointerText(&mOwningAggregate) + "; strms: { ";
  for (size_t i = 0; i < mPhysicalStreams.size(); ++i) {
    if (i != 0) text += ", ";
    text += mPhysicalStreams[i]->GetDescription();
  }
  return text + " } ]";
}

// Has three outcomes, not two. Latency is refused silently, other selectors outside the two
// formats are refused with an error log, and a format property that one of the streams lacks
// throws std::logic_error. Callers must therefore expect an exception as well as false.
bool AggregateStream_Broadcast::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == kCorvailStreamPropertyLatency) return false;
  if (!IsFormatSelector(inAddress.mSelector)) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Encountered an unsupported property: %s.",
                 PropertyAddressToString(inAddress).c_str());
    return false;
  }
  for (const std::shared_ptr<Stream>& stream : mPhysicalStreams) {
    if (stream->HasProperty(inAddress)) continue;
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "EXCEPTION (std::logic_error): \"Referenced stream %s does not support property %s.\"",
                 stream->GetDescription().c_str(), PropertyAddressToString(inAddress).c_str());
    throw std::logic_error("Referenced stream %s does not support property %s.");
  }
  return true;
}

// Asks each stream and accepts only a unanimous answer. If one device allows setting and another
// does not, there is no single truthful reply, so an illegal-operation status is thrown instead.
bool AggregateStream_Broadcast::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  // A flag and a value rather than an Option: gcc warns the Option may be read unset (release).
  bool answered = false;
  bool answer = false;
  bool varies = false;
  for (const std::shared_ptr<Stream>& stream : mPhysicalStreams) {
    if (!stream->HasProperty(inAddress)) continue;
    const bool settable = stream->IsPropertySettable(inAddress);
    // Each answer is compared with the one before it, and a difference is remembered. For true,
    // false, false the second stream sets varies, and the agreement of the third does not clear
    // it.
    varies = varies || (answered && answer != settable);
    answered = true;
    answer = settable;
  }
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, varies || !answered, kCorvailHardwareIllegalOperationError,
                     "Varying response to IsPropertySettable.");
  return answer;
}

// Follows the same unanimity rule as IsPropertySettable, here for byte sizes. GetPropertyData and
// SetPropertyData use the result as the minimum size for the caller's buffer, so it has to hold
// for every stream.
uint32_t AggregateStream_Broadcast::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  bool answered = false;
  uint32_t answer = 0;
  bool varies = false;
  for (const std::shared_ptr<Stream>& stream : mPhysicalStreams) {
    if (!stream->HasProperty(inAddress)) continue;
    const uint32_t size = stream->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    varies = varies || (answered && answer != size);
    answered = true;
    answer = size;
  }
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, varies || !answered, kCorvailHardwareIllegalOperationError,
                     "Varying response to GetPropertyDataSize.");
  return answer;
}

// The member streams determine whether the property exists and how large it must be, but the value
// itself comes from the host aggregate's stream through GetCurrentFormat.
void AggregateStream_Broadcast::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t& ioDataSize,
                                                void* outData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  if (!IsFormatSelector(inAddress.mSelector)) {
    OX_ASSERT(kLogArea_AggregateDevice, false, "Unhandled property for which HasProperty returned true: %s.",
              PropertyAddressToString(inAddress).c_str());
    return;
  }
  // The earlier minimum came from what the streams report; this one protects the memcpy below,
  // which writes exactly one whole description.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, ioDataSize < sizeof(CorvailStreamBasicDescription),
                     kCorvailHardwareBadPropertySizeError, "ioDataSize too small to fit an CorvailStreamBasicDescription.");
  // The value is read into a local first, so outData stays untouched if the HAL call fails, and
  // the caller's buffer needs no particular alignment.
  CorvailStreamBasicDescription format{};
  const CorvailStatus status = GetCurrentFormat(format, inAddress.mSelector);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "AggregateStream_Broadcast::GetCurrentFormat reported a failure.");
  std::memcpy(outData, &format, sizeof(format));
}

// All checks run before any device is touched. The selector is passed on unchanged, so a virtual
// format that gets through them still ends in the std::logic_error thrown by SetPhysicalFormat.
void AggregateStream_Broadcast::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataSizeMinimum(inAddress, inDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  if (!IsFormatSelector(inAddress.mSelector)) {
    OX_ASSERT(kLogArea_AggregateDevice, false, "Unhandled property for which HasProperty returned true: %s.",
              PropertyAddressToString(inAddress).c_str());
    return;
  }
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, inDataSize < sizeof(CorvailStreamBasicDescription),
                     kCorvailHardwareBadPropertySizeError, "inDataSize too small to hold an CorvailStreamBasicDescription.");
  CorvailStreamBasicDescription format{};
  std::memcpy(&format, inData, sizeof(format));
  const CorvailStatus status = SetCurrentFormat(format, inAddress.mSelector);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "AggregateStream_Broadcast::SetCurrentFormat reported a failure.");
}

// There is a single slot shared by both format properties, so a second registration throws even
// when it names the other one. False means the selector is not handled here and nothing was
// stored.
bool AggregateStream_Broadcast::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                        CorvailObjectPropertyListenerProc inListener,
                                                        void* inClientData) {
  if (!IsFormatSelector(inAddress.mSelector)) return false;
  std::lock_guard<std::mutex> lock(mListenerMutex);
  OX_THROW_IF(kLogArea_AggregateDevice, mListener.mProc != nullptr || mListener.mClientData != nullptr,
              std::logic_error, "Attempt to set a new listener while the old one still exists. We don't handle this.");
  mListener = Listener{Option<CorvailPropertyAddress>(inAddress), inListener, inClientData};
  return true;
}

bool AggregateStream_Broadcast::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                          CorvailObjectPropertyListenerProc inListener,
                                                          void* inClientData) {
  if (!IsFormatSelector(inAddress.mSelector)) return false;
  std::lock_guard<std::mutex> lock(mListenerMutex);
  // Procedure and client data must both match the stored pair; the address is not compared beyond
  // being a format selector. On a mismatch the record stays as it was.
  OX_THROW_IF(kLogArea_AggregateDevice, mListener.mProc != inListener || mListener.mClientData != inClientData,
              std::logic_error, "Attempt to unregister a listener that is not currently registered");
  mListener = Listener{};
  return true;
}

CorvailStatus AggregateStream_Broadcast::GetAvailableFormats(StreamFormatList& ioFormats) const {
  // Returns the list cached at construction. RefreshStreamFormats does nothing in this class, so
  // later changes in the HAL's list do not show up here.
  ioFormats = mVirtualFormats;
  return 0;
}

CorvailStatus AggregateStream_Broadcast::GetAvailableFormats(StreamFormatList& ioFormats,
                                                             CorvailPropertySelector inSelector) const {
  OX_THROW_IF(kLogArea_AggregateDevice,
              inSelector != kCorvailStreamPropertyAvailablePhysicalFormats &&
                  inSelector != kCorvailStreamPropertyAvailableVirtualFormats,
              std::logic_error, "specified inSelector is not valid");
  ioFormats = inSelector == kCorvailStreamPropertyAvailablePhysicalFormats ? mPhysicalFormats : mVirtualFormats;
  return 0;
}

CorvailStatus AggregateStream_Broadcast::GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const {
  // Without a selector the virtual format is meant, matching the one-argument GetAvailableFormats.
  return GetCurrentFormat(outFormat, kCorvailStreamPropertyVirtualFormat);
}

CorvailStatus AggregateStream_Broadcast::GetCurrentFormat(CorvailStreamBasicDescription& outFormat,
                                                          CorvailPropertySelector inSelector) const {
  OX_THROW_IF(kLogArea_AggregateDevice, !IsFormatSelector(inSelector), std::logic_error,
              "specified inSelector is not valid");
  const CorvailPropertyAddress address{inSelector, kCorvailObjectPropertyScopeGlobal, 0};
  uint32_t size = sizeof(outFormat);
  // Asks the HAL each time instead of keeping the last format set, so the result reflects what the
  // aggregate is running at now. The status goes back unchanged, and callers must check it before
  // using outFormat.
  return CorvailObjectGetPropertyData(mHALOutputStreamID, &address, 0, nullptr, &size, &outFormat);
}

CorvailStatus AggregateStream_Broadcast::SetCurrentFormat(const CorvailStreamBasicDescription&) {
  OX_THROW(kLogArea_AggregateDevice, std::logic_error,
           "Setting virtual stream format is not allowed.  Only physical stream formats may be set.");
}

CorvailStatus AggregateStream_Broadcast::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                                          CorvailPropertySelector inSelector) {
  return SetPhysicalFormat(inFormat, inSelector, false);
}

CorvailStatus AggregateStream_Broadcast::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription&) {
  OX_THROW(kLogArea_AggregateDevice, std::logic_error,
           "Setting virtual stream format is not allowed.  Only physical stream formats may be set.");
}

CorvailStatus AggregateStream_Broadcast::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                                                       CorvailPropertySelector inSelector) {
  return SetPhysicalFormat(inFormat, inSelector, true);
}

// Shared by the immediate and the synchronous setters; inWait selects which call each device
// stream gets and whether the aggregate's rate is awaited at the end. Every device is handled
// before the listener hears of the change.
CorvailStatus AggregateStream_Broadcast::SetPhysicalFormat(const CorvailStreamBasicDescription& inFormat,
                                                           CorvailPropertySelector inSelector, bool inWait) {
  OX_THROW_IF(kLogArea_AggregateDevice, inSelector != kCorvailStreamPropertyPhysicalFormat, std::logic_error,
              "specified inSelector is not valid");
  if (inWait) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Client requested %s format: %s", "physical",
                   StreamFormatToString(inFormat).c_str());
  } else {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Client requested format: %s", StreamFormatToString(inFormat).c_str());
  }
  for (const std::shared_ptr<PhysicalDevice>& device : mPhysicalDeviceList) {
    const std::shared_ptr<Stream> stream = device->CopyStreamByIndex(true, 0);
    if (stream == nullptr) return static_cast<CorvailStatus>(FourCC("!dat"));
    StreamFormatList formats;
    stream->GetAvailableFormats(formats, kCorvailStreamPropertyAvailablePhysicalFormats);
    if (formats.empty()) return static_cast<CorvailStatus>(FourCC("!dat"));
    // Devices may offer different formats, so the closest match is worked out for each one
    // separately and two devices can end up with different formats for the same request.
    const CorvailStreamBasicDescription chosen = ChooseClosestFormat(formats, inFormat);
    const void* streamAddress = stream.get();
    const void* deviceAddress = device.get();
    if (inWait) {
      OX_LOG_DETAILS(kLogArea_AggregateDevice,
                     "Calling SetCurrentFormatSynchronously on Stream at %p of PhysicalDevice at %p (ID %u):",
                     streamAddress, deviceAddress, device->GetObjectID());
    } else {
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "Calling SetCurrentFormat on Stream %p of PhysicalDevice %p (ID %u):",
                     streamAddress, deviceAddress, device->GetObjectID());
    }
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", StreamFormatToString(chosen).c_str());
    const CorvailStatus status = inWait ? stream->SetCurrentFormatSynchronously(chosen, kCorvailStreamPropertyPhysicalFormat)
                                        : stream->SetCurrentFormat(chosen, kCorvailStreamPropertyPhysicalFormat);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_AggregateDevice,
                   inWait ? "SetCurrentFormatSynchronously on stream at %p failed with status '%s' (%d)."
                          : "SetCurrentFormat on stream %p failed with status '%s' (%d).",
                   streamAddress, FourCCToString(static_cast<uint32_t>(status)).c_str(), static_cast<int>(status));
      // Nothing is rolled back. With three devices and a refusal by the second, the first keeps
      // its new format, the third is never asked and the listener is not called. The device's own
      // status appears only in the log.
      return static_cast<CorvailStatus>(FourCC("!dat"));
    }
  }
  Listener listener;
  {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    // Copying the whole record under the lock keeps procedure, address and client data from the
    // same registration together.
    listener = mListener;
  }
  // Called outside the lock: the listener may register or remove itself.
  if (listener.mAddress.HasValue() && listener.mProc != nullptr) {
    // The listener receives the address it registered with, which may be the virtual format even
    // though a physical format was set.
    const CorvailPropertyAddress address = listener.mAddress.Value();
    listener.mProc(0, 1, &address, listener.mClientData);
  }
  if (!inWait) return 0;
  // Comes after the listener call, so in the synchronous case the listener runs before the
  // aggregate's rate is confirmed. The rate awaited is the requested one.
  const CorvailStatus status =
      mNominalRateSynchronizer.SetPropertyAndWait(false, kNominalRate, 0, nullptr, inFormat.mSampleRate,
                                                  kNominalRateWaitMilliseconds);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Waiting for the aggregate device's sample rate %f failed with status '%s'.",
                 inFormat.mSampleRate, FourCCToString(static_cast<uint32_t>(status)).c_str());
  }
  // A failure here, unlike one in the loop, is returned with its own status; by then the devices
  // have their new formats and the listener has been called.
  return status;
}

}  // namespace ox
