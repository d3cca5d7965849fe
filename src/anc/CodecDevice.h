// The noise-cancellation chip inside the codec, one class per chip generation: its memory map,
// register widths and addressing, the driver's transfer size, and block reads and writes built on
// the register window, cut into transfers, optionally read back and retried.
// Threads: owned by its manager and called on the manager's work queue or the owner's thread.
// Every transfer runs on the device's own serial queue ("quarnell.audio.eanc"), so transfers of one
// device never interleave; the block operations wait for each synchronous transfer. The K61 active
// flag and the transfer-size cache are atomic. Nothing here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "anc/AncHardwareControl.h"
#include "dispatch/Queue.h"

namespace ox {

// Options of a block operation; a null record is synchronous, unverified, unskipped, unmeasured.
struct DataBlockOptions {
  uint8_t mAsynchronous = 0;
  uint8_t mVerifyWrite = 0;
  uint8_t mSkipZeroChunks = 0;
  uint8_t mMeasureTime = 0;
  uint32_t mElapsedMilliseconds = 0;  // written when mMeasureTime is set
};

// First and last address of a memory region, both inclusive.
using MemoryRegion = std::pair<uint32_t, uint32_t>;

class CodecDevice {
 public:
  // Statuses the chip layer adds to the window's.
  static constexpr CorvailStatus kShortData = static_cast<CorvailStatus>(-2);
  static constexpr CorvailStatus kBusy = 5;  // asynchronous write with verification; enable time-out
  static constexpr CorvailStatus kVerificationFailed = static_cast<CorvailStatus>(-1);

  explicit CodecDevice(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable);
  // Drops the register window on the device's queue: writes queued before still run, nothing
  // reaches the chip afterwards.
  virtual ~CodecDevice();
  CodecDevice(const CodecDevice&) = delete;
  CodecDevice& operator=(const CodecDevice&) = delete;

  // Region index beyond the table: std::out_of_range.
  virtual const MemoryRegion& GetMemoryRegion(uint32_t inIndex) const = 0;
  virtual bool IsWordRegister(uint32_t inAddress) const = 0;
  virtual bool IsUnverifiedAddress(uint32_t inAddress) const = 0;
  virtual void SetActive(bool) {}
  // One transfer each. A null context throws "context is null"; a count of 0 answers 0.
  CorvailStatus GetRegister(const std::shared_ptr<const AncHardwareControl>& inWindow,
                            const dispatch::QueueRef& inQueue, uint32_t inAddress, uint32_t inRegisters,
                            uint32_t inBytes, void* outData, void* inContext) const;
  CorvailStatus SetRegister(const std::shared_ptr<const AncHardwareControl>& inWindow,
                            const dispatch::QueueRef& inQueue, bool inSynchronous, uint32_t inAddress,
                            uint32_t inRegisters, uint32_t inBytes, const void* inData, void* inContext) const;
  // The driver's transfer size in bytes; throws when the driver's answer is unusable.
  virtual uint32_t GetBufferSize(const AncHardwareControl& inWindow, void* inContext) const = 0;

  CorvailStatus WriteRegisters(bool inSynchronous, uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes,
                               const void* inData, void* inContext);
  CorvailStatus SetDataBlock(uint32_t inAddress, const std::vector<uint32_t>& inValues, void* inContext);
  CorvailStatus SetDataBlockWithOptions(uint32_t inAddress, const std::vector<uint32_t>& inValues,
                                        DataBlockOptions* ioOptions, void* inContext);
  // Runs of consecutive addresses go out as one block write each.
  CorvailStatus SetRegisters(const std::vector<std::pair<uint32_t, uint32_t>>& inPairs, DataBlockOptions* ioOptions,
                             void* inContext);
  CorvailStatus ReadRegisters(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes, void* outData,
                              void* inContext);
  // The out list is appended to, never cleared.
  CorvailStatus GetDataBlock(uint32_t inAddress, uint32_t inRegisters, std::vector<uint32_t>& ioValues,
                             void* inContext);
  CorvailStatus GetDataBlockWithOptions(uint32_t inAddress, uint32_t inRegisters, std::vector<uint32_t>& ioValues,
                                        DataBlockOptions* ioOptions, void* inContext);

