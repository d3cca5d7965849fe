/*
 * Presents one stream of the current aggregate device to clients as a lasting stream object that
 * outlives route changes. ChangeDevice attaches the underlying stream and refreshes formats and
 * port facts from it, collecting changed addresses in the caller's list; ReleaseUnderlyingStream
 * detaches it again. Property calls take the owning device's state mutex, check the request, then
 * answer from stored values, pass it to the underlying stream or leave it to HP_Stream. A physical
 * format goes through SetFormat and ApplyPhysicalFormat to the virtual device, and the format list
 * records it only once that has succeeded.
 */
#include "device/Orvex_Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "device/Orvex_Device.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "objects/ObjectPublicationChanges.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortFilter.h"
#include "streams/VirtualStream.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLMutex.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_OrvexStream;
// The array reference of five chars admits only literals of four characters plus the terminator,
// so the trailing space in 'pft ' is part of the code and has to stay.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr CorvailPropertyScope kGlobal = kCorvailObjectPropertyScopeGlobal;
constexpr uint32_t kFormatSize = sizeof(CorvailStreamBasicDescription);
constexpr uint32_t kVisibleOnly = FC("sclv");
// Instantiated ports, and with 'sclv' visible ones as well.
constexpr uint32_t kInstantiatedCriteria = 0x2AAAAA8;
constexpr uint32_t kInstantiatedVisibleCriteria = 0x2AA8AA8;

// Requests to the underlying stream are rebuilt with this, so it sees global scope and element 0
// whatever scope and element the client passed.
CorvailPropertyAddress Global(CorvailPropertySelector inSelector) { return {inSelector, kGlobal, 0}; }

CorvailPropertyScope ScopeOf(bool inIsInput) {
  return inIsInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput;
}

// These are answered by the underlying stream itself and so fail with
// kCorvailHardwareBadStreamError or are missing while none is attached.
bool IsForwarded(CorvailPropertySelector inSelector) {
  return inSelector == FC("slat") || inSelector == FC("taps") || inSelector == FC("sfmc");
}

bool IsPortAnswer(CorvailPropertySelector inSelector) { return inSelector == FC("saps") || inSelector == FC("sapt"); }

bool IsFormat(CorvailPropertySelector inSelector) { return inSelector == FC("pft ") || inSelector == FC("sfmt"); }

// The selectors whose data size this stream checks itself on a read.
bool HasExactReadSize(CorvailPropertySelector inSelector) {
  return inSelector == FC("shiq") || IsForwarded(inSelector) || IsPortAnswer(inSelector);
}

// A missing qualifier or one shorter than 4 bytes counts as no restriction, not as an error; of a
// longer one only the first 4 bytes are looked at.
bool AsksForVisiblePorts(uint32_t inQualifierDataSize, const void* inQualifierData) {
  if (inQualifierData == nullptr || inQualifierDataSize < sizeof(uint32_t)) return false;
  uint32_t qualifier = 0;
  // Copied, not read through a cast, because the client's pointer need not be aligned for a
  // uint32_t.
  std::memcpy(&qualifier, inQualifierData, sizeof(qualifier));
  return qualifier == kVisibleOnly;
}

// The address of a stream's format on its device: the element itself, and 0 for element 1.
void AddDeviceFormatAddresses(std::vector<CorvailPropertyAddress>& ioAddresses, CorvailPropertySelector inSelector,
                              CorvailPropertyScope inScope, uint32_t inElement) {
  // A stream starting at channel 3 yields element 3 alone; one starting at channel 1 yields
  // elements 1 and 0. Addresses already in the list are not added twice, so callers may overlap.
  AddUniquePropertyAddress(ioAddresses, {inSelector, inScope, inElement});
  if (inElement == 1) AddUniquePropertyAddress(ioAddresses, {inSelector, inScope, 0});
}

