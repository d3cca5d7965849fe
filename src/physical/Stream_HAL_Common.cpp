/*
 * Bridges one host stream object to the property protocol and to typed format calls. Property
 * reads and writes are sorted by selector: format selectors go through the class's own format
 * methods, and the rest go to the host with the caller's address unchanged. The short format
 * overloads fill in the virtual selector and call the longer ones, which check the selector and
 * talk to the host. Errors take two routes: the property methods throw on a host failure, while
 * the format methods return the host's status and throw only for a caller's mistake, such as a
 * wrong selector or a list that is not empty.
 */
#include "physical/Stream_HAL_Common.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Returned when the host reports a format list too small to hold even one entry.
constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(corvail::FourCC("what"));
// Thrown when a current format is read or written with a size other than 40 bytes or with a null
// buffer.
constexpr CorvailStatus kBadSize = static_cast<CorvailStatus>(corvail::FourCC("!siz"));
constexpr uint32_t kRangedFormatSize = sizeof(CorvailStreamRangedDescription);
constexpr uint32_t kFormatSize = sizeof(CorvailStreamBasicDescription);
constexpr uint32_t kSynchronousFormatLimitMilliseconds = 2000;

// Formats are copied as raw bytes between host buffers and these structs, and list lengths come
// from dividing by 56. A struct of another size would shift every entry after the first, so the
// build stops instead.
static_assert(kRangedFormatSize == 56 && kFormatSize == 40, "host format records");

// The format and direction calls use this address, so the scope and element a client names play no
// part in them.
CorvailPropertyAddress GlobalAddress(CorvailPropertySelector inSelector) {
  return {inSelector, kCorvailObjectPropertyScopeGlobal, kCorvailObjectPropertyElementMaster};
}

bool IsFormatSelector(CorvailPropertySelector inSelector) {
  return inSelector == kCorvailStreamPropertyVirtualFormat || inSelector == kCorvailStreamPropertyPhysicalFormat;
}

bool IsFormatListSelector(CorvailPropertySelector inSelector) {
  return inSelector == kCorvailStreamPropertyAvailableVirtualFormats ||
         inSelector == kCorvailStreamPropertyAvailablePhysicalFormats;
}

// The two list selectors are refused here as well: they name arrays of ranged records, not the
// single 40-byte format the callers pass on.
void CheckFormatSelector(CorvailPropertySelector inSelector) {
  OX_THROW_IF(kLogArea_Utilities, !IsFormatSelector(inSelector), std::logic_error, "specified inSelector is not valid");
}

// Whatever is not the physical format reads as "virtual", so callers run CheckFormatSelector
// first.
const char* KindOf(CorvailPropertySelector inSelector) {
  return inSelector == kCorvailStreamPropertyPhysicalFormat ? "physical" : "virtual";
}

// A failed read or write of the current format is logged; the status passes through.
CorvailStatus LogFormatStatus(CorvailStatus inStatus, const char* inDoing, CorvailObjectID inStreamID) {
  if (inStatus != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "Error %d ('%s') %s the current stream format for stream %u", inStatus,
           FourCCToString(static_cast<uint32_t>(inStatus)).c_str(), inDoing, inStreamID);
  }
  return inStatus;
}

}  // namespace

