/*
 * Compares stream formats, picks the closest one a list can offer, rewrites a format for another
 * channel count, and handles channel layouts, buffer-list shapes and connection lookup.
 * ChooseClosestFormat turns a plain format into a ranged target and passes it to
 * ChooseClosestRangedFormat, which walks the list with one best entry, lets CandidateWins decide
 * each duel and stops early once IsFinalChoice accepts the best. StreamFormatsMatch compares the
 * numeric fields first and then, for linear PCM, the flags as reduced by NormalizedLinearPCMFlags,
 * which relies on PackednessIsSignificant. No state is kept between calls.
 */
#include "utilities/VLStreamBasicDescription.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kFormatFreq = corvail::FourCC("freq");

bool IsInterleaved(const CorvailStreamBasicDescription& format) {
  return (format.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0;
}

// Both bounds are inclusive, so 44100..48000 contains the single-rate target 48000..48000.
bool RangeContains(const CorvailValueRange& range, const CorvailValueRange& target) {
  return range.mMinimum <= target.mMinimum && target.mMaximum <= range.mMaximum;
}

// Ranges that merely touch at one end count as overlapping, with an OverlapWidth of 0.
bool RangeOverlaps(const CorvailValueRange& range, const CorvailValueRange& target) {
  return range.mMaximum >= target.mMinimum && range.mMinimum <= target.mMaximum;
}

// Meaningful only after RangeOverlaps has said yes; disjoint ranges give a negative width. For
// example, 8000..48000 against 44100..96000 gives 48000 - 44100 = 3900.
double OverlapWidth(const CorvailValueRange& range, const CorvailValueRange& target) {
  return std::min(range.mMaximum, target.mMaximum) - std::max(range.mMinimum, target.mMinimum);
}

// Negative below the target, otherwise the gap above it.
double RangeDistance(const CorvailValueRange& range, const CorvailValueRange& target) {
  // Expects disjoint ranges, so whatever is not below the target must lie above it. Against
  // 44100..44100, 8000..16000 gives -28100 and 88200..96000 gives 44100.
  if (range.mMaximum < target.mMinimum) return range.mMaximum - target.mMinimum;
  return range.mMinimum - target.mMaximum;
}

// Ends the search early. A zero field on either side matches anything here, but the rate range
// must still contain the whole target range.
bool IsFinalChoice(const CorvailStreamRangedDescription& candidate, const CorvailStreamRangedDescription& target) {
  return StreamFormatsMatch(candidate.mFormat, target.mFormat, kStreamFormatCompare_Wildcards) &&
         RangeContains(candidate.mSampleRateRange, target.mSampleRateRange);
}

// Values above the target win over those below; on one side the nearer one wins.
bool CloserCount(uint32_t candidate, uint32_t best, uint32_t target) {
  // The unsigned difference wraps and the cast to int32_t restores its sign, so 2 against 6 gives
  // -4; this holds while the values differ by less than 2^31. Widening to 64 bits keeps the
  // absolute value representable below.
  const int64_t dc = static_cast<int64_t>(static_cast<int32_t>(candidate - target));
  const int64_t db = static_cast<int64_t>(static_cast<int32_t>(best - target));
  // An exact match counts as the upper side. With a target of 6, 8 beats 5 although 5 is nearer,
  // because too many is preferred to too few.
  if ((dc < 0) != (db < 0)) return dc >= 0;
  return std::llabs(dc) < std::llabs(db);
}

// Works in two stages: yes-or-no criteria first, then distances once those all tie. A complete tie
// answers false, so the entry already held stays.
bool CandidateWins(const CorvailStreamRangedDescription& best, const CorvailStreamRangedDescription& c,
                   const CorvailStreamRangedDescription& target) {
  const CorvailStreamBasicDescription& t = target.mFormat;
  using Criterion = std::function<bool(const CorvailStreamRangedDescription&)>;
  // The order is the priority, since the first criterion on which the two entries differ settles
  // the duel. An entry with the right rate and wrong channel count therefore beats one with the
  // right channel count and wrong rate.
  const std::array<Criterion, 5> criteria = {
      [&](const CorvailStreamRangedDescription& f) { return f.mFormat.mFormatID == t.mFormatID; },
      [&](const CorvailStreamRangedDescription& f) {
        return RangeContains(f.mSampleRateRange, target.mSampleRateRange);
      },
      [&](const CorvailStreamRangedDescription& f) { return f.mFormat.mChannelsPerFrame == t.mChannelsPerFrame; },
      [&](const CorvailStreamRangedDescription& f) { return f.mFormat.mBitsPerChannel == t.mBitsPerChannel; },
      [&](const CorvailStreamRangedDescription& f) { return f.mFormat.mFormatFlags == t.mFormatFlags; },
  };
  for (const Criterion& criterion : criteria) {
    const bool bestQualifies = criterion(best);
    const bool candidateQualifies = criterion(c);
    if (bestQualifies != candidateQualifies) return candidateQualifies;
  }

  // Both entries gave the same answer to each criterion, so if the best one does not contain the
  // target range, the candidate does not either.
  if (!RangeContains(best.mSampleRateRange, target.mSampleRateRange)) {
    const bool bestOverlaps = RangeOverlaps(best.mSampleRateRange, target.mSampleRateRange);
    const bool candidateOverlaps = RangeOverlaps(c.mSampleRateRange, target.mSampleRateRange);
    if (candidateOverlaps && !bestOverlaps) return true;
    if (candidateOverlaps && bestOverlaps) {
      // For a target of 44100..96000, 48000..96000 shares 48000 and beats 8000..48000, which
      // shares 3900. A single-rate target does not get here, because overlapping a point already
      // means containing it.
      if (OverlapWidth(c.mSampleRateRange, target.mSampleRateRange) >
          OverlapWidth(best.mSampleRateRange, target.mSampleRateRange)) {
        return true;
      }
    } else if (!candidateOverlaps && !bestOverlaps) {
      const double dc = RangeDistance(c.mSampleRateRange, target.mSampleRateRange);
      const double db = RangeDistance(best.mSampleRateRange, target.mSampleRateRange);
      // Opposite signs mean one range lies on each side of the target. For 44100, a candidate at
      // 88200 replaces a best at 32000 despite the larger gap, as a higher rate is preferred.
      if ((dc < 0) != (db < 0)) {
        if (dc >= 0) return true;
      } else if (std::fabs(dc) < std::fabs(db)) {
        return true;
      }
    }
  }

  // Testing the best entry alone is enough: the criteria tied, so either both have the target's
  // channel count or neither has.
  if (best.mFormat.mChannelsPerFrame != t.mChannelsPerFrame &&
      CloserCount(c.mFormat.mChannelsPerFrame, best.mFormat.mChannelsPerFrame, t.mChannelsPerFrame)) {
    return true;
  }
  // Bits per channel are the last tie-breaker. For a target of 20, a candidate with 24 replaces a
  // best with 16.
  return best.mFormat.mBitsPerChannel != t.mBitsPerChannel &&
         CloserCount(c.mFormat.mBitsPerChannel, best.mFormat.mBitsPerChannel, t.mBitsPerChannel);
}

}  // namespace

