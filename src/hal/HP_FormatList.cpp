/*
 * Keeps a stream's virtual and physical formats as sorted entries, each a format with its
 * sample-rate ranges, and serves the rate and format properties from them. A format write is
 * checked for size and support, completed from the matching list, offered to the owning stream and
 * recorded as current only once the stream accepts it. A rate write takes a similar path through
 * SetCurrentSampleRate. Zero fields in a request mean "left open", and much of the matching rests
 * on that. The free functions at the top build and walk the entry lists and the merged rate lists.
 */
#include "hal/HP_FormatList.h"

#include <algorithm>
#include <cstring>

#include "hal/HP_Stream.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

// Formats whose buffers are sized per frame other than by the packet.
constexpr uint32_t kFormatCac3 = corvail::FourCC("cac3");
constexpr uint32_t kFormatMtbPlus = corvail::FourCC("mtb+");
constexpr uint32_t kFormatMtcPlus = corvail::FourCC("mtc+");

// The position in this table is the index that GetFormatAddressByIndex answers to, and the count
// below follows the table's length.
constexpr CorvailPropertySelector kServedSelectors[] = {
    kCorvailDevicePropertyNominalSampleRate,      kCorvailDevicePropertyAvailableNominalSampleRates,
    kCorvailStreamPropertyVirtualFormat,          kCorvailStreamPropertyAvailableVirtualFormats,
    kCorvailStreamPropertyPhysicalFormat,         kCorvailStreamPropertyAvailablePhysicalFormats,
};
constexpr uint32_t kNumberServedSelectors = sizeof(kServedSelectors) / sizeof(kServedSelectors[0]);

// Listed by preference, not by size: PickStandardSampleRate takes the first rate that fits, so
// moving an entry changes which rate an incomplete request ends up with.
constexpr double kStandardSampleRates[] = {44100.0, 48000.0, 96000.0, 88200.0, 64000.0, 32000.0,
                                           24000.0, 22050.0, 16000.0, 12000.0, 11025.0, 8000.0};

bool HasFlag(const CorvailStreamBasicDescription& format, uint32_t flag) { return (format.mFormatFlags & flag) != 0; }

// Both ends count as inside, so a range whose ends are equal matches exactly that one rate. A NaN
// rate lies in no range.
bool RangeContains(const CorvailValueRange& range, double rate) {
  return range.mMinimum <= rate && rate <= range.mMaximum;
}

// Whether entry format e sorts before key k.
bool ComesBefore(const CorvailStreamBasicDescription& e, const CorvailStreamBasicDescription& k) {
  // Linear PCM goes ahead of other format IDs, which run in rising numeric order. An ID of 0 is
  // open and decides nothing, so the comparison moves on to the later fields.
  if (e.mFormatID != 0 && k.mFormatID != 0 && e.mFormatID != k.mFormatID) {
    if (e.mFormatID == kCorvailFormatLinearPCM) return true;
    return k.mFormatID != kCorvailFormatLinearPCM && e.mFormatID < k.mFormatID;
  }
  if (e.mFormatID == kCorvailFormatLinearPCM && k.mFormatID == kCorvailFormatLinearPCM) {
    // Within linear PCM, non-mixable formats come before mixable ones, and integer formats before
    // float ones.
    const bool eNonMixable = HasFlag(e, kCorvailFormatFlagIsNonMixable);
    if (eNonMixable != HasFlag(k, kCorvailFormatFlagIsNonMixable)) return eNonMixable;
    const bool eFloat = HasFlag(e, kCorvailFormatFlagIsFloat);
    if (eFloat != HasFlag(k, kCorvailFormatFlagIsFloat)) return !eFloat;
  }
  // Larger sample sizes come first, then fewer channels: 24-bit stereo precedes 16-bit stereo, and
  // 16-bit stereo precedes 16-bit with eight channels. A zero on either side skips the field, so
  // an open key can tie with several entries.
  if (e.mBitsPerChannel != 0 && k.mBitsPerChannel != 0 && e.mBitsPerChannel != k.mBitsPerChannel) {
    return e.mBitsPerChannel > k.mBitsPerChannel;
  }
  if (e.mChannelsPerFrame != 0 && k.mChannelsPerFrame != 0 && e.mChannelsPerFrame != k.mChannelsPerFrame) {
    return e.mChannelsPerFrame < k.mChannelsPerFrame;
  }
  return false;
}