// Holds the owning device's state mutex unless the caller does already.
class StateHold {
 public:
  // A null mutex means no lock is taken. Holds nest on one thread: GetPropertyData has one while
  // CheckAccess calls HasProperty, which makes another, so the mutex has to accept a thread that
  // already owns it.
  explicit StateHold(VLMutex* inMutex) {
    if (inMutex != nullptr) mLocker.emplace(*inMutex);
  }

 private:
  // Engaged only when a lock was taken; its destruction at the end of the caller's scope lets the
  // mutex go, on a throw as well.
  std::optional<VLMutex::Locker> mLocker;
};

}  // namespace

// The cast gives NULL when the owning device is not an Orvex_Device, which is why
// mOwningVirtualDevice is tested before each use while the base class keeps the plain device
// pointer.
Orvex_Stream::Orvex_Stream(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                           bool inIsInput, uint32_t inStartingChannel)
    : HP_Stream(inObjectID, kCorvailStreamClassID, inPlugIn, inOwningDevice, inIsInput, inStartingChannel),
      mOwningVirtualDevice(dynamic_cast<Orvex_Device*>(inOwningDevice)) {}

Orvex_Stream::~Orvex_Stream() = default;

// Turns the detached state into a thrown status in place of a NULL dereference. Code that must
// cope quietly with a detached stream tests mStream itself first, as UpdateCurrentFormat does.
VirtualStream& Orvex_Stream::RequireUnderlyingStream() const {
  OX_THROW_STATUS_IF_NULL(kArea, mStream, kCorvailHardwareBadStreamError, "the underlying stream is NULL");
  return *mStream;
}

// Has two ways to fail: a detached stream throws, whereas a failing read comes back as a status
// the caller has to check before using outFormat.
CorvailStatus Orvex_Stream::ReadUnderlyingFormat(VLStreamBasicDescription& outFormat) const {
  uint32_t size = kFormatSize;
  return ObjectGetPropertyData(RequireUnderlyingStream(), Global(FC("sfmt")), 0, nullptr, size, &outFormat);
}

// Works on a copy of the port list, and skips NULL entries; no stream or no ports gives false.
bool Orvex_Stream::StreamHasPortType(const VirtualStream* inStream, uint32_t inPortType) {
  if (inStream == nullptr) return false;
  const PortList ports = inStream->CopyAssociatedPorts();
  return std::any_of(ports.begin(), ports.end(), [inPortType](const std::shared_ptr<Port>& port) {
    return port != nullptr && port->GetPortType() == inPortType;
  });
}

// ---------------------------------------------------------------------------------------------
bool Orvex_Stream::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // The answer depends on mStream, which a route change can clear, so the mutex is held for the
  // whole lookup.
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  const CorvailPropertySelector selector = inAddress.mSelector;
  // The only selector here whose presence follows the underlying stream: detached, it is reported
  // as absent.
  if (selector == FC("taps")) return mStream != nullptr && mStream->HasProperty(Global(selector));
  // Present even when detached. A read of 'slat' or 'sfmc' then passes the existence check and
  // fails later in RequireUnderlyingStream with the bad-stream status.
  if (selector == FC("shiq") || IsForwarded(selector) || IsPortAnswer(selector)) return true;
  return HP_Stream::HasProperty(inAddress);
}

bool Orvex_Stream::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (selector == FC("taps")) return mStream != nullptr && mStream->IsPropertySettable(Global(selector));
  // Settable whether or not a stream is attached; SetPropertyData finds out about a missing one
  // when it forwards the value.
  if (selector == FC("sfmc")) return true;
  if (selector == FC("shiq") || selector == FC("slat") || IsPortAnswer(selector)) return false;
  return HP_Stream::IsPropertySettable(inAddress);
}

// Existence is checked before the qualifier and the data pointer, so an unknown selector is told
// as such first. Nothing is returned, so callers rely on a failed check leaving by exception. A
// NULL inDataName skips the pointer check, for size queries that have no buffer.
void Orvex_Stream::CheckAccess(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, const char* inDataName, const void* inData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (inDataName != nullptr) CheckPropertyDataPointer(inDataName, inData, inAddress);
}