bool VLStreamBasicDescription::PackednessIsSignificant(const CorvailStreamBasicDescription& format) {
  if (format.mFormatID != kCorvailFormatLinearPCM) {
    LogToDefaultLog(kLogLevel_Error, " PackednessIsSignificant only applies for PCM");
    return false;
  }
  // Interleaved frames hold one sample for each channel, while a non-interleaved frame size covers
  // a single channel, so only the former is divided.
  const uint32_t divisor = IsInterleaved(format) ? format.mChannelsPerFrame : 1;
  // An interleaved format with no channels would divide by zero; its sample width is taken as 0
  // instead.
  if (divisor == 0) return format.mBitsPerChannel != 0;
  // Stereo interleaved with 8 bytes per frame gives 8 / 2 * 8 = 32 bits, so 24-bit samples leave
  // padding and the answer is true. With 4 bytes per frame and 16-bit samples the widths agree and
  // it is false.
  const uint32_t sampleBits = format.mBytesPerFrame / divisor * 8;
  return sampleBits != format.mBitsPerChannel;
}

void VLStreamBasicDescription::ChangeNumberChannels(CorvailStreamBasicDescription& format, uint32_t channels,
                                                    bool interleaved) {
  if (format.mFormatID != kCorvailFormatLinearPCM && format.mFormatID != kFormatFreq) {
    LogToDefaultLog(kLogLevel_Error, " ChangeNumberChannels only works for uncompressed formats");
    return;
  }
  // The sample size must be taken from the old channel count, frame size and interleaving flag
  // before the lines below overwrite them. This keeps padded containers: 24 bits stored in 4 bytes
  // stay 4 bytes wide.
  const uint32_t divisor = IsInterleaved(format) ? format.mChannelsPerFrame : 1;
  uint32_t bytesPerSample = 0;
  if (format.mBytesPerFrame != 0 && divisor != 0 && divisor <= format.mBytesPerFrame) {
    bytesPerSample = format.mBytesPerFrame / divisor;
  } else {
    // Without a usable frame size, the bits are rounded up to whole bytes, so 20 bits become (20 +
    // 7) / 8 = 3 bytes.
    bytesPerSample = (format.mBitsPerChannel + 7) / 8;
  }
  format.mChannelsPerFrame = channels;
  // One frame per packet is what allows the packet size to be copied from the frame size at the
  // end.
  format.mFramesPerPacket = 1;
  if (interleaved) {
    // With 4-byte samples and 6 channels this gives 24 bytes per frame; the non-interleaved branch
    // would give 4 for the same input.
    format.mBytesPerFrame = bytesPerSample * channels;
    format.mFormatFlags &= ~static_cast<uint32_t>(kCorvailFormatFlagIsNonInterleaved);
  } else {
    format.mBytesPerFrame = bytesPerSample;
    format.mFormatFlags |= kCorvailFormatFlagIsNonInterleaved;
  }
  format.mBytesPerPacket = format.mBytesPerFrame;
}