// The entry's ranges run from the highest down.
void AddRangeToEntry(std::vector<CorvailValueRange>& ioRanges, const CorvailValueRange& inRange) {
  const double a = inRange.mMinimum;
  const double b = inRange.mMaximum;
  for (auto it = ioRanges.begin(); it != ioRanges.end(); ++it) {
    CorvailValueRange& r = *it;
    // This range lies wholly above the new one, so with ranges running downwards the place for the
    // new one is further on.
    if (r.mMinimum > b) continue;
    if (a < r.mMinimum && b <= r.mMaximum) {
      r.mMinimum = a;
    } else if (a >= r.mMinimum && b <= r.mMaximum) {
      // already covered
    } else if (r.mMinimum <= a && a <= r.mMaximum && r.mMaximum < b) {
      r.mMaximum = b;
    } else {
      // A range lying wholly above r goes in front of it, which keeps the descending order. Adding
      // 46000 to 48000 and 44100 passes 48000 and lands here at 44100. The insert invalidates the
      // iterator, so the loop must not go on after it; the return below sees to that.
      ioRanges.insert(it, inRange);
    }
    return;
  }
  ioRanges.push_back(inRange);
}

VLStreamBasicDescription WithRate(const CorvailStreamBasicDescription& format, double rate) {
  VLStreamBasicDescription result(format);
  result.mSampleRate = rate;
  return result;
}

// Only the rate (and the reserved word) set: the request asks for a rate alone.
bool AsksOnlyForRate(const CorvailStreamBasicDescription& f) {
  return f.mFormatID == 0 && f.mFormatFlags == 0 && f.mBytesPerPacket == 0 && f.mFramesPerPacket == 0 &&
         f.mBytesPerFrame == 0 && f.mChannelsPerFrame == 0 && f.mBitsPerChannel == 0;
}

// Copies as many whole records as the buffer holds and reports the bytes written through
// ioDataSize. With 16-byte records, a 40-byte buffer takes two and ioDataSize becomes 32. With
// nothing to copy, memcpy is skipped, as an empty vector's data pointer may be null.
template <class Record>
void WriteRecords(const std::vector<Record>& records, uint32_t& ioDataSize, void* outData) {
  const size_t count = std::min<size_t>(records.size(), ioDataSize / sizeof(Record));
  if (count != 0) std::memcpy(outData, records.data(), count * sizeof(Record));
  ioDataSize = static_cast<uint32_t>(count * sizeof(Record));
}

std::vector<CorvailStreamRangedDescription> AllRangedFormats(const FormatEntryList& list) {
  std::vector<CorvailStreamRangedDescription> result;
  const uint32_t count = GetNumberRangedFormats(list);
  result.reserve(count);
  // Value() may be called unchecked because each index is below the count taken from the same
  // list.
  for (uint32_t index = 0; index < count; ++index) result.push_back(GetRangedFormatByIndex(list, index).Value());
  return result;
}

