// The running side of the ANC monitor: ANC switching, the start and stop of its host aggregate,
// and the IO cycle that feeds the ANC interface, the channel taps and the ANC data log.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "aggregate/AggregateIOSupport.h"
#include "anc/ANCInterface.h"
#include "anc/AggregateDevice_ANCMonitor.h"
#include "anc/AncManager.h"
#include "anc/AudioEANCMonitor.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kStopWaitMilliseconds = 2000;
constexpr uint32_t kTapCount = 6;
// The ANC channel number each tap carries; channel 3 has none.
constexpr uint32_t kTapChannels[kTapCount] = {0, 1, 2, 6, 4, 5};

StreamIdentity TapKey(uint32_t inTap) { return StreamIdentity{0, 1, 0, static_cast<int32_t>(inTap)}; }

const char* TypeName(IOProcType inType) { return inType == NullIOProc ? "NullIOProc" : "NonNullIOProc"; }

CorvailStreamBasicDescription TapFormat(const CorvailStreamBasicDescription& inInput, uint32_t inChannels) {
  CorvailStreamBasicDescription tap{};
  tap.mSampleRate = inInput.mSampleRate;
  tap.mFormatID = kCorvailFormatLinearPCM;
  tap.mFormatFlags = inInput.mFormatFlags;
  tap.mBytesPerPacket = inChannels != 0 ? inInput.mBytesPerPacket / inChannels : 0;
  tap.mFramesPerPacket = 1;
  tap.mBytesPerFrame = tap.mBytesPerPacket;
  tap.mChannelsPerFrame = 1;
  if (inInput.mBytesPerFrame == 0) {
    tap.mBitsPerChannel = 0;
  } else if ((inInput.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0) {
    tap.mBitsPerChannel = inInput.mBytesPerFrame * 8;
  } else {
    tap.mBitsPerChannel = inInput.mChannelsPerFrame != 0 ? inInput.mBytesPerFrame / inInput.mChannelsPerFrame * 8 : 0;
  }
  return tap;
}

// A device call's status: a VLException its own, anything else 'what'.
template <class Call>
CorvailStatus StatusOf(Call&& inCall) {
  try {
    inCall();
  } catch (const VLException& error) {
    return error.GetStatus();
  } catch (...) {
    return static_cast<CorvailStatus>(FourCC("what"));
  }
  return 0;
}

}  // namespace

bool AggregateDevice_ANCMonitor::IsIOThread() const {
  return mIsInIOProc.load(std::memory_order_acquire) &&
         VLSameThread(mIOThread.load(std::memory_order_acquire), VLCurrentThread());
}

bool AggregateDevice_ANCMonitor::IsMonitorMode() const {
  const std::shared_ptr<AncManager>& manager = mANCInterface->GetManager();
  const bool wanted = (manager != nullptr && manager->RequiresMonitorIO()) ||
                      RunTimeDefaults::IsTelephonyMonitorEnabled(RunTimeDefaults::kTelephonyMonitor_NoiseCancellation);
  return wanted && !QueryHIDVendorKeyState();
}

void AggregateDevice_ANCMonitor::UpdateANCEnable() {
  std::lock_guard<CheckedRecursiveMutex> control(mControlMutex);
  UpdateANCEnableLocked();
}

void AggregateDevice_ANCMonitor::UpdateANCEnableLocked() {
  if (mANCInterface == nullptr) return;  // a listener call that raced the destruction
  const SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  const bool on = settings.GetHearingAidCompliancePreference() == FourCC("!hac") && settings.GetANCPreference() == 0 &&
                  !QueryHIDVendorKeyState();
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Enabling ANC: %u", on ? 1u : 0u);
  mANCInterface->SetParameter(ANCInterface::kEnableANC, on ? 1.0f : 0.0f);
}