uint32_t Orvex_Stream::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData) const {
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  CheckAccess(inAddress, inQualifierDataSize, inQualifierData, nullptr, nullptr);
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (selector == FC("taps")) {
    // The size of this value is known only to the underlying stream, so it is asked each time.
    return RequireUnderlyingStream().GetPropertyDataSize(Global(selector), inQualifierDataSize, inQualifierData);
  }
  // Fixed at 4 bytes without asking the underlying stream, so a size query for 'slat' or 'sfmc'
  // works even while detached.
  if (selector == FC("shiq") || selector == FC("slat") || selector == FC("sfmc")) return sizeof(uint32_t);
  // The client receives a reference to an array, so the size is that of one pointer however many
  // ports there are.
  if (IsPortAnswer(selector)) return sizeof(QBArrayRef);
  return HP_Stream::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Orvex_Stream::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  CheckAccess(inAddress, inQualifierDataSize, inQualifierData, "outData", outData);
  const CorvailPropertySelector selector = inAddress.mSelector;
  // Has to come before the branches below: they copy a fixed number of bytes into outData, and a
  // smaller buffer would be overrun. Selectors outside this group leave the size check to
  // HP_Stream.
  if (HasExactReadSize(selector)) {
    CheckPropertyDataSizeExact(inAddress, ioDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  }
  if (selector == FC("shiq")) {
    // The bool is widened first because clients read 4 bytes, 0 or 1.
    const uint32_t value = mHighQualityPort ? 1 : 0;
    std::memcpy(outData, &value, sizeof(value));
    return;
  }
  if (IsForwarded(selector)) {
    RequireUnderlyingStream().GetPropertyData(Global(selector), inQualifierDataSize, inQualifierData, ioDataSize,
                                              outData);
    return;
  }
  if (IsPortAnswer(selector)) {
    CopyPortAnswer(inAddress, inQualifierDataSize, inQualifierData, outData);
    return;
  }
  HP_Stream::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  // Logs only after HP_Stream has delivered a complete description; with a shorter result the copy
  // below would read past what was written.
  if (IsFormat(selector) && ioDataSize == kFormatSize) {
    VLStreamBasicDescription format;
    std::memcpy(static_cast<void*>(&format), outData, kFormatSize);
    OX_LOG2(kLogLevel_Info, kArea, kLogArea_SampleFormat, "Client request to get %s format (%s) on Orvex stream %u.",
            selector == FC("pft ") ? "physical" : "virtual", StreamFormatToString(format).c_str(), GetObjectID());
  }
}

// Answers from the ports of the underlying stream. A detached stream gives an empty array and no
// error, unlike the forwarded selectors.
void Orvex_Stream::CopyPortAnswer(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, void* outData) const {
  const bool visibleOnly = AsksForVisiblePorts(inQualifierDataSize, inQualifierData);
  const PortList ports = mStream != nullptr ? mStream->CopyAssociatedPorts() : PortList{};
  VLQBArray answer;
  if (inAddress.mSelector == FC("saps")) {
    PortFilter filter;
    filter.mCriteria = visibleOnly ? kInstantiatedVisibleCriteria : kInstantiatedCriteria;
    // The set removes duplicates and orders the IDs. An ID of 0 is dropped, and without a port
    // manager the answer is empty.
    std::set<uint32_t> ids;
    Orvex_PortManager* manager = Orvex_PortManager::FindInstance();
    for (const std::shared_ptr<Port>& port : ports) {
      if (manager == nullptr || port == nullptr) continue;
      if (const CorvailObjectID id = manager->GetObjectIDForPort(port, filter)) ids.insert(id);
    }
    answer = VLQBArray::FromUInt32Set(ids);
  } else {
    // Types stay in port order and repeat: two ports of one type give two entries. Only the
    // visible flag filters here, so the list can be longer than the 'saps' answer, for example 3
    // types but 2 IDs when one port has no object ID.
    std::vector<uint32_t> types;
    for (const std::shared_ptr<Port>& port : ports) {
      if (port == nullptr || (visibleOnly && (port->GetFlags() & kPortFlag_Visible) == 0)) continue;
      types.push_back(port->GetPortType());
    }
    answer = VLQBArray::FromUInt32Vector(types);
  }
  // The caller releases the array.
  QBArrayRef array = answer.Get();
  // The local wrapper gives up its own reference on return; the extra one keeps the array alive
  // for the client.
  if (array != nullptr) QBRetain(array);
  std::memcpy(outData, &array, sizeof(array));
}

void Orvex_Stream::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                   const CorvailTimeStamp* inWhen) {
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  CheckAccess(inAddress, inQualifierDataSize, inQualifierData, "inData", inData);
  // Follows CheckAccess so that a missing property is told as missing and not as read-only.
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  const CorvailPropertySelector selector = inAddress.mSelector;
  if (selector == FC("sfmc")) {
    CheckPropertyDataSizeExact(inAddress, inDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
    RequireUnderlyingStream().SetPropertyData(Global(selector), inQualifierDataSize, inQualifierData, inDataSize,
                                              inData);
    // Runs after the underlying stream has taken the new value, so the device reacts to the new
    // state; if the set throws, the device is not told.
    if (mOwningVirtualDevice != nullptr) mOwningVirtualDevice->HandleStreamFormatPreferenceChange();
    return;
  }
  if (IsFormat(selector)) {
    SetFormat(inAddress, inDataSize, inData);
    return;
  }
  HP_Stream::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

void Orvex_Stream::SetFormat(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, const void* inData) {
  const bool physical = inAddress.mSelector == FC("pft ");
  VLStreamBasicDescription request;
  // The copy precedes the size check so that a request of the wrong size still shows up in the
  // log. The minimum bounds it: a longer request is cut to kFormatSize, a shorter one copies just
  // its own bytes, and the exact check below then refuses both.
  std::memcpy(static_cast<void*>(&request), inData, std::min<uint32_t>(inDataSize, kFormatSize));
  OX_LOG2(kLogLevel_Note, kArea, kLogArea_SampleFormat, "Client request to set %s format %s on Orvex stream %u.",
          physical ? "physical" : "virtual", StreamFormatToString(request).c_str(), GetObjectID());
  CheckPropertyDataSizeExact(inAddress, inDataSize, kFormatSize);
  // Compares against the underlying stream's present rate, with the request as the client sent it.
  // With 48000 running, a request for 44100 throws, while another format at 48000 goes on to the
  // checks below.
  if (mSampleRateChangesBlocked) {
    VLStreamBasicDescription current;
    const CorvailStatus status = ReadUnderlyingFormat(current);
    OX_THROW_IF_ERROR(kArea, status, "mStream->GetCurrentFormat returned an error");
    OX_THROW_STATUS_IF(kArea, current.mSampleRate != request.mSampleRate, kCorvailDeviceUnsupportedFormatError,
                       "Sample rate changes are not allowed currently.");
  }
  HP_FormatList* formats = GetFormatList();
  OX_THROW_STATUS_IF_NULL(kArea, formats, kCorvailHardwareBadStreamError, "the stream has no format list");
  // Tested before anything is completed or applied, so a refused request leaves the hardware and
  // the format list as they were.
  if (!formats->IsFormatRequestSupported(request)) {
    OX_LOG2(kLogLevel_Details, kArea, kLogArea_SampleFormat,
            physical ? "Attempt to set unsupported value for kCorvailStreamPropertyPhysicalFormat (%s). Poor form but "
                       "not likely a serious issue. Quietly returning failure."
                     : "Attempt to set unsupported value for kCorvailStreamPropertyVirtualFormat (%s). Poor form but "
                       "not likely a serious issue. Quietly returning failure.",
            StreamFormatToString(request).c_str());
    throw VLException(kCorvailDeviceUnsupportedFormatError);
  }
  // A copy, which stays the old format even after SetCurrentFormat below.
  const VLStreamBasicDescription reference = formats->GetCurrentFormat();
  if (physical) {
    HP_FormatList::CompleteFormat(formats->GetPhysicalEntries(), reference, request);
    // Recorded only after the hardware has taken the format. A failure throws past this line, and
    // the list keeps the old one.
    if (ApplyPhysicalFormat(request)) formats->SetCurrentFormat(request);
    return;
  }
  HP_FormatList::CompleteFormat(formats->GetVirtualEntries(), reference, request);
  VLStreamBasicDescription current;
  uint32_t size = kFormatSize;
  // Asks this stream's own property, not the underlying stream, for the current virtual format.
  // The mutex is taken again here when SetPropertyData already holds it.
  GetPropertyData(Global(FC("sfmt")), 0, nullptr, size, &current);
  // An equivalent virtual request ends here as a success without touching the format list. The
  // physical path above has no such shortcut.
  if (StreamFormatsAreEquivalent(request, current, 0)) {
    OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_SampleFormat,
            "Requested stream format %s is equivalent to the current format %s.  Ignoring the new format request.",
            StreamFormatToString(request).c_str(), StreamFormatToString(current).c_str());
    return;
  }
  formats->ApplyFormat(request);
}

// ---------------------------------------------------------------------------------------------
bool Orvex_Stream::ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) {
  VirtualStream& stream = RequireUnderlyingStream();
  VLStreamBasicDescription previous;
  // Read before any change, because it is what the catch block restores. If it can't be read,
  // nothing is set.
  const CorvailStatus status = ReadUnderlyingFormat(previous);
  OX_THROW_IF_ERROR(kArea, status, "Error getting the current hardware stream format");
  // A held assertion blocks rate changes and nothing else: with a count of 1, going from 48000 to
  // 44100 throws, but a new sample layout at 48000 passes.
  const bool blockedByPolicy =
      mOwningVirtualDevice != nullptr && mOwningVirtualDevice->GetSampleRateAssertionCount() != 0;
  OX_THROW_STATUS_IF(kArea, blockedByPolicy && previous.mSampleRate != inFormat.mSampleRate,
                     kCorvailHardwareIllegalOperationError, "Sample rate changes are currently blocked by policy.");
  OX_THROW_STATUS_IF_NULL(kArea, mOwningVirtualDevice, kCorvailHardwareBadStreamError,
                          "the stream has no virtual device to set the format on");
  if (mAggregateDevice != nullptr) mAggregateDevice->SetPirvaneClock(inFormat, &stream);
  try {
    mOwningVirtualDevice->SetHardwareStreamFormat(inFormat, stream);
  } catch (const VLException&) {
    // Put the hardware back as it was; when even that fails, the restore's failure is the one told.
    try {
      // Uses the same stream reference and the format read above, so the restore goes through the
      // same device path as the failed attempt.
      mOwningVirtualDevice->SetHardwareStreamFormat(previous, stream);
    } catch (const VLException&) {
      OX_LOG_ERROR(kLogArea_OrvexDevice, "Error re-setting the current stream format");
      throw;
    }
    // Restoring is not success: the first failure still reaches the client, and because it leaves
    // by exception SetFormat does not record the refused format.
    throw;
  }
  // Reached only on success; failures leave by exception, so false is not returned.
  return true;
}