// A format write's request, its size and then its kind checked; the selector's name is the
// property the lines name.
VLStreamBasicDescription CheckedFormatRequest(const HP_FormatList& inList, uint32_t inDataSize, const void* inData,
                                              const char* inSelectorName) {
  // The size has to be checked before the copy below, which reads a full description from inData
  // whatever the caller supplied.
  OX_THROW_STATUS_IF(kArea, inDataSize != sizeof(CorvailStreamBasicDescription), kCorvailHardwareBadPropertySizeError,
                     "wrong data size for %s", inSelectorName);
  VLStreamBasicDescription request;
  std::memcpy(static_cast<void*>(&request), inData, sizeof(CorvailStreamBasicDescription));
  OX_THROW_STATUS_IF(kArea, !inList.IsFormatRequestSupported(request), kCorvailDeviceUnsupportedFormatError,
                     "given format is not supported for %s", inSelectorName);
  return request;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void AddRangedFormatToList(FormatEntryList& ioList, const CorvailStreamRangedDescription& inFormat) {
  // Entries are keyed with the rate cleared, so formats that differ only in rate share one entry
  // and their rates gather in its ranges.
  const VLStreamBasicDescription key = WithRate(inFormat.mFormat, 0.0);
  auto it = std::find_if(ioList.begin(), ioList.end(),
                         [&](const FormatEntry& entry) { return !ComesBefore(entry.mFormat, key); });
  // Only the first entry that does not sort before the key is compared, so the list must already
  // be in ComesBefore order. Without a match the new entry goes in at that spot, which keeps the
  // order.
  if (it != ioList.end() && StreamFormatsMatch(it->mFormat, key, kStreamFormatCompare_Wildcards)) {
    AddRangeToEntry(it->mRanges, inFormat.mSampleRateRange);
    return;
  }
  ioList.insert(it, FormatEntry{key, {inFormat.mSampleRateRange}});
}

uint32_t GetNumberRangedFormats(const FormatEntryList& inList) {
  size_t count = 0;
  for (const FormatEntry& entry : inList) count += entry.mRanges.size();
  return static_cast<uint32_t>(count);
}

Option<CorvailStreamRangedDescription> GetRangedFormatByIndex(const FormatEntryList& inList, uint32_t inIndex) {
  size_t remaining = inIndex;
  for (const FormatEntry& entry : inList) {
    // Steps over whole entries by their range counts. With entries of two and three ranges, index
    // 3 leaves 1 after the first entry and picks the second range of the second.
    if (remaining >= entry.mRanges.size()) {
      remaining -= entry.mRanges.size();
      continue;
    }
    const CorvailValueRange& range = entry.mRanges[remaining];
    CorvailStreamRangedDescription result{entry.mFormat, range};
    // A range of one fixed rate can be stated in the format itself; for a wider range the format
    // keeps the rate its entry holds, which is 0 for entries added by AddRangedFormatToList.
    if (range.mMinimum == range.mMaximum) result.mFormat.mSampleRate = range.mMinimum;
    return Option<CorvailStreamRangedDescription>(result);
  }
  return {};
}

// Expects ioList in ascending order without overlaps and leaves it so. Ranges wholly below are
// copied, those that overlap or touch the new one are folded into it, and the rest follow
// unchanged. Adding 16000 to 44100 to the ranges 8000 to 16000 and 44100 to 48000 leaves a single
// range, 8000 to 48000.
void InsertSampleRateRange(SampleRateRangeList& ioList, const CorvailValueRange& inRange) {
  SampleRateRangeList result;
  result.reserve(ioList.size() + 1);
  auto it = ioList.begin();
  for (; it != ioList.end() && it->mMaximum < inRange.mMinimum; ++it) result.push_back(*it);
  CorvailValueRange merged = inRange;
  // Comparing with the new range's own maximum is enough: if a folded range reaches higher, the
  // next one still starts above it, because the list had no overlaps.
  for (; it != ioList.end() && it->mMinimum <= inRange.mMaximum; ++it) {
    merged.mMinimum = std::min(merged.mMinimum, it->mMinimum);
    merged.mMaximum = std::max(merged.mMaximum, it->mMaximum);
  }
  result.push_back(merged);
  result.insert(result.end(), it, ioList.end());
  ioList.swap(result);
}

// A range of 32000 to 96000 gives 44100, the first preference inside it, and 50000 to 100000 gives
// 96000. With no listed rate inside, as in 50000 to 60000, the upper end is returned.
double PickStandardSampleRate(double inMinimum, double inMaximum) {
  for (double rate : kStandardSampleRates) {
    if (inMinimum <= rate && rate <= inMaximum) return rate;
  }
  return inMaximum;
}

// ---------------------------------------------------------------------------------------------
HP_FormatList::HP_FormatList(HP_Stream* inOwningStream) : mOwningStream(inOwningStream) {}

HP_FormatList::~HP_FormatList() = default;

bool HP_FormatList::IsActive(const CorvailPropertyAddress& /*inAddress*/) const { return true; }

bool HP_FormatList::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case kCorvailStreamPropertyVirtualFormat:
    case kCorvailStreamPropertyPhysicalFormat:
    case kCorvailDevicePropertyNominalSampleRate:
      return true;
    default:
      return false;
  }
}