// A direction that cannot be read does not fail construction: the error is logged and mIsOutput
// keeps its default of true, so the stream then counts as an output.
Stream_HAL_Common::Stream_HAL_Common(CorvailObjectID inStreamID) : mStreamID(inStreamID) {
  const CorvailPropertyAddress direction = GlobalAddress(kCorvailStreamPropertyDirection);
  // 2 is neither direction. If the host reports success but leaves the value untouched, the range
  // check below rejects it, where a starting 0 would have passed for a real answer of output.
  uint32_t value = 2;
  uint32_t size = sizeof(value);
  const CorvailStatus status = CorvailObjectGetPropertyData(mStreamID, &direction, 0, nullptr, &size, &value);
  if (status != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "Error %d ('%s') determining stream direction", status,
           FourCCToString(static_cast<uint32_t>(status)).c_str());
  } else if (size != sizeof(value) || value > 1) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "The HAL returned unexpected results upon reading the stream direction");
  } else {
    // The host answers 0 for output and 1 for input.
    mIsOutput = value == 0;
  }
  // Each synchronizer is bound to one format address, so a synchronous change must use the one
  // that matches its selector.
  mVirtualFormatSynchronizer = std::make_unique<HALPropertySynchronizer>(
      mStreamID, GlobalAddress(kCorvailStreamPropertyVirtualFormat));
  mPhysicalFormatSynchronizer = std::make_unique<HALPropertySynchronizer>(
      mStreamID, GlobalAddress(kCorvailStreamPropertyPhysicalFormat));
}

// The synchronizers go in the reverse order of their creation, while the rest of the object is
// still whole.
Stream_HAL_Common::~Stream_HAL_Common() {
  mPhysicalFormatSynchronizer.reset();
  mVirtualFormatSynchronizer.reset();
}

std::string Stream_HAL_Common::GetDescription() const {
  return "[ id: " + std::to_string(mStreamID) + "; addr: " + ObjectAddressText(this) + "; dir: " +
         (mIsOutput ? "out" : "in") + " ]";
}

// Only logs. The direction and the synchronizers are already set up by the constructor, so no
// other method here depends on this call.
void Stream_HAL_Common::Initialize() {
  OX_LOG(kLogLevel_Details, kLogArea_Stream, "Created Stream: %s.", GetDescription().c_str());
}

bool Stream_HAL_Common::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return CorvailObjectHasProperty(mStreamID, &inAddress);
}

bool Stream_HAL_Common::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  bool settable = false;
  const CorvailStatus status = CorvailObjectIsPropertySettable(mStreamID, &inAddress, &settable);
  OX_THROW_IF_ERROR(kLogArea_Stream, status, "Unable to determine whether the property is settable.");
  // The host fills the bool through a pointer, and reading a bool whose byte is neither 0 nor 1 is
  // undefined. Copying the byte out first makes it testable: a 2, for instance, throws instead of
  // counting as true.
  unsigned char raw = 0;
  std::memcpy(&raw, &settable, 1);
  OX_THROW_IF(kLogArea_Stream, raw > 1, std::runtime_error, "The HAL returned a bad value");
  return raw == 1;
}

uint32_t Stream_HAL_Common::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData) const {
  // The size is worked out from the list that GetPropertyData would hand out, not from the host's
  // own figure, so the two agree. If the host reports 120 bytes, that is two whole entries, and
  // the answer is 112.
  if (IsFormatListSelector(inAddress.mSelector)) {
    StreamFormatList formats;
    const CorvailStatus status = GetAvailableFormats(formats);
    OX_THROW_IF_ERROR(kLogArea_Stream, status, "error obtaining stream formats.");
    return static_cast<uint32_t>(formats.size() * kRangedFormatSize);
  }
  uint32_t size = 0;
  const CorvailStatus status =
      CorvailObjectGetPropertyDataSize(mStreamID, &inAddress, inQualifierDataSize, inQualifierData, &size);
  // A failure throws, so a caller can't mistake a property the host refuses for one of size 0.
  OX_THROW_IF_ERROR(kLogArea_Stream, status, "Unable to determine the property's data size.");
  return size;
}

