// The stream-level format handler: the stream's current format, the physical and virtual formats
// it can take with their sample-rate ranges, and the host's format and nominal-rate properties.
// Threads: host request threads under the owning device's state mutex (the stream holds it for
// every property operation; the stream's owner refills the lists under it). The current format
// is published whole as well, so IO starts and IO threads read it without that mutex; nothing
// else here is for an IO thread.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/HP_Object.h"
#include "utilities/Option.h"
#include "utilities/PublishedValue.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

class HP_Stream;

// One available format; its sample rate is kept at 0, its ranges from the highest down.
struct FormatEntry {
  VLStreamBasicDescription mFormat;
  std::vector<CorvailValueRange> mRanges;
};
using FormatEntryList = std::vector<FormatEntry>;
using SampleRateRangeList = std::vector<CorvailValueRange>;

// Adds one ranged format, keeping the entries in their order ('lpcm' first, non-mixable before
// mixable, integer before float, more bits first, fewer channels first) and merging its range
// into a matching entry.
void AddRangedFormatToList(FormatEntryList& ioList, const CorvailStreamRangedDescription& inFormat);
// Every range of every entry, in order.
uint32_t GetNumberRangedFormats(const FormatEntryList& inList);
// The index counts every range of every entry; a one-rate range sets the format's rate.
Option<CorvailStreamRangedDescription> GetRangedFormatByIndex(const FormatEntryList& inList, uint32_t inIndex);
// Keeps the list sorted by minimum and disjoint; ranges that overlap or touch merge.
void InsertSampleRateRange(SampleRateRangeList& ioList, const CorvailValueRange& inRange);
// The first common rate within the bounds (44100 and 48000 first), else the maximum.
double PickStandardSampleRate(double inMinimum, double inMaximum);

class HP_FormatList : public HP_Property {
 public:
  explicit HP_FormatList(HP_Stream* inOwningStream);
  ~HP_FormatList() override;
  HP_FormatList(const HP_FormatList&) = delete;
  HP_FormatList& operator=(const HP_FormatList&) = delete;

  // Serves 'nsrt', 'nsr#', 'sfmt', 'sfma', 'pft ' and 'pfta' on every scope and element; only the
  // selector counts.
  bool IsActive(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  uint32_t GetNumberAddressesImplemented() const override;
  void GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const override;

  // The six format addresses, wildcard scope and element; the device-level list serves the same.
  static uint32_t GetNumberFormatAddresses();
  static void GetFormatAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress);

  HP_Stream* GetOwningStream() const { return mOwningStream; }
  // Any thread, without a lock: the format as its last writer left it.
  VLStreamBasicDescription GetCurrentFormat() const { return mCurrentFormat.Load(); }
  void SetCurrentFormat(const VLStreamBasicDescription& inFormat) { mCurrentFormat.Store(inFormat); }
  // The stream's owner clears and refills these with AddRangedFormatToList.
  FormatEntryList& GetPhysicalEntries() { return mPhysicalEntries; }
  FormatEntryList& GetVirtualEntries() { return mVirtualEntries; }
  const FormatEntryList& GetPhysicalEntries() const { return mPhysicalEntries; }
  const FormatEntryList& GetVirtualEntries() const { return mVirtualEntries; }

  // The available nominal rates: the physical ranges merged, sorted by minimum.
  SampleRateRangeList GetSampleRateRanges() const;
  uint32_t GetNumberSampleRateRanges() const;
  Option<CorvailValueRange> GetSampleRateRangeByIndex(uint32_t inIndex) const;
  // Bounds included.
  bool SupportsSampleRate(double inRate) const;

  static bool ListSupportsFormat(const FormatEntryList& inList, const CorvailStreamBasicDescription& inFormat);
  // Replaces ioFormat by the matching entry's format (else the first entry's) at a rate that
  // entry supports. An empty list, or an entry without ranges, fails with '!dat' and leaves
  // ioFormat as it was.
  static void CompleteFormat(const FormatEntryList& inList, const VLStreamBasicDescription& inFallback,
                             VLStreamBasicDescription& ioFormat);
  // Each aspect of the request (rate, format ID, channels, linear PCM sample kind) on its own.
  bool IsFormatRequestSupported(const VLStreamBasicDescription& inFormat) const;
  // Chooses the physical format for a floating-point request ('nope' when none fits), then has
  // the stream apply it.
  void ApplyFormat(VLStreamBasicDescription inFormat);
  // True when the stream took the current format at the new rate.
  bool SetCurrentSampleRate(double inRate);
  uint32_t GetBufferSizeForFrames(uint32_t inFrames) const;
  // The same for a given format; no assertion line, so IO threads may ask.
  static uint32_t BufferSizeForFrames(const CorvailStreamBasicDescription& inFormat, uint32_t inFrames) noexcept;

 private:
  HP_Stream* const mOwningStream;
  PublishedValue<VLStreamBasicDescription> mCurrentFormat;
  FormatEntryList mPhysicalEntries;
  FormatEntryList mVirtualEntries;
};

}  // namespace ox