uint32_t HP_FormatList::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t /*inQualifierDataSize*/,
                                            const void* /*inQualifierData*/) const {
  switch (inAddress.mSelector) {
    case kCorvailDevicePropertyNominalSampleRate:
      return sizeof(double);
    case kCorvailDevicePropertyAvailableNominalSampleRates:
      return static_cast<uint32_t>(sizeof(CorvailValueRange)) * GetNumberSampleRateRanges();
    case kCorvailStreamPropertyVirtualFormat:
    case kCorvailStreamPropertyPhysicalFormat:
      return sizeof(CorvailStreamBasicDescription);
    case kCorvailStreamPropertyAvailableVirtualFormats:
      // The count covers format and range pairs, not entries, to agree with what AllRangedFormats
      // produces when the data is read.
      return static_cast<uint32_t>(sizeof(CorvailStreamRangedDescription)) * GetNumberRangedFormats(mVirtualEntries);
    case kCorvailStreamPropertyAvailablePhysicalFormats:
      return static_cast<uint32_t>(sizeof(CorvailStreamRangedDescription)) * GetNumberRangedFormats(mPhysicalEntries);
    default:
      return 0;
  }
}

void HP_FormatList::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t /*inQualifierDataSize*/,
                                    const void* /*inQualifierData*/, uint32_t& ioDataSize, void* outData) const {
  switch (inAddress.mSelector) {
    case kCorvailDevicePropertyNominalSampleRate: {
      OX_THROW_STATUS_IF(kArea, ioDataSize != sizeof(double), kCorvailHardwareBadPropertySizeError,
                         "wrong data size for kCorvailDevicePropertyNominalSampleRate");
      const double rate = GetCurrentFormat().mSampleRate;
      std::memcpy(outData, &rate, sizeof(rate));
      break;
    }
    case kCorvailDevicePropertyAvailableNominalSampleRates:
      // The list properties accept a buffer of any size and fill what fits, while the single-value
      // properties throw unless the size is exact.
      WriteRecords(GetSampleRateRanges(), ioDataSize, outData);
      break;
    case kCorvailStreamPropertyVirtualFormat: {
      OX_THROW_STATUS_IF(kArea, ioDataSize != sizeof(CorvailStreamBasicDescription),
                         kCorvailHardwareBadPropertySizeError,
                         "wrong data size for kCorvailStreamPropertyVirtualFormat");
      // The virtual and physical selectors both report the one current format; there is no
      // separate virtual format to read back.
      const CorvailStreamBasicDescription current = GetCurrentFormat();
      std::memcpy(outData, &current, sizeof(CorvailStreamBasicDescription));
      break;
    }
    case kCorvailStreamPropertyPhysicalFormat: {
      OX_THROW_STATUS_IF(kArea, ioDataSize != sizeof(CorvailStreamBasicDescription),
                         kCorvailHardwareBadPropertySizeError,
                         "wrong data size for kCorvailStreamPropertyPhysicalFormat");
      const CorvailStreamBasicDescription current = GetCurrentFormat();
      std::memcpy(outData, &current, sizeof(CorvailStreamBasicDescription));
      break;
    }
    case kCorvailStreamPropertyAvailableVirtualFormats:
      WriteRecords(AllRangedFormats(mVirtualEntries), ioDataSize, outData);
      break;
    case kCorvailStreamPropertyAvailablePhysicalFormats:
      WriteRecords(AllRangedFormats(mPhysicalEntries), ioDataSize, outData);
      break;
    default:
      break;
  }
}

