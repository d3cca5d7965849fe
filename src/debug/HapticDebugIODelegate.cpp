#include "debug/HapticDebugIODelegate.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/Aggregate_HAL_Common.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/HALPropertyReaders.h"
#include "physical/HALPropertySynchronizer.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

const CorvailPropertyAddress kInputDataSource{FourCC("ssrc"), FourCC("inpt"), 0};
constexpr uint32_t kDataSourceTimeLimitMilliseconds = 2000;
// How long a dying delegate waits for the messenger to let go of its message.
constexpr auto kCloseWaitLimit = std::chrono::seconds(2);

}  // namespace

void CloseHapticIOMonitorMessage::RequestStop() noexcept {
  mStops.fetch_add(1);
  if (mInFlight.exchange(true)) return;  // the queued message takes this stop too
  try {
    RealtimeMessenger::Enqueue(this);
  } catch (...) {
    mInFlight.store(false);  // no messenger: the stop waits for the next request
  }
}

void CloseHapticIOMonitorMessage::Perform() {
  mPerforming.store(true);
  mInFlight.store(false);
  for (uint32_t stops = mStops.load(); stops != 0; stops = mStops.load()) {
    if (!mStops.compare_exchange_weak(stops, stops - 1)) continue;
    if (!mOrphaned.load()) ExceptionBarrier([this] { mOwner.ProcessDeferredIOStop(); }, __FILE__, __LINE__);
  }
  mPerforming.store(false);
}

HapticDebugIODelegate::HapticDebugIODelegate(std::unique_ptr<HALAggregateDeviceHolder> inAggregate,
                                             HapticDebugDeviceList inDevices)
    : AggregateDevice_IODelegate("HapticDebugIODelegate"),
      mAggregateDeviceID(inAggregate != nullptr ? inAggregate->mDeviceID : 0),
      mDevices(std::move(inDevices)),
      mCloseMessage(std::make_unique<CloseHapticIOMonitorMessage>(*this)) {
  OX_PRECONDITION(kLogArea_Utilities, inAggregate != nullptr);
  std::unique_ptr<HALIOProcIDHolder> ioProc =
      AggregateDeviceUtilities::MakeHALIOProcIDHolder(mAggregateDeviceID, &HapticDebugIOProc, this);
  SetHostAggregate(Aggregate_HAL_Common::MakeDelegateHostAggregate(std::move(inAggregate), std::move(ioProc)));
  OX_LOG_INFO(kLogArea_AggregateDevice, "%s", "Creating haptic debug delegate");
  OX_PRECONDITION(kLogArea_Utilities, !mDevices.empty());
}

HapticDebugIODelegate::~HapticDebugIODelegate() {
  OX_LOG_INFO(kLogArea_AggregateDevice, "%s", "Deleting haptic debug delegate");
  // Stops not yet carried out are dropped; the private aggregate's IO procedure ends before the
  // monitor it writes goes.
  mCloseMessage->Orphan();
  if (GetStartCount() != 0) HardStop();
  const auto deadline = std::chrono::steady_clock::now() + kCloseWaitLimit;
  while (mCloseMessage->IsInFlight() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (mCloseMessage->IsInFlight()) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "%s", "Haptic IO Monitor message still queued; it is left to the messenger");
    mCloseMessage.release();  // the messenger still holds it; orphaned, it touches nothing of ours
  }
  mCloseMessage.reset();
  delete mMonitor.exchange(nullptr);
  mFailedMonitor.reset();
  mDevices.clear();
}

