#include "debug/AlwaysOnHapticDebug.h"

#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugIODelegate.h"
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

const CorvailPropertyAddress kIsRunning{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};

}  // namespace

AlwaysOnHapticDebug::AlwaysOnHapticDebug(std::unique_ptr<HALAggregateDeviceHolder> inAggregate,
                                         HapticDebugDeviceList inDevices)
    : mAggregate(std::move(inAggregate)), mDevices(std::move(inDevices)) {
  OX_PRECONDITION(kLogArea_Utilities, mAggregate != nullptr);
  mIOProc = AggregateDeviceUtilities::MakeHALIOProcIDHolder(mAggregate->mDeviceID, &AlwaysOnHapticDebugIOProc, this);
  OX_PRECONDITION(kLogArea_Utilities, mIOProc != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, !mDevices.empty());
}

AlwaysOnHapticDebug::~AlwaysOnHapticDebug() {
  ExceptionBarrier(
      [this] {
        if (mAggregate != nullptr && mIOProc != nullptr) {
          Aggregate_HAL_Common::StopHALAggregate(*mAggregate, mIOProc->mIOProcID);
        }
        if (mMonitor != nullptr) {
          if (AudioIOMonitor* audio = mMonitor->GetAudioMonitor()) audio->StopIO();
          mMonitor.reset();
        }
        mDevices.clear();
        mIOProc.reset();
        mAggregate.reset();
      },
      __FILE__, __LINE__);
}

void AlwaysOnHapticDebug::SelectInputDataSources() {
  const std::shared_ptr<Device_HapticDebug_Kelvane>& device = mDevices.front();
  if (device == nullptr) {
    OX_ASSERT(kLogArea_Utilities, false, "Invalid haptic debug device pinter");
    return;
  }
  const std::vector<uint32_t> sources = HapticDebugInputsToSelect(*device);
  if (sources.empty()) return;
  // The private aggregate is not running yet: no stop needed.
  SetInputDataSourcesAndWait(device->GetObjectID(), sources);
}

void AlwaysOnHapticDebug::Start() {
  OX_PRECONDITION(kLogArea_Utilities, mAggregate != nullptr && mIOProc != nullptr);
  const HALPropertyResult<uint32_t> running = HALGetPropertyValue<uint32_t>(mAggregate->mDeviceID, kIsRunning);
  if (running.status != 0) throw VLException(running.status);
  if (!running.value.HasValue()) throw VLException(static_cast<CorvailStatus>(FourCC("what")));
  OX_THROW_IF(kLogArea_Utilities, running.value.Value() > 1, std::runtime_error, "The HAL returned a non-boolean value");
  OX_PRECONDITION(kLogArea_Utilities, running.value.Value() == 0);
  OX_PRECONDITION(kLogArea_Utilities, !mDevices.empty());
  SelectInputDataSources();
  OX_PRECONDITION(kLogArea_Utilities, mAggregate != nullptr && mIOProc != nullptr);
  OX_LOG_MINUTIAE(kLogArea_Haptics, "%s", "Starting kAlways haptic debug instance");
  const uint32_t frames = HALGetBufferFrameSize(mAggregate->mDeviceID, kCorvailObjectPropertyScopeGlobal, 0);
  OX_LOG_INFO(kLogArea_AggregateDevice, "Buffer Frame Size: %u", frames);
  mMonitor = std::make_unique<HapticDebugIOMonitor>(frames);
  OX_PRECONDITION(kLogArea_Utilities, mMonitor != nullptr);
  mMonitor->Configure(mDevices);
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "%s", "enabling OXT capture for kAlways HapticDebug instance");
  if (AudioIOMonitor* audio = mMonitor->GetAudioMonitor()) audio->StartIO();
  const CorvailStatus status = Aggregate_HAL_Common::StartHALAggregate(*mAggregate, mIOProc->mIOProcID);
  if (status != 0) throw VLException(status);
}

CorvailStatus AlwaysOnHapticDebug::WriteBuffer(const CorvailBufferList* inInput) {
  if (mMonitor == nullptr) return 0;
  const int32_t result = mMonitor->WriteBuffer(inInput);
  if (result != 0) {
    char text[12];
    FormatResultCode(result, text);
    LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_AggregateDevice), SourceFileName(__FILE__), __LINE__,
                    "AlwaysOnHapticDebugIOProc", "Error writing buffer to file: %d %s", result, text);
  }
  return 0;
}

CorvailStatus AlwaysOnHapticDebugIOProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inInputData,
                                        const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*,
                                        void* inClientData) {
  const IOCycleScope cycle;
  // Nothing may leave a host IO procedure: a failed cycle answers 'what'.
  try {
    if (inClientData == nullptr) return static_cast<CorvailStatus>(FourCC("what"));
    return static_cast<AlwaysOnHapticDebug*>(inClientData)->WriteBuffer(inInputData);
  } catch (...) {
    return static_cast<CorvailStatus>(FourCC("what"));
  }
}

}  // namespace ox