void HP_FormatList::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t /*inQualifierDataSize*/,
                                    const void* /*inQualifierData*/, uint32_t inDataSize, const void* inData,
                                    const CorvailTimeStamp* /*inWhen*/) {
  switch (inAddress.mSelector) {
    case kCorvailDevicePropertyNominalSampleRate: {
      OX_THROW_STATUS_IF(kArea, inDataSize != sizeof(double), kCorvailHardwareBadPropertySizeError,
                         "wrong data size for kCorvailDevicePropertyNominalSampleRate");
      double rate = 0.0;
      std::memcpy(&rate, inData, sizeof(rate));
      // A rate of 0 gets past this check without an error. SetCurrentSampleRate then turns it down
      // unless some range includes 0, so the current format normally stays as it was.
      OX_THROW_STATUS_IF(kArea, rate != 0.0 && !SupportsSampleRate(rate), kCorvailDeviceUnsupportedFormatError,
                         "given sample rate is not supported for kCorvailDevicePropertyNominalSampleRate");
      SetCurrentSampleRate(rate);
      break;
    }
    case kCorvailStreamPropertyVirtualFormat: {
      VLStreamBasicDescription request =
          CheckedFormatRequest(*this, inDataSize, inData, "kCorvailStreamPropertyVirtualFormat");
      // The check before this accepts requests with open fields, so they are filled from the
      // virtual list first. ApplyFormat may then swap a packed float format for a physical one.
      CompleteFormat(mVirtualEntries, GetCurrentFormat(), request);
      ApplyFormat(request);
      break;
    }
    case kCorvailStreamPropertyPhysicalFormat: {
      VLStreamBasicDescription request =
          CheckedFormatRequest(*this, inDataSize, inData, "kCorvailStreamPropertyPhysicalFormat");
      CompleteFormat(mPhysicalEntries, GetCurrentFormat(), request);
      // A physical request is offered to the stream as completed, without the float replacement
      // that ApplyFormat makes for virtual ones.
      if (mOwningStream->ApplyPhysicalFormat(request)) SetCurrentFormat(request);
      break;
    }
    default:
      break;
  }
}

uint32_t HP_FormatList::GetNumberFormatAddresses() { return kNumberServedSelectors; }

void HP_FormatList::GetFormatAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) {
  // An index past the table leaves ioAddress as the caller passed it, so callers should stay below
  // GetNumberFormatAddresses.
  if (inIndex >= kNumberServedSelectors) return;
  ioAddress = {kServedSelectors[inIndex], kCorvailObjectPropertyScopeWildcard, kCorvailObjectPropertyElementWildcard};
}

uint32_t HP_FormatList::GetNumberAddressesImplemented() const { return GetNumberFormatAddresses(); }

void HP_FormatList::GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const {
  GetFormatAddressByIndex(inIndex, ioAddress);
}

// ---------------------------------------------------------------------------------------------
SampleRateRangeList HP_FormatList::GetSampleRateRanges() const {
  SampleRateRangeList ranges;
  for (const FormatEntry& entry : mPhysicalEntries) {
    for (const CorvailValueRange& range : entry.mRanges) InsertSampleRateRange(ranges, range);
  }
  return ranges;
}

uint32_t HP_FormatList::GetNumberSampleRateRanges() const {
  return static_cast<uint32_t>(GetSampleRateRanges().size());
}

// The list is rebuilt on each call, so walking it by index repeats the merge every time;
// GetSampleRateRanges gives the whole list at once. An index past the end returns an empty Option.
Option<CorvailValueRange> HP_FormatList::GetSampleRateRangeByIndex(uint32_t inIndex) const {
  const SampleRateRangeList ranges = GetSampleRateRanges();
  if (inIndex >= ranges.size()) return {};
  return Option<CorvailValueRange>(ranges[inIndex]);
}

bool HP_FormatList::SupportsSampleRate(double inRate) const {
  const SampleRateRangeList ranges = GetSampleRateRanges();
  return std::any_of(ranges.begin(), ranges.end(),
                     [inRate](const CorvailValueRange& range) { return RangeContains(range, inRate); });
}

bool HP_FormatList::ListSupportsFormat(const FormatEntryList& inList, const CorvailStreamBasicDescription& inFormat) {
  const double rate = inFormat.mSampleRate;
  // A request without format fields is judged by rate alone, against the ranges of all entries.
  // One that leaves the rate open as well asks for nothing and is supported.
  if (AsksOnlyForRate(inFormat)) {
    if (rate == 0.0) return true;
    return std::any_of(inList.begin(), inList.end(), [rate](const FormatEntry& entry) {
      return std::any_of(entry.mRanges.begin(), entry.mRanges.end(),
                         [rate](const CorvailValueRange& range) { return RangeContains(range, rate); });
    });
  }
  const VLStreamBasicDescription key = WithRate(inFormat, 0.0);
  // The first matching entry alone decides: if its ranges lack the rate, later entries are not
  // tried. The rate is cleared in the key because entries keep their rates in mRanges.
  auto it = std::find_if(inList.begin(), inList.end(), [&](const FormatEntry& entry) {
    return StreamFormatsMatch(entry.mFormat, key, kStreamFormatCompare_Wildcards);
  });
  if (it == inList.end()) return false;
  if (rate == 0.0) return true;
  return std::any_of(it->mRanges.begin(), it->mRanges.end(),
                     [rate](const CorvailValueRange& range) { return RangeContains(range, rate); });
}

