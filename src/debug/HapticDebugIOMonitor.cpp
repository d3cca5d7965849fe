/*
 * Joins the first input stream of each haptic debug device into one wide stream of frames and
 * passes it to a capture. Configure, run before any IO, reads the stream formats, adds up their
 * widths, sets up the capture and allocates one buffer for a whole IO cycle. WriteBuffer then
 * relies on those results: it checks that the cycle's sizes match that buffer exactly, copies
 * frame by frame, and looks up the capture by the identity Configure gave it.
 */
#include "debug/HapticDebugIOMonitor.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/Stream_HAL_Common.h"
#include "ports/PortManager.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// The IO thread does not log itself: its precondition line goes through the executor's queue.
#define OX_REALTIME_PRECONDITION(condition)                                                                   \
  do {                                                                                                        \
    if (!(condition)) {                                                                                       \
      LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), SourceFileName(__FILE__), __LINE__, \
                      "WriteBuffer", "%s", "PRECONDITION FAILURE (std::logic_error).");                       \
      throw std::logic_error("Precondition failure.");                                                        \
    }                                                                                                         \
  } while (0)

// A frame width of zero yields zero frames, so the IO thread cannot divide by zero.
uint32_t DivideOrZero(uint32_t inDividend, uint32_t inDivisor) { return inDivisor == 0 ? 0 : inDividend / inDivisor; }

}  // namespace

HapticDebugIOMonitor::HapticDebugIOMonitor(uint32_t inBufferFrameSize)
    : mAudioMonitor(std::make_unique<AudioIOMonitor>(true, "")), mBufferFrameSize(inBufferFrameSize) {
  mOutputBufferList.mNumberBuffers = 1;
  mOutputBufferList.mBuffers[0] = {0, 0, nullptr};
  // IsConfigured tests only this marker, so WriteBuffer refuses to run until Configure has
  // replaced it.
  mOutputFormat.mFormatID = kUnconfigured;
}

HapticDebugIOMonitor::~HapticDebugIOMonitor() = default;

void HapticDebugIOMonitor::Configure(const HapticDebugDeviceList& inDevices) {
  OX_PRECONDITION(kLogArea_Utilities, mAudioMonitor != nullptr);
  std::vector<CorvailStreamBasicDescription> formats;
  for (const std::shared_ptr<Device_HapticDebug_Kelvane>& device : inDevices) {
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    Stream_HAL_Common* const stream = device->GetStreamByIndex(false, 0);
    OX_PRECONDITION(kLogArea_Utilities, stream != nullptr);
    CorvailStreamBasicDescription format{};
    const CorvailStatus status = stream->GetCurrentFormat(format);
    if (status != 0) throw VLException(status);
    formats.push_back(format);
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "input stream format on physical device %s : %s",
                   device->GetDescription().c_str(), StreamFormatToString(format).c_str());
  }
  // WriteBuffer pairs input buffer i with format i, so the device order given here has to be the
  // order of the aggregate's input buffers.
  mInputFormats = formats;
  OX_PRECONDITION(kLogArea_Utilities, !mInputFormats.empty());

  const CorvailStreamBasicDescription& first = mInputFormats.front();
  if (first.mFramesPerPacket != 1) {
    OX_THROW(kLogArea_Utilities, std::logic_error, "More than 1 frame per packet in input stream: %u",
             first.mFramesPerPacket);
  }
  // Rate, sample size and flags are taken from the first device alone, which is why the loop
  // insists on equal rates and bit depths. Only the widths add up: a 2-channel stream of 8 bytes
  // per frame and a 1-channel stream of 4 give 3 channels and 12 bytes.
  CorvailStreamBasicDescription output = first;
  for (size_t i = 1; i < mInputFormats.size(); ++i) {
    const CorvailStreamBasicDescription& format = mInputFormats[i];
    if (format.mSampleRate != first.mSampleRate) {
      OX_THROW(kLogArea_Utilities, std::logic_error, "SampleRate mismatch between input streams: %f %f",
               format.mSampleRate, first.mSampleRate);
    }
    if (format.mBitsPerChannel != first.mBitsPerChannel) {
      OX_THROW(kLogArea_Utilities, std::logic_error, "Bits per sample mismatch between input streams: %u %u",
               format.mBitsPerChannel, first.mBitsPerChannel);
    }
    if (format.mFramesPerPacket != 1) {
      OX_THROW(kLogArea_Utilities, std::logic_error, "More than 1 frame per packet in input stream: %u",
               format.mFramesPerPacket);
    }
    output.mBytesPerPacket += format.mBytesPerPacket;
    output.mChannelsPerFrame += format.mChannelsPerFrame;
    // With one frame per packet the two sizes are equal, so the packet sum serves for both.
    output.mBytesPerFrame = output.mBytesPerPacket;
  }
  OX_LOG_INFO(kLogArea_AggregateDevice, "output stream format for capture: %s", StreamFormatToString(output).c_str());

  mStreamIdentity = {0, 1, 0, 0};
  std::shared_ptr<Port> hapticInput;
  // The first connected port of this type wins, and null entries in the list are skipped.
  for (const std::shared_ptr<Port>& port : PortManager::GetInstance().CopyAllConnectedPorts()) {
    if (port != nullptr && port->GetPortType() == corvail::FourCC("hdbi")) {
      hapticInput = port;
      break;
    }
  }
  if (hapticInput == nullptr) OX_THROW(kLogArea_Utilities, std::logic_error, "No Haptic Debug Input ports present");
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Configuring AudioIOMonitor for %s",
                 FourCCToString(hapticInput->GetPortType()).c_str());
  mAudioMonitor->SetStreamFormat(mStreamIdentity, output, PortList{hapticInput});

  // Allocated here because WriteBuffer must not allocate. The size covers one cycle: 12 bytes per
  // frame and 512 frames make 6144 bytes, and WriteBuffer later demands exactly that many.
  if (mOutputBuffer == nullptr) {
    const uint32_t size = output.mBytesPerFrame * mBufferFrameSize;
    OX_PRECONDITION(kLogArea_Utilities, size != 0);
    mOutputBuffer = std::make_unique<uint8_t[]>(size);
    OX_PRECONDITION(kLogArea_Utilities, mOutputBuffer != nullptr);
    mOutputBufferList.mBuffers[0].mData = mOutputBuffer.get();
    mOutputBufferList.mBuffers[0].mDataByteSize = size;
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Allocating output buffer of size %u", size);
  }
  // Assigned last, so that a first configuration that throws anywhere above leaves the monitor
  // unconfigured.
  mOutputFormat = output;
}

