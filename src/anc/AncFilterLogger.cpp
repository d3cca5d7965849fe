#include "anc/AncFilterLogger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "anc/AncLogger.h"
#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "utilities/Log.h"

namespace ox {

AncFilterLogger::AncFilterLogger(const std::weak_ptr<AncManager>& inManager, uint32_t inFirstParameter,
                                 uint32_t inSecondParameter, uint32_t inFirstCapacity, uint32_t inSecondCapacity,
                                 uint32_t inCloseTimeoutMilliseconds)
    : mManager(inManager),
      mFirstParameter(inFirstParameter),
      mSecondParameter(inSecondParameter),
      mFirstCapacity(inFirstCapacity),
      mSecondCapacity(inSecondCapacity),
      mCloseTimeoutMilliseconds(inCloseTimeoutMilliseconds) {}

AncFilterLogger::~AncFilterLogger() { CloseFile(); }

void AncFilterLogger::Finish(const std::shared_ptr<AncFilterLogger>& inLogger) {
  inLogger->mSelf = inLogger;
  const std::shared_ptr<AncManager> manager = inLogger->mManager.lock();
  const std::weak_ptr<AncFilterLogger> weak = inLogger;
  const std::weak_ptr<AncManager> weakManager = manager;
  inLogger->mReadWork.reset(new AncDeferredWork(manager->GetWorkQueue(), [weak, weakManager] {
    const std::shared_ptr<AncManager> keep = weakManager.lock();
    if (const std::shared_ptr<AncFilterLogger> logger = weak.lock()) logger->ReadFilterSnapshot();
  }));
}

bool AncFilterLogger::OpenFiles(const std::vector<std::string>& inPaths) {
  if (mManager.lock() == nullptr || inPaths.size() != 2) return false;
  if (mFirstFile != nullptr && mSecondFile != nullptr) return false;
  if (mFirstFile != nullptr) std::fclose(mFirstFile);
  mFirstFile = std::fopen(inPaths[0].c_str(), "w");
  if (mFirstFile == nullptr) return false;
  mSecondFile = std::fopen(inPaths[1].c_str(), "w");
  return mSecondFile != nullptr;
}

void AncFilterLogger::CloseFile() {
  const uint32_t tries = std::max<uint32_t>(1, mCloseTimeoutMilliseconds / 5);
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (mLock.exchange(1, std::memory_order_acquire) != 0) continue;
    if (mFirstFile != nullptr) std::fclose(mFirstFile);
    if (mSecondFile != nullptr) std::fclose(mSecondFile);
    mFirstFile = nullptr;
    mSecondFile = nullptr;
    mLock.store(0, std::memory_order_release);
    return;
  }
  OX_LOG_ERROR(kLogArea_ANC, "%s failed to aquire lock after %u ms", "CloseFile", mCloseTimeoutMilliseconds);
}

void AncFilterLogger::Setup(uint32_t inFramesPerCycle, float inSampleRate, float inLogPeriod) {
  mSampleRate = inSampleRate;
  mFramesPerCycle = inFramesPerCycle;
  SetLogPeriod(inLogPeriod);
  mCycleCount.store(0);
  mWindowStart = 0;
}

void AncFilterLogger::SetLogPeriod(float inSeconds) {
  mLogPeriod = inSeconds;
  mReadOffset = std::max(inSeconds - 0.1f, 0.0f);
}

void AncFilterLogger::WriteRecord(const std::vector<double>& inValues, uint32_t inCapacity, float inTime,
                                  std::vector<uint8_t>& ioRecord) {
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(inValues.size()), inCapacity);
  const uint32_t bytes = 4 * count;
  uint8_t* const record = ioRecord.data();
  std::memcpy(record, &inTime, sizeof(inTime));
  std::memcpy(record + 4, &bytes, sizeof(bytes));
  for (uint32_t i = 0; i < inCapacity; ++i) {
    const float value = i < count ? static_cast<float>(inValues[i]) : 0.0f;
    std::memcpy(record + 8 + 4 * i, &value, sizeof(value));
  }
}