// Reduces different spellings of the same PCM layout to one set of flags so they can be compared
// with ==. Flags of other formats are returned unchanged, as their bits have no PCM meaning.
uint32_t NormalizedLinearPCMFlags(const CorvailStreamBasicDescription& format, bool keepNonMixable) {
  uint32_t flags = format.mFormatFlags;
  if (format.mFormatID != kCorvailFormatLinearPCM) return flags;

  // The all-clear marker says that no other flag is set, so it is dropped as soon as one is.
  if ((flags & ~static_cast<uint32_t>(kCorvailFormatFlagsAreAllClear)) != 0) flags &= ~kCorvailFormatFlagsAreAllClear;
  if (!keepNonMixable) flags &= ~static_cast<uint32_t>(kCorvailFormatFlagIsNonMixable);
  // When samples fill their container, there is no padding for the packed and aligned-high flags
  // to describe. Packed is then forced on and high alignment dropped, so records that differ only
  // there come out equal.
  if (!VLStreamBasicDescription::PackednessIsSignificant(format)) {
    flags |= kCorvailFormatFlagIsPacked;
    if (format.mBitsPerChannel % 8 == 0) flags &= ~static_cast<uint32_t>(kCorvailFormatFlagIsAlignedHigh);
  }
  // Float takes precedence, so float with the signed bit equals float without it.
  if ((flags & kCorvailFormatFlagIsFloat) != 0) flags &= ~static_cast<uint32_t>(kCorvailFormatFlagIsSignedInteger);
  // An 8-bit packed format loses its sign, float and packed bits.
  if ((flags & kCorvailFormatFlagIsPacked) != 0 && format.mBitsPerChannel <= 8) {
    flags &= kCorvailFormatFlagIsBigEndian;
  }
  // With one channel, interleaved and separate buffers have the same memory layout.
  if (format.mChannelsPerFrame == 1) flags &= ~static_cast<uint32_t>(kCorvailFormatFlagIsNonInterleaved);
  return flags == 0 ? static_cast<uint32_t>(kCorvailFormatFlagsAreAllClear) : flags;
}