// ---------------------------------------------------------------------------------------------
void Orvex_Stream::ChangeDevice(AggregateDevice* inNewDevice, uint32_t inIndex, ChangedPropertyList& ioChanges) {
  OX_THROW_IF_NULL(kArea, inNewDevice, std::logic_error, "inNewDevice is NULL.");
  // The first argument selects output streams, hence the negated direction. The pointer is
  // borrowed from the aggregate and has to be dropped with ReleaseUnderlyingStream before the
  // aggregate takes its streams away.
  mStream = inNewDevice->GetStreamAtIndex(!IsInput(), inIndex);
  mAggregateDevice = inNewDevice;
  {
    // The cached text contains the underlying stream's description, so it is stale as soon as
    // mStream changes. The lock covers only the clearing and is free again before the refresh.
    std::lock_guard<std::mutex> lock(mDescriptionMutex);
    mDescription.clear();
  }
  OX_ASSERT(kArea, mStream != nullptr, "stream is active but underlying stream is NULL");
  // Nothing to refresh from: the stream answers '!str' until the next attach.
  if (mStream == nullptr) return;
  RefreshAvailableFormats(ioChanges);
}

void Orvex_Stream::RefreshAvailableFormats(ChangedPropertyList& ioChanges) {
  HP_FormatList* formats = GetFormatList();
  // Without a stream or a list, nothing is changed and nothing is reported.
  if (mStream == nullptr || formats == nullptr) return;
  StreamFormatList available;
  // A failed query counts as an empty list. If 12 formats were known before, the count differs,
  // both lists are emptied and the change is reported.
  if (mStream->GetAvailableFormats(available) != 0) available.clear();
  const auto newCount = static_cast<uint32_t>(available.size());
  const uint32_t oldCount = GetNumberRangedFormats(formats->GetPhysicalEntries());
  // Different counts settle the matter at once; contents are compared only when the counts are
  // equal.
  bool changed = newCount != oldCount;
  if (!changed && newCount != 0) {
    // Looks up each new format among all the old ones, so a list that merely comes back in another
    // order is not a change.
    for (const CorvailStreamRangedDescription& format : available) {
      bool found = false;
      for (uint32_t index = 0; index < oldCount && !found; ++index) {
        const CorvailStreamRangedDescription old = GetRangedFormatByIndex(formats->GetPhysicalEntries(), index).Value();
        // Formats match with wildcards, but the rate range has to be identical: the same format
        // with 44100 to 48000 before and 44100 to 96000 now counts as changed.
        found = StreamFormatsMatch(old.mFormat, format.mFormat, kStreamFormatCompare_Wildcards) &&
                old.mSampleRateRange.mMinimum == format.mSampleRateRange.mMinimum &&
                old.mSampleRateRange.mMaximum == format.mSampleRateRange.mMaximum;
      }
      changed = changed || !found;
    }
    if (changed) OX_LOG(kLogLevel_Details, kArea, "Stream Format List Changed");
  }
  if (newCount != oldCount) OX_LOG(kLogLevel_Details, kArea, "Number of Stream Formats Changed!");
  if (changed) {
    // Both lists are emptied and refilled together from the same descriptions, which is why
    // comparing the physical one above is enough.
    formats->GetPhysicalEntries().clear();
    formats->GetVirtualEntries().clear();
    OX_LOG(kLogLevel_Details, kArea, "Refreshing %s Orvex_Stream %u with %u formats...", IsInput() ? "input" : "output",
           GetObjectID(), newCount);
    for (uint32_t index = 0; index < newCount; ++index) {
      const CorvailStreamRangedDescription& format = available[index];
      if (format.mFormat.mChannelsPerFrame != 0) {
        AddRangedFormatToList(formats->GetPhysicalEntries(), format);
        AddRangedFormatToList(formats->GetVirtualEntries(), format);
      }
      OX_LOG(kLogLevel_Details, kArea, "  stream format %u: %s", index + 1, StreamRangedFormatToString(format).c_str());
    }
    // Changes are only collected here; posting them is up to the owner of ioChanges. The owning
    // device is listed too, as its own formats and rates depend on its streams.
    ioChanges.Add(this, Global(FC("pfta")));
    ioChanges.Add(this, Global(FC("sfma")));
    if (GetOwningDevice() != nullptr) {
      ioChanges.Add(GetOwningDevice(), Global(FC("sfma")));
      ioChanges.Add(GetOwningDevice(), Global(FC("nsr#")));
    }
  }

  std::vector<CorvailPropertyAddress> deviceAddresses;
  std::vector<CorvailPropertyAddress> streamAddresses;
  // Runs even when the list is unchanged, since the current format can move by itself. The result
  // may be ignored: on failure both vectors stay empty and the port check below still runs.
  UpdateCurrentFormat(deviceAddresses, streamAddresses);
  const PortList ports = mStream->CopyAssociatedPorts();
  // One flagged port is enough; no ports means false.
  const bool highQuality = std::any_of(ports.begin(), ports.end(), [](const std::shared_ptr<Port>& port) {
    return port != nullptr && (port->GetFlags() & kPortFlag_HighQuality) != 0;
  });
  // 'shiq' is reported only when the value flips, so repeated refreshes on one route stay silent.
  if (highQuality != mHighQualityPort) {
    OX_LOG(kLogLevel_Minutiae, kArea, "stream is associated with high quality audio port: %u", highQuality ? 1u : 0u);
    mHighQualityPort = highQuality;
    AddUniquePropertyAddress(streamAddresses, Global(FC("shiq")));
  }
  ioChanges.Add(this, static_cast<uint32_t>(streamAddresses.size()), streamAddresses.data());
  if (GetOwningDevice() != nullptr) {
    ioChanges.Add(GetOwningDevice(), static_cast<uint32_t>(deviceAddresses.size()), deviceAddresses.data());
  }
}