void AggregateDevice_ANCMonitor::StartIO(IOProcType inType) {
  std::lock_guard<CheckedRecursiveMutex> control(mControlMutex);
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, mANCInterface, std::logic_error, "Invalid mANCInterface");
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, mHALIOProcID, std::logic_error, "No HAL IO Proc has been set.");
  float enabled = 0.0f;
  if (mANCInterface->GetParameter(ANCInterface::kEnableANC, enabled) != 0) enabled = 0.0f;
  if (enabled == 0.0f) {
    OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Enabling ANC");
    UpdateANCEnableLocked();
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Starting ANC");
  if (!IsMonitorMode()) return;

  const uint32_t previous = SetIOProcRunningState(inType, true);
  if (previous == 0) {
    FullStart(inType);
    return;
  }
  // Another type runs already: the host only needs to keep running.
  const CorvailStatus startResult = StartHostDevice(inType, nullptr);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, startResult != 0, startResult, "Unable to start IO.");
}

CorvailStatus AggregateDevice_ANCMonitor::StartHostDevice(IOProcType inType, CorvailDeviceIOProcID inProc) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Starting IO type %s on AggregateDevice %u.", TypeName(inType),
              mHALAggregateDeviceID);
  const CorvailStatus status = CorvailDeviceStart(mHALAggregateDeviceID, inProc);
  if (status != 0) {
    SetIOProcRunningState(inType, false);
    OX_LOG_ERROR(kLogArea_AggregateDevice, "FAIL with status %s on AggregateDevice %s.", StatusToString(status).c_str(),
                 mDescription.c_str());
  }
  return status;
}

CorvailStatus AggregateDevice_ANCMonitor::StopHostDevice(IOProcType inType) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Stopping IO type %s on AggregateDevice %u.", TypeName(inType),
              mHALAggregateDeviceID);
  const CorvailStatus status = CorvailDeviceStop(mHALAggregateDeviceID, inType == NullIOProc ? nullptr : mHALIOProcID);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "FAIL with status %s on AggregateDevice %s.", StatusToString(status).c_str(),
                 mDescription.c_str());
  }
  return status;
}

void AggregateDevice_ANCMonitor::FullStart(IOProcType inType) {
  CorvailStatus formatResult = kCorvailHardwareBadStreamError;
  if (mANCDevice->GetNumberStreams(false) > 0) {
    if (Stream_HAL_Common* const stream = mANCDevice->GetStreamByIndex(false, 0)) {
      formatResult = stream->GetCurrentFormat(mInputStreamFormat);
    }
  }
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, formatResult, "Stream::GetCurrentFormat() returned an error.");

  const CorvailStreamBasicDescription tapFormat =
      TapFormat(mInputStreamFormat, AncManager::GetMonitorChannelCount(mANCInterface->GetProductNumber()));
  PortList ports;
  if (mANCPort != nullptr) ports.push_back(mANCPort->shared_from_this());
  // The monitor records a tap only for a port it can name.
  if (mIOMonitor != nullptr && !ports.empty()) {
    for (uint32_t tap = 0; tap < kTapCount; ++tap) mIOMonitor->SetStreamFormat(TapKey(tap), tapFormat, ports);
  }
  if (mDataLog != nullptr && AudioEANCMonitor::IsLibraryReady()) mDataLog->ConfigureCaptureFiles();
  if (mIOMonitor != nullptr) mIOMonitor->StartIO();

  const CorvailStatus willStartResult = StatusOf([this] { mANCDevice->WillStartIO(); });
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, willStartResult != 0, willStartResult,
                     "Error calling WillStartIO on physical devices.");
  const CorvailStatus startResult = StartHostDevice(inType, inType == NullIOProc ? nullptr : mHALIOProcID);
  if (startResult != 0) {
    StatusOf([this] { mANCDevice->DidStopIO(); });
    OX_THROW_STATUS(kLogArea_AggregateDevice, startResult, "Unable to start IO.");
  }
  const CorvailStatus didStartResult = StatusOf([this] { mANCDevice->DidStartIO(); });
  if (didStartResult != 0) {
    StopIO(inType);
    OX_THROW_STATUS(kLogArea_AggregateDevice, didStartResult, "Error calling DidStartIO on physical devices.");
  }
}

