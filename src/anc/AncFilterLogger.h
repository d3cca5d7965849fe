// The ANC filter logger: once per window the coefficients of the chip's two adaptive filters
// (SE and W1), read on the manager's work queue and handed to the IO path as two binary records:
// {snapshot time float32, coefficient bytes uint32, capacity x float32}. AncFilterLoggerV2, V3
// and V4 follow the K61, K65 and K67 managers.
// Threads: OnIOCycle runs on the ANC monitor's IO thread: it counts cycles, asks for a read once
// per window and writes a finished snapshot into the caller's buffers; it locks and allocates
// nothing. The read fills the value lists the IO side is not reading and publishes them through
// an atomic index; the snapshot time, stored last with release order, is the hand-over. The lock
// serves CloseFile alone. Setup and the file calls come from the ANC interface's side.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "anc/AncDeferredWork.h"

namespace ox {

class AncManager;

class AncFilterLogger {
 public:
  virtual ~AncFilterLogger();
  AncFilterLogger(const AncFilterLogger&) = delete;
  AncFilterLogger& operator=(const AncFilterLogger&) = delete;

  uint32_t GetSEBufferSize() const { return RecordSize(mFirstCapacity); }
  uint32_t GetW1BufferSize() const { return RecordSize(mSecondCapacity); }
  // Two paths; false otherwise, with both files set, or when one does not open.
  virtual bool OpenFiles(const std::vector<std::string>& inPaths);
  virtual void CloseFile();
  virtual bool IsFileOpen() const { return mSecondFile != nullptr; }
  virtual void Setup(uint32_t inFramesPerCycle, float inSampleRate, float inLogPeriod);
  virtual void SetLogPeriod(float inSeconds);
  // Realtime: the bytes of the two records written into the buffers, or 0.
  virtual uint64_t OnIOCycle(std::vector<std::vector<uint8_t>>& ioRecords);
  virtual uint32_t ReservedQuery() const { return 0; }

  static uint32_t RecordSize(uint32_t inCapacity) { return 8 + 4 * inCapacity; }

 protected:
  AncFilterLogger(const std::weak_ptr<AncManager>& inManager, uint32_t inFirstParameter, uint32_t inSecondParameter,
                  uint32_t inFirstCapacity, uint32_t inSecondCapacity, uint32_t inCloseTimeoutMilliseconds);
  static void Finish(const std::shared_ptr<AncFilterLogger>& inLogger);

 private:
  // One read's values and time.
  struct Snapshot {
    std::vector<double> mFirst;
    std::vector<double> mSecond;
    float mTime = 0.0f;
  };
  void ReadFilterSnapshot();
  static void WriteRecord(const std::vector<double>& inValues, uint32_t inCapacity, float inTime,
                          std::vector<uint8_t>& ioRecord);

  std::atomic<uint8_t> mLock{0};
  std::weak_ptr<AncManager> mManager;
  std::weak_ptr<AncFilterLogger> mSelf;
  FILE* mFirstFile = nullptr;
  FILE* mSecondFile = nullptr;
  float mSampleRate = 0.0f;
  uint32_t mFramesPerCycle = 0;
  float mLogPeriod = 0.0f;
  float mReadOffset = 0.0f;
  bool mReadRequested = false;
  std::atomic<uint32_t> mCycleCount{0};
  uint32_t mWindowStart = 0;
  Snapshot mSnapshots[2];
  std::atomic<int> mPublished{0};
  std::atomic<int> mReading{-1};
  std::atomic<float> mSnapshotTime{0.0f};
  float mLastSentTime = 0.0f;
  const uint32_t mFirstParameter;
  const uint32_t mSecondParameter;
  const uint32_t mFirstCapacity;
  const uint32_t mSecondCapacity;
  const uint32_t mCloseTimeoutMilliseconds;
  std::unique_ptr<AncDeferredWork, AncDeferredWorkDeleter> mReadWork;
};

class AncFilterLoggerV2 : public AncFilterLogger {
 public:
  // Throws std::string "ancManager expired" or "ancManager is not V2".
  static std::shared_ptr<AncFilterLoggerV2> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncFilterLogger::AncFilterLogger;
};

class AncFilterLoggerV3 : public AncFilterLogger {
 public:
  static std::shared_ptr<AncFilterLoggerV3> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncFilterLogger::AncFilterLogger;
};

class AncFilterLoggerV4 : public AncFilterLogger {
 public:
  static std::shared_ptr<AncFilterLoggerV4> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncFilterLogger::AncFilterLogger;
};

}  // namespace ox