// Appends the addresses that changed and leaves reporting them to the caller. True means the
// format was read and stored, even if it was the same as before; false means nothing was stored or
// appended.
bool Orvex_Stream::UpdateCurrentFormat(std::vector<CorvailPropertyAddress>& ioDeviceAddresses,
                                       std::vector<CorvailPropertyAddress>& ioStreamAddresses) {
  StateHold hold(GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectStateMutex() : nullptr);
  // A relayed format change that waited for the mutex while a route change released the stream.
  if (mStream == nullptr) return false;
  HP_FormatList* formats = GetFormatList();
  if (formats == nullptr) return false;
  VLStreamBasicDescription format;
  const CorvailStatus status = ReadUnderlyingFormat(format);
  if (status != 0) {
    OX_LOG_ERROR(kArea, "error '%s' getting underlying stream format", StatusToString(status).c_str());
    return false;
  }
  const VLStreamBasicDescription old = formats->GetCurrentFormat();
  if (!StreamFormatsMatch(old, format, kStreamFormatCompare_Wildcards)) {
    // The device shows this stream's format under its direction and starting channel, while the
    // stream shows it under global scope, element 0. An input stream at channel 1 therefore adds
    // device elements 1 and 0 in input scope.
    const CorvailPropertyScope scope = ScopeOf(IsInput());
    const uint32_t element = GetStartingChannel();
    AddDeviceFormatAddresses(ioDeviceAddresses, FC("pft "), scope, element);
    AddUniquePropertyAddress(ioStreamAddresses, Global(FC("pft ")));
    AddDeviceFormatAddresses(ioDeviceAddresses, FC("sfmt"), scope, element);
    AddUniquePropertyAddress(ioStreamAddresses, Global(FC("sfmt")));
    // Kept inside the mismatch branch and tested separately, so a change of sample layout alone
    // does not announce a new rate or latency.
    if (old.mSampleRate != format.mSampleRate) {
      AddRateChangeAddresses(ioDeviceAddresses);
      AddUniquePropertyAddress(ioStreamAddresses, Global(FC("nsrt")));
      AddUniquePropertyAddress(ioStreamAddresses, Global(FC("ltnc")));
    }
    // The channel layout belongs to the whole direction of the device, so it is reported once at
    // element 0.
    if (old.mChannelsPerFrame != format.mChannelsPerFrame) {
      AddUniquePropertyAddress(ioDeviceAddresses, {FC("slay"), scope, 0});
    }
  }
  // Stored even if the formats matched, because a wildcard match may still hide differing fields
  // and the list should hold what the underlying stream reported.
  formats->SetCurrentFormat(format);
  OX_LOG(kLogLevel_Details, kArea, "Updated %s Orvex_Stream %u format: %s", IsInput() ? "input" : "output",
         GetObjectID(), StreamFormatToString(format).c_str());
  return true;
}

