// Test objects for the stream tests: a device and a stream built on the bases, format makers and
// a status catcher. Everything runs on the test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_Stream.h"
#include "utilities/StandardUtilities.h"

namespace streamtest {

using corvail::FourCC;
using ox::VLStreamBasicDescription;

// The array parameters take exactly four characters plus the terminator, so a code of the wrong
// length does not compile.
inline CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {FourCC(selector), FourCC(scope), element};
}

// The text is passed as a C string, so it ends at the first zero byte.
inline QBStringRef MakeString(const std::string& text) {
  return QBStringCreateWithCString(kQBAllocatorDefault, text.c_str(), kQBStringEncodingUTF8);
}

// Packed linear PCM, signed integer or float.
inline VLStreamBasicDescription Lpcm(uint32_t bits, bool isFloat, uint32_t channels = 2, double rate = 0.0,
                                     bool nonMixable = false) {
  VLStreamBasicDescription format;
  format.mSampleRate = rate;
  format.mFormatID = kCorvailFormatLinearPCM;
  format.mFormatFlags = (isFloat ? kCorvailFormatFlagIsFloat : kCorvailFormatFlagIsSignedInteger) |
                        kCorvailFormatFlagIsPacked | (nonMixable ? kCorvailFormatFlagIsNonMixable : 0u);
  // The division is whole-number, so bits should be a multiple of 8. 16 bits in 2 channels give 4
  // bytes per frame, and 24 bits give 6. A packet is one frame, which is why both byte counts are
  // equal.
  format.mBytesPerFrame = bits / 8 * channels;
  format.mBytesPerPacket = format.mBytesPerFrame;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bits;
  return format;
}

// Sets no sample rate, byte sizes or bit depth; those stay as the default constructor leaves them.
inline VLStreamBasicDescription Coded(const char (&formatID)[5], uint32_t channels = 2) {
  VLStreamBasicDescription format;
  format.mFormatID = FourCC(formatID);
  format.mFramesPerPacket = 1536;
  format.mChannelsPerFrame = channels;
  return format;
}

// The range stands beside the format's own sample rate, which is not adjusted to fit it. Equal
// bounds describe a single rate.
inline CorvailStreamRangedDescription Ranged(const CorvailStreamBasicDescription& format, double minimum,
                                             double maximum) {
  return {format, {minimum, maximum}};
}

// Flags are compared bit for bit on top of the library's match, so a non-mixable variant counts as
// a different format.
inline bool SameFormat(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b) {
  return ox::StreamFormatsMatch(a, b, 0) && a.mBytesPerFrame == b.mBytesPerFrame && a.mFormatFlags == b.mFormatFlags;
}

// The status an operation threw, or 0.
template <class Operation>
CorvailStatus StatusOf(Operation&& operation) {
  // Only VLException becomes a status. Any other exception passes through to the test.
  try {
    operation();
    return 0;
  } catch (const ox::VLException& e) {
    return e.GetStatus();
  }
}

// Has the signed type that StatusOf returns, so the two compare without a cast.
inline CorvailStatus Status(const char (&code)[5]) { return static_cast<CorvailStatus>(FourCC(code)); }

// Element names tell which device address they were asked for: "<scope> <element>".
class TestDevice : public ox::HP_Device {
 public:
  // Initialize runs in this body, once the base is built, and Teardown runs in the destructor
  // while the object is still whole.
  TestDevice() : HP_Device(0, kCorvailDeviceClassID, nullptr) { Initialize(); }
  ~TestDevice() override { Teardown(); }

  bool IsIOEngineRunning() const override { return false; }
  QBStringRef CreateManufacturerString() const override { return MakeString("Maker"); }
  QBStringRef CreateElementNameString(const CorvailPropertyAddress& inAddress) const override {
    return MakeString(corvail::FourCCToString(inAddress.mScope) + " " + std::to_string(inAddress.mElement));
  }
  double GetNominalSampleRate() const override {
    // Zero means "not set" and falls back to the base class's rate, so a test cannot use this
    // field to report a rate of 0.
    return mNominalSampleRate != 0.0 ? mNominalSampleRate : HP_Device::GetNominalSampleRate();
  }

  using HP_Device::AddStream;
  using HP_Device::RemoveStream;

  double mNominalSampleRate = 0.0;
};

// Starts in one format and takes every format it is handed; on a device of any kind.
class PlainStream : public ox::HP_Stream {
 public:
  PlainStream(ox::HP_Device* device, bool isInput, uint32_t startingChannel, const VLStreamBasicDescription& format,
              CorvailObjectID id = 0)
      : HP_Stream(id, kCorvailStreamClassID, nullptr, device, isInput, startingChannel) {
    Initialize();
    // The format goes in through the format list after Initialize and does not pass through
    // ApplyPhysicalFormat.
    GetFormatList()->SetCurrentFormat(format);
  }
  ~PlainStream() override { Teardown(); }
  bool ApplyPhysicalFormat(const VLStreamBasicDescription&) override { return true; }
};

// Applies whatever the format list hands it unless told to refuse; records what reached it.
class TestStream : public ox::HP_Stream {
 public:
  // Does not add itself to the device; a test that needs it listed calls AddStream. With the
  // defaults it starts at 44100 Hz, 16 bits, 2 channels, 4 bytes per frame.
  TestStream(TestDevice& device, bool isInput, uint32_t startingChannel, uint32_t channels = 2)
      : HP_Stream(0, kCorvailStreamClassID, nullptr, &device, isInput, startingChannel), mDevice(device) {
    Initialize();
    Formats().SetCurrentFormat(Lpcm(16, false, channels, 44100.0));
  }
  ~TestStream() override {
    // The device is told first, while the stream is still whole. It is held by reference, so it
    // must outlive the stream.
    mDevice.RemoveStream(this);
    Teardown();
  }

  // The format is recorded before the answer, so refused formats show up too. mOnApply runs before
  // mAccept is read and can still change the outcome.
  bool ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) override {
    mApplied.push_back(inFormat);
    if (mOnApply) mOnApply();
    return mAccept;
  }
  // An empty name gives a null string rather than an empty one.
  QBStringRef CopyName() const override { return mName.empty() ? nullptr : MakeString(mName); }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override {
    // Recorded before the base handles it, so a set that throws is still seen.
    mSetAddresses.push_back(inAddress);
    HP_Stream::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
  }

  ox::HP_FormatList& Formats() { return *GetFormatList(); }
  // Both entry lists get the same formats.
  void Offer(const std::vector<CorvailStreamRangedDescription>& formats) {
    // Replaces earlier offers instead of adding to them. An empty vector leaves both lists empty,
    // and the current format is not set here.
    Formats().GetPhysicalEntries().clear();
    Formats().GetVirtualEntries().clear();
    for (const auto& format : formats) {
      ox::AddRangedFormatToList(Formats().GetPhysicalEntries(), format);
      ox::AddRangedFormatToList(Formats().GetVirtualEntries(), format);
    }
  }

  TestDevice& mDevice;
  std::string mName;
  bool mAccept = true;
  std::function<void()> mOnApply;
  std::vector<VLStreamBasicDescription> mApplied;
  std::vector<CorvailPropertyAddress> mSetAddresses;
};

}  // namespace streamtest