void HP_FormatList::CompleteFormat(const FormatEntryList& inList, const VLStreamBasicDescription& inFallback,
                                   VLStreamBasicDescription& ioFormat) {
  // A stream without formats has nothing to complete a request from.
  OX_THROW_STATUS_IF(kArea, inList.empty(), kCorvailDeviceUnsupportedFormatError,
                     "no formats to complete the request from");
  const VLStreamBasicDescription key = WithRate(ioFormat, 0.0);
  auto it = std::find_if(inList.begin(), inList.end(), [&](const FormatEntry& entry) {
    return StreamFormatsMatch(entry.mFormat, key, kStreamFormatCompare_Wildcards);
  });
  const bool matched = it != inList.end();
  // Without a match the first entry stands in, so a request can come back with a different format.
  // Callers that need certain fields kept must compare afterwards, as ApplyFormat does.
  const FormatEntry& entry = matched ? *it : inList.front();
  OX_THROW_STATUS_IF(kArea, entry.mRanges.empty(), kCorvailDeviceUnsupportedFormatError,
                     "no sample rate to complete the request with");
  if (matched) {
    // A rate in the request wins over the fallback's, which is used only when the request leaves
    // the rate at 0.
    const double rate = ioFormat.mSampleRate != 0.0 ? ioFormat.mSampleRate : inFallback.mSampleRate;
    const bool supported = std::any_of(entry.mRanges.begin(), entry.mRanges.end(),
                                       [rate](const CorvailValueRange& range) { return RangeContains(range, rate); });
    if (supported) {
      ioFormat = WithRate(entry.mFormat, rate);
      return;
    }
  }
  // Reached when nothing matched or the matching entry lacks the wanted rate. Asking for 44100
  // from an entry whose first range is 48000 to 96000 yields 48000.
  const CorvailValueRange& first = entry.mRanges.front();
  ioFormat = WithRate(entry.mFormat, PickStandardSampleRate(first.mMinimum, first.mMaximum));
}

// Tests rate, format ID, channel count and PCM layout one at a time against the physical list, so
// passing does not mean that one entry has them all. If the list holds 16-bit stereo and 24-bit
// with eight channels, a 24-bit stereo PCM request passes, and CompleteFormat then settles on an
// entry. Fields left at 0 are not tested, apart from the PCM probe, where they act as wildcards.
bool HP_FormatList::IsFormatRequestSupported(const VLStreamBasicDescription& inFormat) const {
  if (inFormat.mSampleRate != 0.0 && !SupportsSampleRate(inFormat.mSampleRate)) return false;
  if (inFormat.mFormatID != 0) {
    VLStreamBasicDescription probe;
    probe.mFormatID = inFormat.mFormatID;
    if (!ListSupportsFormat(mPhysicalEntries, probe)) return false;
  }
  if (inFormat.mChannelsPerFrame != 0) {
    VLStreamBasicDescription probe;
    probe.mChannelsPerFrame = inFormat.mChannelsPerFrame;
    if (!ListSupportsFormat(mPhysicalEntries, probe)) return false;
  }
  if (inFormat.mFormatID == kCorvailFormatLinearPCM) {
    VLStreamBasicDescription probe;
    probe.mFormatID = kCorvailFormatLinearPCM;
    // Flags left open stay open: normalising them would turn the wildcard into a value.
    probe.mFormatFlags = inFormat.mFormatFlags == 0 ? 0 : NormalizedLinearPCMFlags(inFormat, false);
    probe.mBitsPerChannel = inFormat.mBitsPerChannel;
    if (!ListSupportsFormat(mPhysicalEntries, probe)) return false;
  }
  return true;
}