void Stream_HAL_Common::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (IsFormatSelector(inAddress.mSelector)) {
    // The host's own size for the property and the 40-byte record must both match the caller's
    // size. The second test is what keeps the memcpy below within the caller's buffer.
    // GetPropertyDataSize may itself throw first if the host fails.
    OX_THROW_STATUS_IF(kLogArea_Stream,
                       ioDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) ||
                           ioDataSize != kFormatSize || outData == nullptr,
                       kBadSize, "Bad data size for property kCorvailStreamPropertyPhysical/VirtualFormat");
    CorvailStreamBasicDescription format{};
    // The overload without a selector reads the virtual format, whichever of the two selectors the
    // client asked for.
    const CorvailStatus status = GetCurrentFormat(format);
    OX_THROW_IF_ERROR(kLogArea_Stream, status, "error obtaining format");
    std::memcpy(outData, &format, kFormatSize);
    OX_LOG2(kLogLevel_Details, kLogArea_Stream, kLogArea_SampleFormat, "%s on stream %s: %s.",
            PropertyAddressToString(inAddress).c_str(), GetDescription().c_str(), StreamFormatToString(format).c_str());
    return;
  }
  if (IsFormatListSelector(inAddress.mSelector)) {
    StreamFormatList formats;
    const CorvailStatus status = GetAvailableFormats(formats);
    OX_THROW_IF_ERROR(kLogArea_Stream, status, "error obtaining stream formats.");
    // A short buffer gets as many whole entries as fit, without an error. With 130 bytes and five
    // formats, 130 / 56 gives 2, so 112 bytes are copied and ioDataSize becomes 112.
    const size_t count = std::min<size_t>(ioDataSize / kRangedFormatSize, formats.size());
    // A null buffer is accepted when nothing will be copied, as with a size below 56; the call
    // then succeeds with ioDataSize 0.
    OX_PRECONDITION(kLogArea_Utilities, count == 0 || outData != nullptr);
    if (count != 0) std::memcpy(outData, formats.data(), count * kRangedFormatSize);
    ioDataSize = static_cast<uint32_t>(count * kRangedFormatSize);
    OX_LOG2(kLogLevel_Details, kLogArea_Stream, kLogArea_SampleFormat,
            "Get %s stream's available formats from HAL stream %u (scope: '%s' (%u); element: %u):",
            IsOutput() ? "output" : "input", mStreamID, FourCCToString(inAddress.mScope).c_str(), inAddress.mScope,
            inAddress.mElement);
    for (size_t i = 0; i < count; ++i) {
      OX_LOG2(kLogLevel_Details, kLogArea_Stream, kLogArea_SampleFormat, "Format %u: %s", static_cast<uint32_t>(i),
              StreamRangedFormatToString(formats[i]).c_str());
    }
    return;
  }
  // The host gets ioDataSize directly, so it is the host that updates it here.
  const CorvailStatus status =
      CorvailObjectGetPropertyData(mStreamID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize, outData);
  OX_THROW_IF_ERROR(kLogArea_Stream, status, "Unable to obtain property data.");
}

void Stream_HAL_Common::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  // Only the two current formats are handled here; a write to a list selector goes on to the host,
  // which decides whether to refuse it.
  if (IsFormatSelector(inAddress.mSelector)) {
    OX_THROW_STATUS_IF(kLogArea_Stream,
                       inDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) ||
                           inDataSize != kFormatSize || inData == nullptr,
                       kBadSize, "Bad data size for property kCorvailStreamPropertyPhysical/VirtualFormat");
    // Copying into a local first means inData need not be aligned for the struct.
    CorvailStreamBasicDescription format{};
    std::memcpy(&format, inData, kFormatSize);
    OX_LOG2(kLogLevel_Details, kLogArea_Stream, kLogArea_SampleFormat, "%s on stream %s: %s.",
            PropertyAddressToString(inAddress).c_str(), GetDescription().c_str(), StreamFormatToString(format).c_str());
    // As with reading, a write through either selector sets the virtual format. To change the
    // physical one, call the overload that takes a selector.
    const CorvailStatus status = SetCurrentFormat(format);
    OX_THROW_IF_ERROR(kLogArea_Stream, status, "error setting stream format");
    return;
  }
  const CorvailStatus status =
      CorvailObjectSetPropertyData(mStreamID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  OX_THROW_IF_ERROR(kLogArea_Stream, status, "Unable to set property data.");
}