void HapticDebugIODelegate::HandleIOStart() {
  const std::lock_guard<std::mutex> period(mPeriodMutex);
  const bool enabled = mEnabled.load();
  OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_Haptics, "Current enabled state is %s",
          enabled ? "enabled" : "disabled");
  if (!enabled) return;
  if (!mCaptureActive.exchange(true)) {
    try {
      const uint32_t frames = HALGetBufferFrameSize(mAggregateDeviceID, kCorvailObjectPropertyScopeGlobal, 0);
      OX_LOG_INFO(kLogArea_AggregateDevice, "Buffer Frame Size: %u", frames);
      mFailedMonitor.reset();
      auto monitor = std::make_unique<HapticDebugIOMonitor>(frames);
      OX_PRECONDITION(kLogArea_Utilities, monitor != nullptr);
      try {
        monitor->Configure(mDevices);
      } catch (...) {
        mFailedMonitor = std::move(monitor);
        throw;
      }
      OX_LOG_INFO(kLogArea_AggregateDevice, "%s", "enabling OXT capture for HapticDebugDelegate");
      if (AudioIOMonitor* audio = monitor->GetAudioMonitor()) audio->StartIO();
      // A period begins only after the last one was taken out, so nothing is replaced here.
      delete mMonitor.exchange(monitor.release());
      const std::shared_ptr<Device_HapticDebug_Kelvane>& first = mDevices.front();
      OX_PRECONDITION(kLogArea_Utilities, first != nullptr);
      const CorvailObjectID device = first->GetObjectID();
      if (CorvailObjectHasProperty(device, &kInputDataSource)) {
        const HALPropertyResult<std::vector<uint32_t>> sources = HALGetPropertyArray(device, kInputDataSource);
        if (sources.status != 0 || !sources.value.HasValue()) {
          throw VLException(sources.status != 0 ? sources.status : static_cast<CorvailStatus>(FourCC("what")));
        }
        OX_LOG_INFO(kLogArea_AggregateDevice, "Haptic debug input sources currently set: %s",
                    FourCCListToString(sources.value.Value()).c_str());
      }
    } catch (const std::exception& e) {
      mCaptureActive.store(false);
      if (HapticDebugIOMonitor* const published = mMonitor.exchange(nullptr)) mFailedMonitor.reset(published);
      OX_LOG_ERROR(kLogArea_AggregateDevice, "Caught exception %s while configuring haptic debug captures", e.what());
    }
  }
  mUnstoppedStarts.fetch_add(1);
  AggregateDevice_IODelegate::HandleIOStart();
}

void HapticDebugIODelegate::HandleIOStop() {
  // A stop whose start was not counted would end a later capture period early.
  for (uint32_t open = mUnstoppedStarts.load(); open != 0; open = mUnstoppedStarts.load()) {
    if (mUnstoppedStarts.compare_exchange_weak(open, open - 1)) {
      mPendingStops.fetch_add(1);
      return;
    }
  }
}

void HapticDebugIODelegate::WriteBufferToFile(const CorvailTimeStamp*, const CorvailBufferList* inInput) {
  // The writing flag goes up before the monitor is read, so whoever takes the monitor out and
  // then sees the flag down knows this cycle is done with it.
  mWriting.store(true);
  HapticDebugIOMonitor* const monitor = mCaptureActive.load() ? mMonitor.load() : nullptr;
  if (monitor != nullptr) {
    int32_t result = 0;
    try {
      result = monitor->WriteBuffer(inInput);
    } catch (...) {
      mWriting.store(false);
      throw;
    }
    if (result != 0) {
      char code[12];
      FormatResultCode(result, code);
      LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_AggregateDevice), SourceFileName(__FILE__), __LINE__,
                      "WriteBufferToFile", "error writing buffer to file: %d %s", result, code);
    }
  }
  mWriting.store(false);
  // The stops themselves stop the private aggregate and close files: the messenger's work.
  for (uint32_t pending = mPendingStops.load(); pending != 0; pending = mPendingStops.load()) {
    if (!mPendingStops.compare_exchange_weak(pending, pending - 1)) continue;
    mCloseMessage->RequestStop();
  }
}

void HapticDebugIODelegate::ProcessDeferredIOStop() {
  const std::lock_guard<std::mutex> period(mPeriodMutex);
  if (GetStartCount() == 0) return;
  AggregateDevice_IODelegate::HandleIOStop();
  if (GetStartCount() != 0) return;
  // The monitor goes out before the period ends, so a start that opens the next one finds none.
  std::unique_ptr<HapticDebugIOMonitor> monitor(mMonitor.exchange(nullptr));
  mCaptureActive.store(false);
  if (monitor == nullptr) return;
  while (mWriting.load()) std::this_thread::yield();  // the IO thread's last write with it
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Closing Haptic IO Monitor");
  if (AudioIOMonitor* audio = monitor->GetAudioMonitor()) audio->StopIO();
}

HapticDebugIODelegateAdapter::~HapticDebugIODelegateAdapter() { mDelegate.reset(); }

bool HapticDebugIODelegateAdapter::HasDelegate() const {
  if (mDelegate != nullptr) return true;
  // A stop from inside a cycle asks on the IO thread.
  OX_LOG_ANY_THREAD(kLogLevel_Note, kLogArea_AggregateDevice, "%s", "HapticDebugDelegate not instantiated yet");
  return false;
}