  virtual CorvailStatus SetANCEnable(uint32_t, void*) { return 0; }
  virtual bool IsChipANCEnabled(void*) { return false; }
  virtual CorvailStatus SetDSPEnable(uint32_t inValue, void* inContext);
  virtual bool IsDSPEnabled(void*) { return false; }
  virtual bool IsByteAddressed(uint32_t inAddress) const = 0;
  // The codec's 'nsrt' as float32; on failure the out value keeps what it held.
  void getSampleRate(float& ioRate, void* inContext) const;

  // The window for single-property calls (the managers' ANC switch).
  const AncHardwareControl& GetHardwareControl() const { return *mWindow; }
  // "K61Device", "K65Device" or "K67Device": the head of this device's log lines.
  virtual const char* GetClassPrefix() const = 0;

 protected:
  // K61: block writes stop while the active flag is clear.
  virtual bool AcceptsWrites() const { return true; }
  // K67: reads of four registers or more log their first four words.
  virtual bool LogsBlockReads() const { return false; }
  // GetBufferSize of the chips that ask the driver: the two maxima, equal and non-zero.
  uint32_t AskDriverBufferSize(const AncHardwareControl& inWindow, void* inContext) const;
  // A 32-bit switch read through the window: whether the read worked and gave a non-zero word.
  bool ReadsNonZero(CorvailPropertySelector inSelector, void* inContext) const;

 private:
  uint32_t TransferSize(void* inContext);
  CorvailStatus WriteChunk(uint32_t inAddress, const uint8_t* inData, uint32_t inRegisters, uint32_t inBytesPerRegister,
                           bool inVerify, std::vector<uint8_t>& ioReadBack, void* inContext);

  std::shared_ptr<const AncHardwareControl> mWindow;
  std::atomic<uint32_t> mTransferSize{0};
  dispatch::QueueRef mQueue;
};

// The K61 and K65: words in the 0x008xxxxx area and bytes elsewhere, one address apart, and the
// driver's transfer size; regions 4 and 5 are not read back.
class K6xDevice : public CodecDevice {
 public:
  const MemoryRegion& GetMemoryRegion(uint32_t inIndex) const override;
  bool IsWordRegister(uint32_t inAddress) const override;
  bool IsUnverifiedAddress(uint32_t inAddress) const override;
  uint32_t GetBufferSize(const AncHardwareControl& inWindow, void* inContext) const override {
    return AskDriverBufferSize(inWindow, inContext);
  }
  bool IsByteAddressed(uint32_t) const override { return false; }

 protected:
  K6xDevice(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable, const MemoryRegion* inRegions,
            size_t inRegionCount)
      : CodecDevice(inTable), mRegions(inRegions), mRegionCount(inRegionCount) {}

 private:
  const MemoryRegion* mRegions;
  size_t mRegionCount;
};

class K61Device : public K6xDevice {
 public:
  explicit K61Device(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable);
  void SetActive(bool inActive) override { mActive.store(inActive); }
  // 'Eanc', then up to 10 polls 3 ms apart for bit 0x02 of register 0x3000D; 5 without it.
  CorvailStatus SetANCEnable(uint32_t inEnable, void* inContext) override;
  bool IsChipANCEnabled(void* inContext) override;
  CorvailStatus SetDSPEnable(uint32_t inValue, void* inContext) override;
  bool IsDSPEnabled(void* inContext) override;
  const char* GetClassPrefix() const override { return "K61Device"; }

 protected:
  bool AcceptsWrites() const override { return mActive.load(); }

 private:
  std::atomic<bool> mActive{false};
};

class K65Device : public K6xDevice {
 public:
  explicit K65Device(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable);
  const char* GetClassPrefix() const override { return "K65Device"; }
};

class K67Device : public CodecDevice {
 public:
  using CodecDevice::CodecDevice;
  const MemoryRegion& GetMemoryRegion(uint32_t inIndex) const override;
  bool IsWordRegister(uint32_t) const override { return true; }
  bool IsUnverifiedAddress(uint32_t inAddress) const override;
  // A constant 240 bytes (60 words).
  uint32_t GetBufferSize(const AncHardwareControl&, void*) const override { return 240; }
  bool IsByteAddressed(uint32_t) const override { return true; }
  const char* GetClassPrefix() const override { return "K67Device"; }

 protected:
  bool LogsBlockReads() const override { return true; }
};

// Ticks of the monotonic clock since inStart, in whole milliseconds.
uint32_t ElapsedMilliseconds(uint64_t inStart);

}  // namespace ox