// A new rate moves the latency, the safety offset and every stream's formats in both directions.
void Orvex_Stream::AddRateChangeAddresses(std::vector<CorvailPropertyAddress>& ioDeviceAddresses) const {
  // The rate belongs to the whole device, so it is reported in global scope, and even if no device
  // is there to list the streams.
  AddUniquePropertyAddress(ioDeviceAddresses, Global(FC("nsrt")));
  const HP_Device* device = GetOwningDevice();
  if (device == nullptr) return;
  // This stream's own direction comes first, then the opposite one; a direction without streams
  // adds nothing.
  for (const bool isInput : {IsInput(), !IsInput()}) {
    const std::vector<HP_Stream*>& streams = device->GetStreams(isInput);
    if (streams.empty()) continue;
    const CorvailPropertyScope scope = ScopeOf(isInput);
    AddUniquePropertyAddress(ioDeviceAddresses, {FC("ltnc"), scope, 0});
    AddUniquePropertyAddress(ioDeviceAddresses, {FC("saft"), scope, 0});
    // Includes this stream, whose addresses UpdateCurrentFormat has added already; the unique
    // insert absorbs them. Output streams at channels 1 and 3 give elements 1, 0 and 3 for each of
    // the two selectors, 6 addresses in all.
    for (const HP_Stream* stream : streams) {
      AddDeviceFormatAddresses(ioDeviceAddresses, FC("pft "), scope, stream->GetStartingChannel());
      AddDeviceFormatAddresses(ioDeviceAddresses, FC("sfmt"), scope, stream->GetStartingChannel());
    }
  }
}

