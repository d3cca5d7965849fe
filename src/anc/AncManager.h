// The controller of noise cancellation for one chip generation: it owns the chip device, switches
// ANC on and off, reads and writes the named parameters, polls the DSP program's health and the
// proximity state, keeps and applies the trim gains, holds the K61 tuning and picks the monitor
// channels out of the monitor's IO buffers. AncManagerV2 drives the K61, V3 the K65, V4 the K67.
// Threads: made and switched on the ANC interface's side (its owner's thread); everything that
// touches the chip afterwards (switching, polls, proximity checks, the loggers' reads) runs on the
// manager's serial work queue "quarnell.audio.eanc". ExtractMonitorChannels and
// ProcessMonitorOutput run on the monitor's IO thread: they lock and allocate nothing. enabled,
// running, trims applied and the DSP-OK flag are atomics; queued work holds the manager weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anc/ANCControlInterface.h"
#include "anc/CodecDevice.h"
#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"

namespace ox {

class AncFilterLogger;
class AncLogger;

class AncManager {
 public:
  // Chip generations, also the tuning's hardware type codes.
  static constexpr uint32_t kGenerationK61 = 2;
  static constexpr uint32_t kGenerationK65 = 3;
  static constexpr uint32_t kGenerationK67 = 4;

  // The manager of the generation with its chip device over the table, for the product (whose
  // parameter table becomes the active one), its queue and its proximity registration; an
  // unsupported product throws std::runtime_error "Invalid productType".
  static std::shared_ptr<AncManager> Create(uint32_t inGeneration, uint32_t inProductNumber,
                                            const std::shared_ptr<ControlDeviceCallbackInterface>& inTable,
                                            void* inClientContext);

  virtual ~AncManager();
  AncManager(const AncManager&) = delete;
  AncManager& operator=(const AncManager&) = delete;

  // Every generation: no monitor IO of its own, 48 kHz, blocks of 1024 frames that stay so.
  virtual bool RequiresMonitorIO() const { return false; }
  virtual float GetSampleRate() const { return 48000.0f; }
  virtual uint32_t GetBlockSize() const { return 1024; }
  virtual void SetBlockSize(uint32_t) {}
  virtual bool ValidateControlParameter(uint32_t, float) const { return true; }
  // Switches ANC; failures append one line each to the optional text.
  virtual bool EnableANC(bool inOn, std::string* ioErrors);
  virtual bool IsANCEnabled() const { return mEnabled.load(); }
  virtual bool EnableOversight(bool) { return true; }
  virtual bool IsOversightEnabled() const { return true; }
  virtual bool MuteOutput(bool) { return true; }
  virtual bool IsOutputMuted() const { return false; }
  // Voice, reference and error microphone, then receiver, in dB; the chip is not touched.
  virtual bool SetTrimGains(float inVoice, float inReference, float inError, float inReceiver);
  // IO thread: the monitor channels of the interleaved input into single-channel buffers.
  virtual void ExtractMonitorChannels(uint32_t inFrames, const CorvailBufferList* inInput,
                                      CorvailBufferList* ioChannels) const;
  virtual void ProcessMonitorOutput(const CorvailTimeStamp*, uint32_t, CorvailBufferList*) {}
  virtual bool LoadTuning(QBDictionaryRef, std::string*) { return false; }
  // The stored tuning, borrowed.
  virtual bool GetTuning(QBDictionaryRef&) const { return false; }
  virtual bool PrintTuning(std::string*, bool) const { return false; }
  virtual bool PrintTrimGains(std::string* ioText, bool inHumanReadable) const = 0;
  [[noreturn]] virtual void UnsupportedOperation() const;
  virtual bool IsParameterSupported(uint32_t inID) const;
  virtual bool GetAncParameter(uint32_t inID, std::vector<double>& outValues) const;
  virtual bool GetAncParameter(uint32_t inID, std::vector<uint32_t>& outWords) const;
  virtual bool GetAncParameter(uint32_t inID, double& outValue) const;
  virtual bool GetAncParameter(uint32_t inID, uint32_t& outWord) const;
  // The real forms throw std::runtime_error "out of range" for a value the field cannot hold.
  virtual bool SetAncParameter(uint32_t inID, const std::vector<double>& inValues);
  virtual bool SetAncParameter(uint32_t inID, const std::vector<uint32_t>& inWords);
  virtual bool SetAncParameter(uint32_t inID, double inValue);
  virtual bool SetAncParameter(uint32_t inID, uint32_t inWord);
  virtual void ReservedHook() {}
  virtual bool ReservedQuery() const { return true; }
  // The state and filter loggers of this manager's generation, from weak references to it.
  virtual bool CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                             std::shared_ptr<AncFilterLogger>& outFilterLogger) = 0;
  virtual void StartStatusPolling(bool inShortDelay) = 0;
  virtual bool IsRunning() const { return mRunning.load(); }
  virtual void ScheduleProximityCheck(bool inFlag) = 0;

  uint32_t GetGeneration() const { return mGeneration; }
  uint32_t GetProductNumber() const { return mProductNumber; }
  uint8_t GetDSPOK() const { return mDSPOK.load(std::memory_order_relaxed); }
  const dispatch::QueueRef& GetWorkQueue() const { return mWorkQueue; }
  CodecDevice* GetChipDevice() const { return mChipDevice.get(); }
  void* GetClientContext() const { return mClientContext; }