void AggregateDevice_ANCMonitor::StopIO(IOProcType inType) {
  // A stop from the IO thread itself neither locks nor waits.
  const bool onIOThread = IsIOThread();
  std::unique_lock<CheckedRecursiveMutex> control(mControlMutex, std::defer_lock);
  if (!onIOThread) control.lock();
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, mANCInterface, std::logic_error, "Invalid mANCInterface");
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Stopping ANC");
  if (!IsMonitorMode()) return;

  const uint32_t previous = SetIOProcRunningState(inType, false);
  if (previous == 3u) {
    const CorvailStatus stopResult = StopHostDevice(inType);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, stopResult != 0, stopResult, "Unable to stop IO.");
    return;
  }
  if ((previous & (inType == NullIOProc ? 1u : 2u)) == 0) return;
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, mHALIOProcID, std::logic_error, "No HAL IO Proc has been set.");

  const CorvailStatus willStopResult = StatusOf([this] { mANCDevice->WillStopIO(); });
  const CorvailStatus stopResult = StopHostDevice(inType);
  const CorvailStatus didStopResult = StatusOf([this] { mANCDevice->DidStopIO(); });
  CorvailStatus isRunningResult = 0;
  if (!onIOThread) {
    const CorvailPropertyAddress running{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};
    isRunningResult = mRunningStateWaiter->SetPropertyAndWait<uint32_t>(false, running, 0, nullptr, 0,
                                                                        kStopWaitMilliseconds);
  }
  if (mIOMonitor != nullptr) mIOMonitor->StopIO();

  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, willStopResult != 0, willStopResult,
                     "Error calling WillStopIO on physical devices.");
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, stopResult != 0, stopResult, "Unable to stop IO.");
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, isRunningResult != 0, isRunningResult,
                     "Error waiting to receive kCorvailDevicePropertyDeviceIsRunning property notification while "
                     "stopping I/O proc: %s",
                     StatusToString(isRunningResult).c_str());
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, didStopResult != 0, didStopResult,
                     "Error calling DidStopIO on physical devices.");
}

void AggregateDevice_ANCMonitor::StopHostIOBeforeDestruction() {
  bool stopped = false;
  for (const IOProcType type : {NonNullIOProc, NullIOProc}) {
    const uint32_t bit = type == NullIOProc ? 1u : 2u;
    if ((SetIOProcRunningState(type, false) & bit) == 0) continue;
    StopHostDevice(type);
    stopped = true;
  }
  if (!stopped) return;
  const CorvailPropertyAddress running{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};
  mRunningStateWaiter->SetPropertyAndWait<uint32_t>(false, running, 0, nullptr, 0, kStopWaitMilliseconds);
  if (mIOMonitor != nullptr) mIOMonitor->StopIO();
}

CorvailStatus AggregateDevice_ANCMonitor::HALIOProc(CorvailObjectID, const CorvailTimeStamp* inNow,
                                                    const CorvailBufferList* inInputData,
                                                    const CorvailTimeStamp* inInputTime,
                                                    CorvailBufferList* outOutputData,
                                                    const CorvailTimeStamp* inOutputTime, void* inClientData) {
  const auto assertNotNull = [](const void* inPointer, const char* inText) {
    if (inPointer == nullptr) LogCycleLine(kLogLevel_Error, "ASSERTION FAILURE: %s", inText);
  };
  assertNotNull(inNow, "inNow is NULL.");
  assertNotNull(inInputData, "inInputData is NULL.");
  assertNotNull(inInputTime, "inInputTime is NULL.");
  assertNotNull(outOutputData, "outOutputData is NULL.");
  assertNotNull(inOutputTime, "inOutputTime is NULL.");
  auto* const aggregate = static_cast<AggregateDevice_ANCMonitor*>(inClientData);
  if (aggregate == nullptr) {
    assertNotNull(nullptr, "inClientData is NULL.");
    assertNotNull(nullptr, "Invalid aggregate device");
    return 0;
  }
  const IOProcThreadScope scope(aggregate->mIsInIOProc, aggregate->mIOThread);
  // The host gets 0 whatever the cycle answers.
  RunCycleWork([&] {
    return aggregate->HandleHALIOProc(inNow, inInputData, inInputTime, outOutputData, inOutputTime, inClientData);
  });
  return 0;
}

