// The front of noise cancellation for one ANC monitor aggregate: it reaches the codec through the
// five control entry points, picks the chip generation by the codec's name, owns that
// generation's manager and loggers, and offers a processor's small parameter-and-property surface:
// "Enable ANC", "Mute the ANC output", "Enable oversight", "block size" and the bypass property.
// Threads: everything but ProcessIO is called by its owner one call at a time (the owner's
// mutex); ProcessIO runs on the monitor's IO thread, locks and allocates nothing, and writes the
// state text length and filter bytes that the owner reads and clears on that same thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anc/ANCControlInterface.h"
#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"

namespace ox {

class AncFilterLogger;
class AncLogger;
class AncManager;

// What GetParameterInfo fills: the name as a C string and as a framework string (+1, the caller
// releases it), the unit (1 indexed, 2 Boolean), the range, the default and the flags.
struct ANCParameterInfo {
  char mName[64] = {};
  QBStringRef mNameString = nullptr;
  QBStringRef mUnitName = nullptr;
  uint32_t mUnit = 0;
  float mMinValue = 0;
  float mMaxValue = 0;
  float mDefaultValue = 0;
  uint32_t mFlags = 0;
};

class ANCInterface {
 public:
  static constexpr uint32_t kEnableANC = 0x10000;
  static constexpr uint32_t kMuteOutput = 0x10001;
  static constexpr uint32_t kEnableOversight = 0x10002;
  static constexpr uint32_t kBlockSize = 0x10004;
  static constexpr uint32_t kBypassProperty = 21;
  static constexpr uint32_t kMostFrames = 1024;
  static constexpr size_t kStateTextSize = 2048;

  // The ANC channel buffers come from the monitor channel map of the product: an unsupported
  // product throws std::runtime_error "Unsupported product type".
  explicit ANCInterface(uint32_t inProductNumber);
  virtual ~ANCInterface();
  ANCInterface(const ANCInterface&) = delete;
  ANCInterface& operator=(const ANCInterface&) = delete;

  // Names the chip, makes the manager of its generation with its loggers, and sets the four
  // parameters. "Invalid productType" (std::runtime_error) leaves it; any refused parameter is
  // answered after "Return status = %d", leaving no manager.
  virtual int32_t InitializeWithControlDeviceInterface(const ControlDeviceCallbackInterface* inTable, void* inContext,
                                                       uint32_t inFrameSize);
  virtual int32_t SetTuning(QBDictionaryRef inTuning);
  virtual int32_t SetAuxiliaryData(QBTypeRef inData);
  // Anything but framework data counts as a missing image.
  virtual int32_t SetDSPImages(QBTypeRef inInitImage, QBTypeRef inMainImage);
  // Voice, reference and error microphone, receiver; refused (-10863) while ANC is on.
  virtual int32_t SetTrimGains(float inVoice, float inReference, float inError, float inReceiver);
  virtual int32_t ReservedInterfaceHook() { return 0; }
  // Realtime: the cycle's monitor input to the manager and, with logging output on, the loggers.
  virtual int32_t ProcessIO(const CorvailTimeStamp* inTime, uint32_t inFrames, const CorvailBufferList* inInput);
  virtual int32_t GetParameterInfo(uint32_t inID, ANCParameterInfo& outInfo);
  virtual int32_t ReservedInterfaceQuery() { return -10879; }
  // The three listed parameters (not "block size"); the array may be null.
  virtual int32_t GetParameterList(uint32_t* outIDs, uint32_t& outCount);
  virtual int32_t SetParameter(uint32_t inID, float inValue);
  virtual int32_t GetParameter(uint32_t inID, float& outValue);
  virtual int32_t GetPropertyInfo(uint32_t inID, uint32_t& outSize, bool& outWritable);
  virtual int32_t GetProperty(uint32_t inID, uint32_t& outValue);
  virtual int32_t SetProperty(uint32_t inID, const void* inData, uint32_t inSize);
  virtual bool GetBypass() const { return mBypass.load(); }
  virtual void SetBypass(bool inBypass) { mBypass.store(inBypass); }

  // --- for the owner
  void SetLoggingOutput(bool inOn) { mLoggingOutput.store(inOn); }
  const std::shared_ptr<AncManager>& GetManager() const { return mAncManager; }
  uint32_t GetProductNumber() const { return mProductNumber; }
  // The ANC channel buffers, one per entry of the monitor channel map.
  const CorvailBufferList* GetANCChannelBuffers() const;
  // IO thread, right after ProcessIO: what the loggers produced, cleared by the owner.
  const char* GetStateText() const { return mStateText; }
  uint64_t GetStateTextLength() const { return mStateTextLength; }
  void ClearStateTextLength() { mStateTextLength = 0; }
  const std::vector<std::vector<uint8_t>>& GetFilterRecords() const { return mFilterRecords; }
  uint64_t GetFilterBytes() const { return mFilterBytes; }
  void ClearFilterBytes() { mFilterBytes = 0; }

 private:
  int32_t EnableANCAndOversight(bool inEnable);
  int32_t PrepareK61(bool inEnable);

  std::atomic<bool> mBypass{false};
  std::atomic<bool> mANCEnabled{false};
  std::atomic<bool> mLoggingOutput{false};
  std::shared_ptr<AncManager> mAncManager;
  const uint32_t mProductNumber;
  std::shared_ptr<ControlDeviceCallbackInterface> mControlDeviceCallbackInterface;
  void* mContext = nullptr;
  std::vector<uint64_t> mChannelList;            // the buffer list's storage
  std::vector<std::vector<float>> mChannelData;  // kMostFrames floats each
  uint32_t mIOFrameCount = 0;
  QBDictionaryRef mTuning = nullptr;
  QBTypeRef mAuxiliaryData = nullptr;
  QBDataRef mDSPInitImage = nullptr;
  QBDataRef mDSPMainImage = nullptr;
  std::shared_ptr<AncLogger> mStateLogger;
  char mStateText[kStateTextSize] = {};
  uint64_t mStateTextLength = 0;
  std::shared_ptr<AncFilterLogger> mFilterLogger;
  std::vector<std::vector<uint8_t>> mFilterRecords;
  uint64_t mFilterBytes = 0;
};

}  // namespace ox