uint64_t AncFilterLogger::OnIOCycle(std::vector<std::vector<uint8_t>>& ioRecords) {
  if (ioRecords.size() != 2 || ioRecords[0].size() < GetSEBufferSize() || ioRecords[1].size() < GetW1BufferSize()) {
    return 0;
  }
  if (const std::shared_ptr<AncManager> manager = mManager.lock()) {
    const uint32_t cycle = mCycleCount.fetch_add(1) + 1;
    const float elapsed = static_cast<float>(cycle - mWindowStart) * (static_cast<float>(mFramesPerCycle) / mSampleRate);
    if (!(elapsed < mLogPeriod)) {
      mWindowStart = cycle;
      mReadRequested = false;
    } else if (elapsed >= mReadOffset && !mReadRequested) {
      mReadRequested = true;
      if (mReadWork != nullptr) mReadWork->Request();
    }
  }
  if (mSnapshotTime.load(std::memory_order_acquire) == mLastSentTime) return 0;
  int reading = mPublished.load();
  mReading.store(reading);
  for (int now = mPublished.load(); now != reading; now = mPublished.load()) {
    reading = now;
    mReading.store(reading);
  }
  const Snapshot& snapshot = mSnapshots[reading];
  uint64_t written = 0;
  if (snapshot.mTime != mLastSentTime && !snapshot.mFirst.empty() && !snapshot.mSecond.empty()) {
    mLastSentTime = snapshot.mTime;
    WriteRecord(snapshot.mFirst, mFirstCapacity, snapshot.mTime, ioRecords[0]);
    WriteRecord(snapshot.mSecond, mSecondCapacity, snapshot.mTime, ioRecords[1]);
    written = GetSEBufferSize() + GetW1BufferSize();
  }
  mReading.store(-1);
  return written;
}

void AncFilterLogger::ReadFilterSnapshot() {
  const std::shared_ptr<AncManager> manager = mManager.lock();
  if (manager == nullptr) return;
  const int target = 1 - mPublished.load();
  while (mReading.load() == target) std::this_thread::yield();
  Snapshot& snapshot = mSnapshots[target];
  snapshot.mFirst.clear();
  snapshot.mSecond.clear();
  const uint32_t cycle = mCycleCount.load();
  try {
    manager->GetAncParameter(mFirstParameter, snapshot.mFirst);
    manager->GetAncParameter(mSecondParameter, snapshot.mSecond);
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_ANC, "Exception thrown %s.", e.what());
    return;
  } catch (const std::string& e) {
    OX_LOG_ERROR(kLogArea_ANC, "Exception thrown %s.", e.c_str());
    return;
  } catch (...) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Unknown exception thrown.");
    return;
  }
  snapshot.mTime = static_cast<float>(cycle) * (static_cast<float>(mFramesPerCycle) / mSampleRate);
  mPublished.store(target);
  mSnapshotTime.store(snapshot.mTime, std::memory_order_release);
}

std::shared_ptr<AncFilterLoggerV2> AncFilterLoggerV2::Create(const std::weak_ptr<AncManager>& inManager) {
  AncLogger::CheckManager(inManager, AncManager::kGenerationK61, "ancManager is not V2");
  std::shared_ptr<AncFilterLoggerV2> logger(
      new AncFilterLoggerV2(inManager, FindAncParameterID("se"), FindAncParameterID("w1"), 128, 192, 100));
  Finish(logger);
  return logger;
}

std::shared_ptr<AncFilterLoggerV3> AncFilterLoggerV3::Create(const std::weak_ptr<AncManager>& inManager) {
  AncLogger::CheckManager(inManager, AncManager::kGenerationK65, "ancManager is not V3");
  std::shared_ptr<AncFilterLoggerV3> logger(
      new AncFilterLoggerV3(inManager, FindAncParameterID("se"), FindAncParameterID("w1"), 256, 256, 100));
  Finish(logger);
  return logger;
}

std::shared_ptr<AncFilterLoggerV4> AncFilterLoggerV4::Create(const std::weak_ptr<AncManager>& inManager) {
  AncLogger::CheckManager(inManager, AncManager::kGenerationK67, "ancManager is not V4");
  std::shared_ptr<AncFilterLoggerV4> logger(
      new AncFilterLoggerV4(inManager, FindAncParameterID("anc_se"), FindAncParameterID("anc_w1"), 512, 512, 1000));
  Finish(logger);
  return logger;
}

}  // namespace ox