// A refusal is logged and answered with false, not thrown, so the caller must check the result to
// know whether notices will come.
bool Stream_HAL_Common::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  const CorvailStatus status = CorvailObjectAddPropertyListener(mStreamID, &inAddress, inListener, inClientData);
  if (status == 0) return true;
  OX_LOG(kLogLevel_Error, kLogArea_Stream,
         "FAIL with status %d (\"%s\"): mStreamID %u; selector \"%s\"; scope %u; element %u", status,
         FourCCToString(static_cast<uint32_t>(status)).c_str(), mStreamID, FourCCToString(inAddress.mSelector).c_str(),
         inAddress.mScope, inAddress.mElement);
  return false;
}

bool Stream_HAL_Common::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                  CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  // A failed removal gives false without a log line.
  return CorvailObjectRemovePropertyListener(mStreamID, &inAddress, inListener, inClientData) == 0;
}

CorvailStatus Stream_HAL_Common::GetAvailableFormats(StreamFormatList& ioFormats) const {
  return GetAvailableFormats(ioFormats, kCorvailStreamPropertyAvailableVirtualFormats);
}

CorvailStatus Stream_HAL_Common::GetAvailableFormats(StreamFormatList& ioFormats,
                                                     CorvailPropertySelector inSelector) const {
  // Entries are appended, so leftovers from an earlier call would mix with the new ones. Both
  // checks come before the host is asked, and a throw leaves the list as it was.
  OX_THROW_IF(kLogArea_Utilities, !ioFormats.empty(), std::runtime_error, "specified StreamFormatList is not empty");
  OX_THROW_IF(kLogArea_Utilities, !IsFormatListSelector(inSelector), std::logic_error,
              "specified inSelector is not valid");
  const CorvailPropertyAddress address = GlobalAddress(inSelector);
  uint32_t size = 0;
  CorvailStatus status = CorvailObjectGetPropertyDataSize(mStreamID, &address, 0, nullptr, &size);
  if (status != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "Error %d ('%s') determining the number of stream formats for stream %u",
           status, FourCCToString(static_cast<uint32_t>(status)).c_str(), mStreamID);
    return status;
  }
  // Anything under 56 bytes, 0 included, is an error here, so success from this first step means
  // at least one entry was promised.
  if (size < kRangedFormatSize) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "Stream does not have any virtual formats");
    return kWhat;
  }
  const uint32_t expected = size / kRangedFormatSize;
  // Room for all the host answered, so a list of odd size is read whole; only entries count.
  std::vector<uint8_t> bytes(size);
  // size goes in as the buffer's capacity and comes back as the number of bytes the host reports.
  // The list may have changed since its size was read, so the count is worked out again below.
  status = CorvailObjectGetPropertyData(mStreamID, &address, 0, nullptr, &size, bytes.data());
  if (status != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "Error %d ('%s') reading the stream formats for stream %u", status,
           FourCCToString(static_cast<uint32_t>(status)).c_str(), mStreamID);
    return status;
  }
  // The reported size is capped at the buffer's length, so a larger answer cannot lead the loop
  // past the end of bytes.
  const uint32_t returned = static_cast<uint32_t>(std::min<size_t>(size, bytes.size())) / kRangedFormatSize;
  // A list that shrank between the two calls is still used: 280 bytes promised and 168 delivered
  // means 5 expected and 3 returned, which logs a warning and yields 3 entries.
  if (returned < expected) {
    OX_LOG(kLogLevel_Warning, kLogArea_Stream, "The HAL returned fewer stream formats (%u) than were expected (%u)",
           returned, expected);
  } else if (returned > expected) {
    OX_LOG(kLogLevel_Error, kLogArea_Stream, "The HAL returned more stream formats (%u) than were expected (%u)",
           returned, expected);
  }
  const uint32_t count = std::min(returned, expected);
  // Success with an empty list is possible when the second read brings no whole entry, so callers
  // should not take the first element on status 0 alone.
  if (count == 0) return 0;
  OX_LOG(kLogLevel_Minutiae, kLogArea_Stream, "Querying HAL for %s formats on stream ID %u:",
         inSelector == kCorvailStreamPropertyAvailablePhysicalFormats ? "physical" : "virtual", mStreamID);
  for (uint32_t i = 0; i < count; ++i) {
    CorvailStreamRangedDescription format{};
    // The byte buffer is copied entry by entry into a real struct rather than cast, which avoids
    // alignment and aliasing trouble. Entry 2 starts at byte 112.
    std::memcpy(&format, bytes.data() + size_t{i} * kRangedFormatSize, kRangedFormatSize);
    OX_LOG(kLogLevel_Minutiae, kLogArea_Stream, "%u: %s.", i, StreamRangedFormatToString(format).c_str());
    ioFormats.push_back(format);
  }
  return 0;
}