int32_t HapticDebugIOMonitor::WriteBuffer(const CorvailBufferList* inInput) {
  OX_REALTIME_PRECONDITION(mOutputBuffer != nullptr && mOutputBufferList.mNumberBuffers == 1);
  OX_REALTIME_PRECONDITION(IsConfigured());
  OX_REALTIME_PRECONDITION(inInput != nullptr);
  // The upper bound keeps i a valid index into mInputFormats in the loops below.
  OX_REALTIME_PRECONDITION(inInput->mNumberBuffers >= 1 && inInput->mNumberBuffers <= mInputFormats.size());

  const uint32_t outputBytesPerFrame = mOutputFormat.mBytesPerFrame;
  const uint32_t outputSize = mOutputBufferList.mBuffers[0].mDataByteSize;
  uint32_t total = 0;
  for (uint32_t i = 0; i < inInput->mNumberBuffers; ++i) total += inInput->mBuffers[i].mDataByteSize;
  const uint32_t framesIn = DivideOrZero(total, outputBytesPerFrame);
  const uint32_t framesOut = DivideOrZero(outputSize, outputBytesPerFrame);
  // With 8-byte and 4-byte frames and a 512-frame buffer, the inputs bring 4096 + 2048 = 6144
  // bytes, and 6144 / 12 = 512 on both sides. A cycle of 256 frames brings 3072 bytes and is
  // refused.
  OX_REALTIME_PRECONDITION(framesIn == framesOut);
  // The division drops a remainder: 6150 bytes would also count as 512 frames, and only this
  // comparison of bytes rejects them.
  OX_REALTIME_PRECONDITION(total == outputSize);

  if (outputBytesPerFrame <= total) {
    // The total alone would let a short buffer be read past its end when another is long.
    for (uint32_t i = 0; i < inInput->mNumberBuffers; ++i) {
      const CorvailBuffer& buffer = inInput->mBuffers[i];
      // Widened to 64 bits so that a large product cannot wrap and pass as a small one.
      OX_REALTIME_PRECONDITION(buffer.mData != nullptr &&
                               static_cast<uint64_t>(mInputFormats[i].mBytesPerFrame) * framesIn <= buffer.mDataByteSize);
    }
    uint8_t* const output = mOutputBuffer.get();
    uint32_t written = 0;
    // Each output frame holds one frame of every input in buffer order. With widths 8 and 4, frame
    // 0 lands at offsets 0 and 8, frame 1 at 12 and 20.
    for (uint32_t frame = 0; frame < framesIn; ++frame) {
      for (uint32_t i = 0; i < inInput->mNumberBuffers; ++i) {
        const uint32_t bytes = mInputFormats[i].mBytesPerFrame;
        // Compares with the room left instead of adding to written. As written never passes
        // outputSize, the subtraction cannot wrap.
        OX_REALTIME_PRECONDITION(bytes <= outputSize - written);
        std::memcpy(output + written, static_cast<const uint8_t*>(inInput->mBuffers[i].mData) + bytes * frame, bytes);
        written += bytes;
      }
    }
  }

  // The interleaving is already done here, so GetOutputBufferList shows this cycle even when the
  // monitor is disabled or has no capture.
  if (mAudioMonitor == nullptr || !mAudioMonitor->IsEnabled()) return 0;
  // Borrows the stored shared pointer by address, which leaves its reference count alone on the IO
  // thread.
  const std::shared_ptr<AudioCapturer>* const capture = mAudioMonitor->FindCapture(mStreamIdentity);
  if (capture == nullptr || *capture == nullptr) return 0;
  return (*capture)->WriteBufferList(framesIn, &mOutputBufferList, 0);
}

// Takes the bytes from the highest down: 0x68646269 becomes "hdbi". If one byte is not printable
// ASCII, the number overwrites the text, unsigned, so -50 reads 4294967246. Ten digits and the
// terminator fit in the 12 characters.
void FormatResultCode(int32_t inResult, char (&outText)[12]) noexcept {
  const uint32_t code = static_cast<uint32_t>(inResult);
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(code >> (24 - 8 * i));
    printable = printable && c >= 0x20 && c < 0x7F;
    outText[i] = static_cast<char>(c);
  }
  outText[4] = '\0';
  if (!printable) std::snprintf(outText, sizeof(outText), "%u", code);
}

}  // namespace ox