CorvailStatus AggregateDevice_ANCMonitor::HandleHALIOProc(const CorvailTimeStamp*, const CorvailBufferList* inInputData,
                                                          const CorvailTimeStamp* inInputTime, CorvailBufferList*,
                                                          const CorvailTimeStamp*, void*) {
  if (mInputStreamFormat.mBytesPerFrame == 0) return kCorvailHardwareBadStreamError;
  if (inInputData == nullptr || inInputData->mNumberBuffers == 0) return 0;
  const uint32_t cycleFrames = inInputData->mBuffers[0].mDataByteSize / mInputStreamFormat.mBytesPerFrame;
  // The channel buffers hold one block at most: the interface says so and takes that much; the
  // taps are handed no more.
  const uint32_t frames = std::min(cycleFrames, ANCInterface::kMostFrames);
  if (mAudioDisabled) {
    for (uint32_t b = 0; b < inInputData->mNumberBuffers; ++b) {
      const CorvailBuffer& buffer = inInputData->mBuffers[b];
      if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
    }
  }
  const CorvailBufferList first = OneBufferList(inInputData->mBuffers[0]);
  mANCInterface->ProcessIO(inInputTime, cycleFrames, &first);

  const std::shared_ptr<AncManager>& manager = mANCInterface->GetManager();
  if (manager == nullptr) {
    if (!mMissingManagerReported.exchange(true, std::memory_order_relaxed)) {
      LogCycleLine(kLogLevel_Error, "%s", "mAncManager is null, cannot query channel offset");
    }
    return 0;
  }
  if (mIOMonitor != nullptr) {
    const std::vector<uint32_t>& map = AncManager::GetMonitorChannelMap(manager->GetProductNumber());
    const CorvailBufferList* const channels = mANCInterface->GetANCChannelBuffers();
    for (uint32_t tap = 0; tap < kTapCount; ++tap) {
      // The last position that carries the tap's channel.
      uint32_t found = kTapCount;
      for (uint32_t position = 0; position < map.size() && position < channels->mNumberBuffers; ++position) {
        if (map[position] == kTapChannels[tap]) found = position;
      }
      if (found != kTapCount) mIOMonitor->ProcessInputBuffer(TapKey(tap), channels->mBuffers[found], frames);
    }
  }
  if (mPendingInfoLength != 0) {
    if (mDataLog != nullptr) mDataLog->WriteData(AudioEANCMonitor::kInfo, mInfoText.data(), mPendingInfoLength);
    mPendingInfoLength = 0;
  }
  const uint64_t textLength = mANCInterface->GetStateTextLength();
  if (textLength != 0) {
    mANCInterface->ClearStateTextLength();
    const auto length = static_cast<uint32_t>(textLength);
    if (length != 0 && mDataLog != nullptr) {
      mDataLog->WriteData(AudioEANCMonitor::kData, mANCInterface->GetStateText(), length);
    }
  }
  if (mANCInterface->GetFilterBytes() != 0) {
    mANCInterface->ClearFilterBytes();
    const std::vector<std::vector<uint8_t>>& records = mANCInterface->GetFilterRecords();
    const uint32_t indexes[2] = {AudioEANCMonitor::kSEFilter, AudioEANCMonitor::kWFilter};
    for (size_t i = 0; i < 2 && i < records.size(); ++i) {
      if (records[i].empty() || mDataLog == nullptr) continue;
      mDataLog->WriteData(indexes[i], records[i].data(), static_cast<uint32_t>(records[i].size()));
    }
  }
  return 0;
}

}  // namespace ox