bool StreamFormatsMatch(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b,
                        uint32_t options) {
  if ((options & kStreamFormatCompare_Wildcards) != 0) {
    // A zero on either side is the wildcard, so the two arguments can be swapped without changing
    // the result.
    auto fieldMatches = [](auto x, auto y) { return x == y || x == 0 || y == 0; };
    if (!fieldMatches(a.mSampleRate, b.mSampleRate) || !fieldMatches(a.mFormatID, b.mFormatID) ||
        !fieldMatches(a.mBytesPerPacket, b.mBytesPerPacket) || !fieldMatches(a.mFramesPerPacket, b.mFramesPerPacket) ||
        !fieldMatches(a.mBytesPerFrame, b.mBytesPerFrame) ||
        !fieldMatches(a.mChannelsPerFrame, b.mChannelsPerFrame) ||
        !fieldMatches(a.mBitsPerChannel, b.mBitsPerChannel)) {
      return false;
    }
    // An unknown format or flag word on either side leaves no flags to compare, so the numeric
    // fields alone have decided.
    if (a.mFormatID == 0 || b.mFormatID == 0 || a.mFormatFlags == 0 || b.mFormatFlags == 0) return true;
  } else {
    // Bytes per frame counts only through the packed flag of linear PCM.
    if (a.mSampleRate != b.mSampleRate || a.mFormatID != b.mFormatID || a.mBytesPerPacket != b.mBytesPerPacket ||
        a.mFramesPerPacket != b.mFramesPerPacket || a.mChannelsPerFrame != b.mChannelsPerFrame ||
        a.mBitsPerChannel != b.mBitsPerChannel) {
      return false;
    }
  }
  // The format IDs are equal by now, so testing one of them is enough. Outside linear PCM the raw
  // flags must agree bit for bit.
  if (a.mFormatID != kCorvailFormatLinearPCM) return a.mFormatFlags == b.mFormatFlags;
  const bool keepNonMixable = (options & kStreamFormatCompare_NonMixableMatters) != 0;
  return NormalizedLinearPCMFlags(a, keepNonMixable) == NormalizedLinearPCMFlags(b, keepNonMixable);
}

bool StreamFormatsAreEquivalent(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b,
                                uint32_t options) {
  return StreamFormatsMatch(a, b, options);
}

CorvailStreamRangedDescription ChooseClosestRangedFormat(const std::vector<CorvailStreamRangedDescription>& list,
                                                         const CorvailStreamRangedDescription& target) {
  OX_THROW_IF(kLogArea_Utilities, list.empty(), std::logic_error, "inFormatList is empty");
  // The first entry is the starting best and only a winning candidate replaces it, so among equals
  // the earliest in the list is returned.
  const CorvailStreamRangedDescription* best = &list.front();
  if (IsFinalChoice(*best, target)) return *best;
  for (size_t index = 1; index < list.size(); ++index) {
    const CorvailStreamRangedDescription& candidate = list[index];
    if (!CandidateWins(*best, candidate, target)) continue;
    best = &candidate;
    if (IsFinalChoice(*best, target)) break;
  }
  return *best;
}

CorvailStreamBasicDescription ChooseClosestFormat(const std::vector<CorvailStreamRangedDescription>& list,
                                                  const CorvailStreamBasicDescription& format) {
  CorvailStreamRangedDescription target{};
  target.mFormat = format;
  // The single rate becomes a range of zero width, so containing it means the entry supports
  // exactly that rate.
  target.mSampleRateRange.mMinimum = format.mSampleRate;
  target.mSampleRateRange.mMaximum = format.mSampleRate;
  const CorvailStreamRangedDescription chosen = ChooseClosestRangedFormat(list, target);
  CorvailStreamBasicDescription result = chosen.mFormat;
  const double requested = format.mSampleRate;
  // The rate stored in the entry's format is always replaced. With a range of 48000..96000, a
  // request for 44100 yields 48000, 192000 yields 96000, and 50000 stays as it is.
  if (chosen.mSampleRateRange.mMinimum >= requested) {
    result.mSampleRate = chosen.mSampleRateRange.mMinimum;
  } else if (chosen.mSampleRateRange.mMaximum <= requested) {
    result.mSampleRate = chosen.mSampleRateRange.mMaximum;
  } else {
    result.mSampleRate = requested;
  }
  return result;
}