  // {0, 1, 2, 4, 5, 6} for every supported product; others log and throw std::runtime_error
  // "Unsupported product type".
  static const std::vector<uint32_t>& GetMonitorChannelMap(uint32_t inProductNumber);
  // Interleaved channels of the monitor input: 8 or 6 by product.
  static uint32_t GetMonitorChannelCount(uint32_t inProductNumber);

 protected:
  AncManager(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext);

  // Queues a check after the delay, holding this manager weakly; the check runs in an exception
  // barrier and finds nothing to do once the manager is gone.
  // A check is handed null when the manager is gone.
  using Check = void (*)(const std::shared_ptr<AncManager>& inManager, bool inFlag);
  void ScheduleCheck(uint64_t inDelayNanoseconds, Check inCheck, bool inFlag);
  // The proximity check all generations share: off-ear into the chip while enabled and running.
  static void CheckProximity(const std::shared_ptr<AncManager>& inManager, bool inFlag);
  bool HasProximityToken() const { return mProximityToken != 0; }
  CorvailStatus WriteANCSwitch(uint32_t inValue);
  void AppendTrimLines(std::string* ioText, bool inHumanReadable) const;
  // The version line of V3 and V4, from one word of the chip at the address.
  void AppendVersionLine(std::string* ioText, bool inHumanReadable, uint32_t inAddress) const;

  const uint32_t mProductNumber;
  uint32_t mGeneration = 0xFFFFFFFF;
  std::unique_ptr<CodecDevice> mChipDevice;
  void* const mClientContext;
  int mProximityToken = 0;
  uint8_t mOffEar = 0;                // work queue only
  uint32_t mLastExecutionCount = 0;   // work queue only
  uint32_t mHealthCounter = 0;        // work queue only
  float mTrimGains[4] = {0, 0, 0, 0};
  dispatch::QueueRef mWorkQueue;
  std::atomic<uint8_t> mDSPOK{0};
  std::atomic<bool> mEnabled{false};
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mTrimsApplied{false};
  std::weak_ptr<AncManager> mSelf;

};

// The chip generation a tuning is for: 2 for "K61", 3 for "K65", 4 for "K67", else 0xFFFFFFFF.
uint32_t GetTuningHardwareType(QBDictionaryRef inTuning);

// K61: power-on through the chip's own switch, the tuning and the DSP program images.
class AncManagerV2 : public AncManager {
 public:
  enum class DSPImage { kInit, kMain };

  AncManagerV2(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext);
  ~AncManagerV2() override;

  // The power-on block: the chip's active mark, then its own switch.
  bool EnableANC(bool inOn, std::string* ioErrors) override;
  // True until the manager runs.
  bool IsOutputMuted() const override { return !IsRunning() || mOutputMutedFlag != 0; }
  bool LoadTuning(QBDictionaryRef inTuning, std::string* ioErrors) override;
  bool GetTuning(QBDictionaryRef& outTuning) const override;
  bool PrintTuning(std::string* ioText, bool inHumanReadable) const override;
  bool PrintTrimGains(std::string* ioText, bool inHumanReadable) const override;
  bool ReservedQuery() const override { return false; }
  bool CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                     std::shared_ptr<AncFilterLogger>& outFilterLogger) override;
  void StartStatusPolling(bool inShortDelay) override;
  void ScheduleProximityCheck(bool inFlag) override;
  void ReservedHookExtra() {}

  // Retains the image in place of the one held; a null image logs "inDSPImage!=nullptr failed".
  bool SetDSPImage(DSPImage inKind, QBDataRef inImage);

 private:
  static void CheckHang(const std::shared_ptr<AncManager>& inManager, bool inFlag);

  QBDataRef mDSPInitImage = nullptr;
  QBDataRef mDSPMainImage = nullptr;
  QBMutableDictionaryRef mTuning = nullptr;
  uint8_t mOutputMutedFlag = 1;
};

// K65: boot phase on the primus state, then the execution counter.
class AncManagerV3 : public AncManager {
 public:
  AncManagerV3(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext);

  bool IsOutputMuted() const override { return IsANCEnabled(); }
  bool PrintTrimGains(std::string* ioText, bool inHumanReadable) const override;
  bool CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                     std::shared_ptr<AncFilterLogger>& outFilterLogger) override;
  void StartStatusPolling(bool inShortDelay) override;
  void ScheduleProximityCheck(bool inFlag) override;

 private:
  static void CheckHealth(const std::shared_ptr<AncManager>& inManager, bool inBootPhase);
};

// K67: status parameters, the state machine's boot state, the trims and the status report.
class AncManagerV4 : public AncManager {
 public:
  AncManagerV4(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext);
  ~AncManagerV4() override;

  // The codec's rate; 48000 when it tells none.
  float GetSampleRate() const override;
  bool IsOutputMuted() const override { return IsANCEnabled(); }
  bool PrintTrimGains(std::string* ioText, bool inHumanReadable) const override;
  bool CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                     std::shared_ptr<AncFilterLogger>& outFilterLogger) override;
  void StartStatusPolling(bool inShortDelay) override;
  void ScheduleProximityCheck(bool inFlag) override;
  void ReservedHookExtra() {}
  // Scales the three microphone parameters by their trims once per switch-on.
  bool ApplyTrimGains();

 private:
  static void CheckStatus(const std::shared_ptr<AncManager>& inManager, bool inFlag);
};

}  // namespace ox
