#include "anc/AudioEANCMonitor.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>

#include "services/GorvaneLibraryLoader.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr const char* kLibraryPath = "/usr/local/lib/libJasker.so";
constexpr const char* kCaptureFolder = "/tmp/AudioCapture/ANC";

using CreateNewFileProc = void* (*)(const char* inFileURL, uint32_t inSize);
using WriteProc = bool (*)(void* inLogger, const void* inData, uint32_t inCount);
using TeardownProc = void (*)(void* inLogger);

struct Library {
  std::mutex mMutex;  // loading
  void* mHandle = nullptr;
  CreateNewFileProc mCreate = nullptr;
  WriteProc mWrite = nullptr;
  TeardownProc mTeardown = nullptr;
  std::atomic<bool> mReady{false};  // set once, never cleared
};

Library& TheLibrary() {
  static Library sLibrary;
  return sLibrary;
}

void LoadLibrary() {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> lock(library.mMutex);
  if (library.mReady.load()) return;
  OX_LOG_MINUTIAE(kLogArea_Utilities, "%s", "Initializing AudioCapturer library");
  if (library.mHandle == nullptr) {
    library.mHandle = dlopen(MapRunTimeLibraryPath(kLibraryPath).c_str(), RTLD_LAZY | RTLD_LOCAL);
    OX_LOG_MINUTIAE(kLogArea_Utilities, "Library open was%s successful", library.mHandle != nullptr ? "" : " NOT");
  }
  if (library.mHandle == nullptr) return;
  library.mCreate = reinterpret_cast<CreateNewFileProc>(dlsym(library.mHandle, "RawTextLogger_CreateNewFile"));
  library.mWrite = reinterpret_cast<WriteProc>(dlsym(library.mHandle, "RawTextLogger_Write"));
  library.mTeardown = reinterpret_cast<TeardownProc>(dlsym(library.mHandle, "RawTextLogger_Teardown"));
  const bool found = library.mCreate != nullptr && library.mWrite != nullptr && library.mTeardown != nullptr;
  OX_LOG_DETAILS(kLogArea_Utilities, "Library function lookup was%s successful", found ? "" : " NOT");
  library.mReady.store(found);
}

// "YYYYMMDD.hhmmss" of now in the system time zone, to the nearest second.
std::string TimeStamp() {
  static std::once_flag sZoneOnce;
  std::call_once(sZoneOnce, [] { tzset(); });
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::round<std::chrono::seconds>(now));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d.%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void LogFailIfFromIOThread() {
  LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), "AudioEANCMonitor.cpp", __LINE__, "WriteData",
                  "%s", "FailIf failed, goto finish");
}

}  // namespace

const char* AudioEANCMonitor::FileName(uint32_t inIndex) {
  static const char* const kNames[kIndexCount] = {"EANC_Data.csv", "EANC_Info.csv", "EANC_SEFilter.bin",
                                                  "EANC_WFilter.bin"};
  return inIndex < kIndexCount ? kNames[inIndex] : "";
}

uint32_t AudioEANCMonitor::LargestBlock(uint32_t inIndex) {
  static const uint32_t kSizes[kIndexCount] = {2048, 32768, 4096, 4096};
  return inIndex < kIndexCount ? kSizes[inIndex] : 0;
}

bool AudioEANCMonitor::IsLibraryReady() { return TheLibrary().mReady.load(); }

AudioEANCMonitor::AudioEANCMonitor() { LoadLibrary(); }

AudioEANCMonitor::~AudioEANCMonitor() {
  for (std::atomic<void*>& handle : mHandles) {
    if (void* const logger = handle.exchange(nullptr)) TheLibrary().mTeardown(logger);
  }
}

void AudioEANCMonitor::ConfigureCaptureFiles() {
  if (!IsLibraryReady()) return;
  static std::once_flag sConfiguringOnce;
  std::call_once(sConfiguringOnce, [] {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_Capture, "%s", "Configuring EANC data log");
  });
  for (uint32_t index = 0; index < kIndexCount; ++index) {
    const std::string path = std::string(kCaptureFolder) + "/" + TimeStamp() + "_" + FileName(index);
    void* const logger = TheLibrary().mCreate(("file://" + path).c_str(), LargestBlock(index));
    if (void* const previous = mHandles[index].exchange(logger)) TheLibrary().mTeardown(previous);
    if (logger == nullptr) {
      OX_LOG2(kLogLevel_Error, kLogArea_AggregateDevice, kLogArea_Capture, "Configuring EANC data log %s failed",
              FileName(index));
    }
  }
}

void AudioEANCMonitor::WriteData(uint32_t inIndex, const void* inData, uint32_t inCount) {
  if (!IsLibraryReady() || inIndex >= kIndexCount) return;
  if (inData == nullptr) {
    LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), "AudioEANCMonitor.cpp", __LINE__,
                    "WriteData", "%s", "EXCEPTION (std::runtime_error): \"data buffer is NULL\"");
    throw std::runtime_error("data buffer is NULL");
  }
  void* const logger = mHandles[inIndex].load();
  if (logger == nullptr) return;  // its file could not be made, which was said then
  if (inCount > LargestBlock(inIndex) || !TheLibrary().mWrite(logger, inData, inCount)) LogFailIfFromIOThread();
}

}  // namespace ox