void HP_FormatList::ApplyFormat(VLStreamBasicDescription inFormat) {
  // Packed float PCM is not handed to the stream as it is. A physical format with the same rate
  // and channel count is looked up instead, with flags and bit depth left open so that the first
  // matching physical entry supplies them.
  if (inFormat.mFormatID == kCorvailFormatLinearPCM && HasFlag(inFormat, kCorvailFormatFlagIsFloat) &&
      HasFlag(inFormat, kCorvailFormatFlagIsPacked)) {
    VLStreamBasicDescription physical;
    physical.mSampleRate = inFormat.mSampleRate;
    physical.mFormatID = kCorvailFormatLinearPCM;
    physical.mFramesPerPacket = 1;
    physical.mChannelsPerFrame = inFormat.mChannelsPerFrame;
    physical.mReserved = inFormat.mReserved;
    CompleteFormat(mPhysicalEntries, GetCurrentFormat(), physical);
    // CompleteFormat may fall back to another entry or rate, so the fields that must survive are
    // compared here. A mismatch throws before the stream is touched.
    OX_THROW_STATUS_IF(kArea,
                       physical.mFormatID != kCorvailFormatLinearPCM ||
                           physical.mSampleRate != inFormat.mSampleRate ||
                           physical.mChannelsPerFrame != inFormat.mChannelsPerFrame,
                       kCorvailHardwareIllegalOperationError, "no reasonable format could be found");
    inFormat = physical;
  }
  // The format is recorded only after the stream accepts it; recording it earlier would make the
  // current format report something the stream had refused.
  if (mOwningStream->ApplyPhysicalFormat(inFormat)) SetCurrentFormat(inFormat);
}

// Returns false when no physical entry covers the rate or the stream refuses the format. In both
// cases SetCurrentFormat is not called.
bool HP_FormatList::SetCurrentSampleRate(double inRate) {
  if (!SupportsSampleRate(inRate)) return false;
  const VLStreamBasicDescription current = GetCurrentFormat();
  VLStreamBasicDescription target = WithRate(current, inRate);
  // The present format at the new rate is the first choice. Failing that, a PCM format keeps its
  // flags and bit depth but opens its packet sizes and channel count, so another layout that has
  // the rate can match.
  if (!ListSupportsFormat(mPhysicalEntries, target) && target.mFormatID == kCorvailFormatLinearPCM) {
    target.mBytesPerPacket = 0;
    target.mFramesPerPacket = 0;
    target.mBytesPerFrame = 0;
    target.mChannelsPerFrame = 0;
    CompleteFormat(mPhysicalEntries, current, target);
    // A different rate here means the completed entry could not run at inRate, so the flags and
    // bit depth are given up too, leaving only the format ID, the rate and the reserved word to
    // match by.
    if (target.mSampleRate != inRate) {
      VLStreamBasicDescription bare;
      bare.mSampleRate = inRate;
      bare.mFormatID = current.mFormatID;
      bare.mReserved = current.mReserved;
      target = bare;
      CompleteFormat(mPhysicalEntries, current, target);
    }
  }
  if (!mOwningStream->ApplyPhysicalFormat(target)) return false;
  SetCurrentFormat(target);
  return true;
}

namespace {
bool SizesByFrame(uint32_t inFormatID) {
  return inFormatID == kCorvailFormatLinearPCM || inFormatID == kFormatMtbPlus || inFormatID == kFormatMtcPlus;
}
}  // namespace

// Works on any format passed in, without reading the list's state. For formats sized neither by
// frame nor by the fixed factor, inFrames has no effect and the answer is one packet. At 8 bytes
// per frame, 512 frames of PCM need 4096 bytes. The products are 32-bit and wrap if they exceed
// that range.
uint32_t HP_FormatList::BufferSizeForFrames(const CorvailStreamBasicDescription& inFormat, uint32_t inFrames) noexcept {
  if (inFormat.mFormatID == kFormatCac3) return inFrames * 4;
  if (SizesByFrame(inFormat.mFormatID)) return inFormat.mBytesPerFrame * inFrames;
  return inFormat.mBytesPerPacket;
}

uint32_t HP_FormatList::GetBufferSizeForFrames(uint32_t inFrames) const {
  const VLStreamBasicDescription current = GetCurrentFormat();
  // A format sized by packet can only answer for exactly one packet's worth of frames, since
  // BufferSizeForFrames would return the same size for any other count.
  const bool legal = current.mFormatID == kFormatCac3 || SizesByFrame(current.mFormatID) ||
                     inFrames == current.mFramesPerPacket;
  OX_ASSERT(kArea, legal, "illegal buffer size");
  return BufferSizeForFrames(current, inFrames);
}

}  // namespace ox