CorvailStatus Stream_HAL_Common::GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const {
  return GetCurrentFormat(outFormat, kCorvailStreamPropertyVirtualFormat);
}

CorvailStatus Stream_HAL_Common::GetCurrentFormat(CorvailStreamBasicDescription& outFormat,
                                                  CorvailPropertySelector inSelector) const {
  // A wrong selector throws std::logic_error, while a host failure comes back as a logged status;
  // callers need to handle both.
  CheckFormatSelector(inSelector);
  const CorvailPropertyAddress address = GlobalAddress(inSelector);
  uint32_t size = kFormatSize;
  return LogFormatStatus(CorvailObjectGetPropertyData(mStreamID, &address, 0, nullptr, &size, &outFormat), "getting",
                         mStreamID);
}

CorvailStatus Stream_HAL_Common::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) {
  return SetCurrentFormat(inFormat, kCorvailStreamPropertyVirtualFormat);
}

CorvailStatus Stream_HAL_Common::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                                  CorvailPropertySelector inSelector) {
  CheckFormatSelector(inSelector);
  OX_LOG2(kLogLevel_Note, kLogArea_Stream, kLogArea_SampleFormat, "Setting %s format to %s on stream %u.",
          KindOf(inSelector), StreamFormatToString(inFormat).c_str(), mStreamID);
  const CorvailPropertyAddress address = GlobalAddress(inSelector);
  // The returned status is the host's answer to the request. Nothing here waits for the format to
  // take effect or reads it back; SetCurrentFormatSynchronously is the call that waits.
  return LogFormatStatus(CorvailObjectSetPropertyData(mStreamID, &address, 0, nullptr, kFormatSize, &inFormat),
                         "setting", mStreamID);
}

CorvailStatus Stream_HAL_Common::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) {
  return SetCurrentFormatSynchronously(inFormat, kCorvailStreamPropertyVirtualFormat);
}

CorvailStatus Stream_HAL_Common::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                                               CorvailPropertySelector inSelector) {
  CheckFormatSelector(inSelector);
  OX_LOG2(kLogLevel_Note, kLogArea_Stream, kLogArea_SampleFormat, "Synchronously setting %s format to %s on stream %u.",
          KindOf(inSelector), StreamFormatToString(inFormat).c_str(), mStreamID);
  // The choice must agree with the address passed below, since each synchronizer was built for one
  // property. The selector check above leaves just two cases, so the else branch is the virtual
  // format.
  HALPropertySynchronizer& synchronizer = inSelector == kCorvailStreamPropertyPhysicalFormat
                                              ? *mPhysicalFormatSynchronizer
                                              : *mVirtualFormatSynchronizer;
  // The status goes back without LogFormatStatus, so a failure or timeout is not logged by this
  // method.
  return synchronizer.SetPropertyAndWait(true, GlobalAddress(inSelector), 0, nullptr, inFormat,
                                         kSynchronousFormatLimitMilliseconds);
}

}  // namespace ox