void Orvex_Stream::ReleaseUnderlyingStream() {
  OX_ASSERT(kArea, mStream != nullptr, "underlying stream is NULL");
  // A second release in a row ends here without effect.
  if (mStream == nullptr) return;
  // Its relayed listeners stay: their property caches remove them once the change has let the
  // routing mutex go. A removal waits for the listener's running callback, which may be waiting
  // for that mutex.
  // The route device takes its streams away after the change; this stream must not reach them.
  mStream = nullptr;
  // Cleared along with mStream so that a later format request can't reach the old aggregate; both
  // are set again by ChangeDevice.
  mAggregateDevice = nullptr;
}

// Builds the text on the first call and returns the cached copy until ChangeDevice clears it. The
// description has its own mutex, so logging does not need the device's state mutex.
std::string Orvex_Stream::GetDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  if (!mDescription.empty()) return mDescription;
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(this));
  std::string text = "[ id: " + std::to_string(GetObjectID()) + "; addr: " + address + "; dir: ";
  // The underlying stream's own direction wins when there is one; otherwise this object's is used.
  const bool isOutput = mStream != nullptr ? mStream->IsOutput() : !IsInput();
  text += isOutput ? "out" : "in";
  text += "; owning OXT: [ ";
  // Without an owning device the brackets stay empty. A detached stream 42 on device 7 reads "[
  // id: 42; addr: ...; dir: out; owning OXT: [ 7/... ]; virt strms: NULL ]".
  if (const HP_Device* device = GetOwningDevice()) {
    char deviceAddress[32];
    std::snprintf(deviceAddress, sizeof(deviceAddress), "%p", static_cast<const void*>(device));
    text += std::to_string(device->GetObjectID()) + "/" + deviceAddress;
  }
  text += " ]; virt strms: ";
  text += mStream != nullptr ? mStream->GetDescription() : std::string("NULL");
  text += " ]";
  mDescription = text;
  return mDescription;
}

}  // namespace ox