void HapticDebugIODelegateAdapter::HandleIOStart() {
  if (HasDelegate()) mDelegate->HandleIOStart();
}

void HapticDebugIODelegateAdapter::HandleIOStop() {
  if (HasDelegate()) mDelegate->HandleIOStop();
}

void HapticDebugIODelegateAdapter::SetDelegate(std::unique_ptr<HapticDebugIODelegate> inDelegate) {
  OX_PRECONDITION(kLogArea_Utilities, mDelegate == nullptr);
  OX_LOG_INFO(kLogArea_AggregateDevice, "%s", "Setting HapticDebugDelegate on Adapter");
  mDelegate = std::move(inDelegate);
}

void HapticDebugIODelegateAdapter::SetEnabled(bool inEnabled) {
  if (HasDelegate()) mDelegate->SetEnabled(inEnabled);
}

void HapticDebugIODelegateAdapter::SetInputDataSources() {
  if (!HasDelegate()) return;
  const HapticDebugDeviceList& devices = mDelegate->GetDevices();
  OX_PRECONDITION(kLogArea_Utilities, !devices.empty());
  std::shared_ptr<Device_HapticDebug_Kelvane> master;
  for (const std::shared_ptr<Device_HapticDebug_Kelvane>& device : devices) {
    if (device != nullptr && device->IsMasterHapticDevice()) {
      master = device;
      break;
    }
  }
  if (master == nullptr) {
    OX_ASSERT(kLogArea_Utilities, false, "Cannot find master haptic debug device");
    return;
  }
  const CorvailObjectID device = master->GetObjectID();
  const std::vector<uint32_t> sources = HapticDebugInputsToSelect(*master);
  if (sources.empty()) return;
  mDelegate->ExecuteWithDeviceStopped([device, &sources] { SetInputDataSourcesAndWait(device, sources); });
}

std::vector<uint32_t> HapticDebugInputsToSelect(Device_HapticDebug_Kelvane& inDevice) {
  if (!CorvailObjectHasProperty(inDevice.GetObjectID(), &kInputDataSource)) return {};
  std::vector<uint32_t> sources = inDevice.GetHapticDebugInputs();
  if (sources.empty()) {
    OX_LOG2(kLogLevel_Info, kLogArea_AggregateDevice, kLogArea_Haptics, "%s",
            "No valid input data sources found for this device");
    return sources;
  }
  OX_LOG2(kLogLevel_Info, kLogArea_AggregateDevice, kLogArea_Haptics, "Setting input data sources: %s",
          FourCCListToString(sources).c_str());
  return sources;
}

CorvailStatus HapticDebugIOProc(CorvailObjectID, const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
                                const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*,
                                void* inClientData) {
  const IOCycleScope cycle;
  // Nothing may leave a host IO procedure: a failed cycle answers 'what'.
  try {
    if (inClientData == nullptr) {
      LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), SourceFileName(__FILE__), __LINE__,
                      "HapticDebugIOProc", "%s", "PRECONDITION FAILURE (std::logic_error).");
      return static_cast<CorvailStatus>(FourCC("what"));
    }
    static_cast<HapticDebugIODelegate*>(inClientData)->WriteBufferToFile(inNow, inInputData);
  } catch (...) {
    return static_cast<CorvailStatus>(FourCC("what"));
  }
  return 0;
}

uint32_t HALGetBufferFrameSize(CorvailObjectID inObjectID, CorvailPropertyScope inScope,
                               CorvailPropertyElement inElement) {
  const HALPropertyResult<uint32_t> size = HALGetPropertyValue<uint32_t>(inObjectID, {FourCC("fsiz"), inScope, inElement});
  if (size.status != 0) throw VLException(size.status);
  if (!size.value.HasValue()) throw VLException(static_cast<CorvailStatus>(FourCC("what")));
  return size.value.Value();
}

void SetInputDataSourcesAndWait(CorvailObjectID inObjectID, const std::vector<uint32_t>& inSources) {
  OX_LOG_MINUTIAE(kLogArea_Haptics, "Setting input data sources: [%s]", FourCCListToString(inSources).c_str());
  HALPropertySynchronizer synchronizer(inObjectID, kInputDataSource);
  const CorvailStatus status =
      synchronizer.SetPropertyAndWait(true, kInputDataSource, 0, nullptr, inSources, kDataSourceTimeLimitMilliseconds);
  if (status != 0) throw VLException(status);
}

}  // namespace ox
