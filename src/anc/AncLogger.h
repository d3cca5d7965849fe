// The ANC state logger: once per log period a row of the chip's state (detector results,
// adaptation states, clip flags, gains, the DSP-OK flag and, for the newer chips, a state word)
// under a header naming the columns, into the caller's buffer, a file or standard output.
// AncLoggerV2, V3 and V4 follow the K61, K65 and K67 managers.
// Threads: OnIOCycle runs on the ANC monitor's IO thread: it only counts cycles, copies the last
// finished text and asks for the next row; it locks and allocates nothing. The row builder reads
// the chip on the manager's work queue. The text is double-buffered: the builder fills the buffer
// the IO side is not reading and publishes it through an atomic index. The one-byte lock guards
// the text and the file between the builder and CloseFile. Setup and the file calls come from the
// ANC interface's side.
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

class AncLogger {
 public:
  // A column of the table: its parameter (kAncNoParameter for time and DSP-OK), kind, width and
  // two header words.
  enum Kind : uint32_t { kTime = 0, kValue = 1, kDSPOK = 4, kStateWord = 5 };
  struct Column {
    uint32_t mParameter;
    uint32_t mKind;
    uint32_t mWidth;
    const char* mHeader1;
    const char* mHeader2;
  };

  virtual ~AncLogger();
  AncLogger(const AncLogger&) = delete;
  AncLogger& operator=(const AncLogger&) = delete;

  virtual void SetTableFormat(bool inTableFormat) { mTableFormat = inTableFormat; }
  virtual void SetLogPeriod(float inSeconds) { mLogPeriod = inSeconds; }
  // "stdout" selects standard output; false when a file is set or the path does not open.
  virtual bool OpenFile(const char* inPath);
  virtual void CloseFile();
  virtual void Setup(uint32_t inFramesPerCycle, bool inTableFormat, float inSampleRate, float inLogPeriod);
  virtual bool IsFileOpen() const { return mFile.load() != nullptr; }
  // Realtime: the length of the text handed out into the buffer at a period's boundary, or 0.
  virtual uint64_t OnIOCycle(char* ioBuffer, uint64_t inSize);

  const std::vector<Column>& GetColumns() const { return mColumns; }

  // Checks the manager a logger of a generation is created for: throws inError (or "ancManager
  // expired") as a std::string.
  static void CheckManager(const std::weak_ptr<AncManager>& inManager, uint32_t inGeneration, const char* inError);

 protected:
  AncLogger(const std::weak_ptr<AncManager>& inManager, std::vector<Column> inColumns);
  // Completes a creation: the self reference and the deferred row builder.
  static void Finish(const std::shared_ptr<AncLogger>& inLogger);

  // A value column's text; V3 shows "?" while the DSP program is not running.
  virtual std::string ValueText(AncManager& inManager, const Column& inColumn) const;
  // The time column: the period's time, or with no period the wall clock (V3, V4).
  virtual bool UsesWallClock() const { return true; }

 private:
  void BuildLogRow();
  void AppendHeader(std::string& ioText, char inSeparator) const;
  std::string TimeText();
  bool TryLock(uint32_t inTries);
  void Unlock() { mLock.store(0, std::memory_order_release); }

  std::atomic<FILE*> mFile{nullptr};  // read on the IO thread
  bool mFileIsStandardOutput = false;
  std::atomic<uint8_t> mLock{0};
  bool mTableFormat = true;
  float mSampleRate = 48000.0f;
  uint32_t mFramesPerCycle = 1024;
  float mLogPeriod = 1.0f;
  uint32_t mHeaderInterval = 0;
  uint64_t mClockStart = 0;
  float mLastWallTime = 0.0f;
  std::atomic<uint32_t> mCycleCount{0};  // written on the IO thread, read by the builder
  uint32_t mPeriodStart = 0;
  uint32_t mRowsUntilHeader = 0;
  std::weak_ptr<AncManager> mManager;
  std::weak_ptr<AncLogger> mSelf;
  std::vector<Column> mColumns;
  std::string mTexts[2];
  std::atomic<int> mPublished{0};  // the finished text
  std::atomic<int> mReading{-1};   // the text the IO side copies, -1 when none
  std::unique_ptr<AncDeferredWork, AncDeferredWorkDeleter> mRowWork;
};

class AncLoggerV2 : public AncLogger {
 public:
  // Throws std::string "ancManager expired" or "ancManager is not V2".
  static std::shared_ptr<AncLoggerV2> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncLogger::AncLogger;
  bool UsesWallClock() const override { return false; }
};

class AncLoggerV3 : public AncLogger {
 public:
  static std::shared_ptr<AncLoggerV3> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncLogger::AncLogger;
  std::string ValueText(AncManager& inManager, const Column& inColumn) const override;
};

class AncLoggerV4 : public AncLogger {
 public:
  static std::shared_ptr<AncLoggerV4> Create(const std::weak_ptr<AncManager>& inManager);

 protected:
  using AncLogger::AncLogger;
};

}  // namespace ox