ChannelLayoutPtr AllocateChannelLayout(uint32_t numberDescriptions) {
  // Two descriptions need 12 + 20 * 2 = 52 bytes. The checked arithmetic stops a huge count from
  // wrapping to a small block that the loop below would overrun.
  const uint32_t size = CheckedAdd(12, CheckedMultiply(20, numberDescriptions));
  // The memory must come from the malloc family because FreeDeleter hands it to std::free.
  void* memory = std::calloc(1, size);
  if (memory == nullptr) throw std::bad_alloc();
  ChannelLayoutPtr layout(static_cast<CorvailChannelLayout*>(memory));
  layout->mNumberChannelDescriptions = numberDescriptions;
  for (uint32_t index = 0; index < numberDescriptions; ++index) {
    layout->mChannelDescriptions[index].mChannelLabel = kCorvailChannelLabelUnknown;
  }
  return layout;
}

// Shape means the buffer count and the channels in each buffer; byte sizes are not looked at.
// Identical lists must also point to the same data.
OX_IO_CYCLE_CODE bool BufferListStructuresMatch(const CorvailBufferList& a, const CorvailBufferList& b,
                                                bool* outIdentical) {
  bool matches = a.mNumberBuffers == b.mNumberBuffers;
  bool identical = matches;
  // The loop runs only when the counts agree, which keeps the index valid for both lists, and it
  // ends at the first channel mismatch.
  for (uint32_t index = 0; matches && index < a.mNumberBuffers; ++index) {
    matches = a.mBuffers[index].mNumberChannels == b.mBuffers[index].mNumberChannels;
    identical = identical && a.mBuffers[index].mData == b.mBuffers[index].mData;
  }
  // Both flags are needed: a channel mismatch can end the loop while the data pointers seen so far
  // were all equal.
  if (outIdentical != nullptr) *outIdentical = matches && identical;
  return matches;
}

bool BufferListsAreIdentical(const CorvailBufferList* a, const CorvailBufferList* b) {
  // Two null lists are identical; a null and a real list are not.
  if (a == nullptr || b == nullptr) return a == b;
  bool identical = false;
  BufferListStructuresMatch(*a, *b, &identical);
  return identical;
}

// The result holds pointers into connections, so that vector must outlive it and must not be
// resized meanwhile. There is one entry per stream end, in the ends' order, and a connection that
// serves two ends appears twice.
std::vector<const StreamConnection*> FindMatchingConnections(bool output, uint32_t streamIndex,
                                                             const StreamConnectionMap& map,
                                                             const std::vector<StreamConnection>& connections) {
  const std::vector<std::vector<uint64_t>>& streams = output ? map.output : map.input;
  OX_THROW_IF(kLogArea_Utilities, streamIndex >= streams.size(), std::runtime_error, "invalid stream index");
  std::vector<const StreamConnection*> result;
  for (uint64_t end : streams[streamIndex]) {
    const StreamConnection* matchingConnection = nullptr;
    for (const StreamConnection& connection : connections) {
      // An end may sit on either side of a connection, and the first hit in list order wins.
      if (connection.first == end || connection.second == end) {
        matchingConnection = &connection;
        break;
      }
    }
    // An unmatched end fails the whole lookup, so callers get no null entries and no shortened
    // list.
    OX_THROW_IF_NULL(kLogArea_Utilities, matchingConnection, std::runtime_error, "could not find matching connection");
    result.push_back(matchingConnection);
  }
  return result;
}

}  // namespace ox
