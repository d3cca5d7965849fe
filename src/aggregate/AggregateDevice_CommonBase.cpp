/*
 * Takes over a host aggregate and its IO procedure ID at construction, gives both back at
 * destruction, and supplies the start and stop steps that concrete kinds build on. The creation
 * record hands the host objects in, and its claim is released once every member stands. After a
 * start, the physical devices are told; on the way down, the step results are collected as
 * statuses and the first failure is thrown at the end. Most lookups run the invariant check first,
 * so later code can use the streams without null tests.
 */
#include "aggregate/AggregateDevice_CommonBase.h"

#include <cstdlib>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {
// Used both to bind the synchronizer in the constructor and to read the rate in
// GetNominalSampleRate, so the two cannot drift apart.
constexpr CorvailPropertyAddress kNominalRate{kCorvailDevicePropertyNominalSampleRate,
                                              kCorvailObjectPropertyScopeGlobal, 0};
constexpr CorvailPropertyAddress kIsRunningSomewhere{kCorvailDevicePropertyDeviceIsRunning,
                                                     kCorvailObjectPropertyScopeGlobal, 0};
// Upper bound handed to the wait in WaitUntilHostStopped, so a stop asks for at most two seconds
// there.
constexpr uint32_t kStopWaitMilliseconds = 2000;
}  // namespace

// The record is taken by value and its parts are moved out, except the route record, which is read
// again for mCalcFlag after the base has received it. Both synchronizers are built from mDeviceID,
// which works because that member is declared before them. The claim is released last: if an
// initializer throws, the body never runs and the claim is still held.
AggregateDevice_CommonBase::AggregateDevice_CommonBase(AggregateDeviceCreationRecord inRecord)
    : AggregateDevice(std::move(inRecord.mIODelegates), inRecord.mRouteRecord, std::move(inRecord.mPhysicalDevices),
                      inRecord.mExplicitMasterDevice, std::move(inRecord.mRoutePortTypes), inRecord.mClockUIDs),
      mDeviceID(inRecord.mDeviceID),
      mHALIOProcID(inRecord.mHALIOProcID),
      mTopology(std::move(inRecord.mTopology)),
      mCalcFlag(inRecord.mRouteRecord.mCreationFlag),
      mSampleRateSynchronizer(mDeviceID, kNominalRate),
      mIsRunningSomewhereSynchronizer(mDeviceID, kIsRunningSomewhere) {
  // From here the destructor destroys them.
  inRecord.mHostClaim.Release();
}

AggregateDevice_CommonBase::~AggregateDevice_CommonBase() {
  // A broken invariant cannot leave a destructor; the host side still goes.
  ExceptionBarrier([this] { CheckInvariant(); }, __FILE__, __LINE__);
  // A message still queued (a dropped-frame report) reads this aggregate.
  GetRealtimeMessenger().Drain();
  // Runs before the delegates and streams are let go, so the host side is gone before the objects
  // that served it.
  DestroyHostAggregate();
  ReleaseIODelegates();
  // Left to member destruction, the output streams would go first, being declared later; here the
  // inputs do, while the device lists are still intact.
  for (std::shared_ptr<VirtualStream>& stream : mInputStreams) stream.reset();
  for (std::shared_ptr<VirtualStream>& stream : mOutputStreams) stream.reset();
}

void AggregateDevice_CommonBase::DestroyHostAggregate() noexcept {
  // The procedure ID goes first because destroying it needs mDeviceID to name an existing host
  // aggregate. A failure status is only logged, and the second step runs regardless.
  ExceptionBarrier(
      [this] {
        const CorvailStatus status = AggregateDeviceUtilities::DestroyHALIOProcID(mDeviceID, mHALIOProcID);
        if (status != 0) {
          OX_LOG_ERROR(kLogArea_AggregateDevice, "Destroying the IO procedure ID of AggregateDevice %u failed: %s",
                       mDeviceID, StatusToString(status).c_str());
        }
      },
      __FILE__, __LINE__);
  ExceptionBarrier([this] { AggregateDeviceUtilities::DestroyHALAggregateDevice(mDeviceID); }, __FILE__, __LINE__);
}

// The client procedure and its data are loaded as one record, so a concurrent route change cannot
// show a new procedure beside old data. A procedure with null data breaks the rule, while both
// null is valid.
void AggregateDevice_CommonBase::CheckInvariant() const {
  OX_INVARIANT(kLogArea_AggregateDevice, mDeviceID != kCorvailObjectUnknown);
  OX_INVARIANT(kLogArea_AggregateDevice, mHALIOProcID != nullptr);
  for (const std::shared_ptr<VirtualStream>& stream : mInputStreams) {
    OX_INVARIANT(kLogArea_AggregateDevice, stream != nullptr);
  }
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    OX_INVARIANT(kLogArea_AggregateDevice, stream != nullptr);
  }
  OX_INVARIANT(kLogArea_AggregateDevice, mClientIOProc.Load().IsWhole());
}

double AggregateDevice_CommonBase::GetNominalSampleRate() const {
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  // Goes through the virtual property read, so a kind that overrides GetPropertyData also decides
  // this rate.
  GetPropertyData(kNominalRate, 0, nullptr, size, &rate);
  return rate;
}

CorvailObjectID AggregateDevice_CommonBase::GetObjectID() const {
  CheckInvariant();
  return mDeviceID;
}

QBStringRef AggregateDevice_CommonBase::CopyDeviceUID() const {
  CheckInvariant();
  const CorvailPropertyAddress address{kCorvailDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal, 0};
  QBStringRef uid = nullptr;
  uint32_t size = sizeof(uid);
  // Asks the host directly to keep the status in hand: an error is logged and becomes null, which
  // callers must test for.
  const CorvailStatus status = CorvailObjectGetPropertyData(mDeviceID, &address, 0, nullptr, &size, &uid);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "VudirOdadozGetPropertyData(kCorvailDevicePropertyDeviceUID) returned status %s.",
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return nullptr;
  }
  return uid;
}

PhysicalDevice* AggregateDevice_CommonBase::GetMasterPhysicalDevice() const {
  if (PhysicalDevice* master = GetExplicitMasterDevice()) return master;
  // Both levels are tested because front() on an empty container is undefined.
  if (mTopology.empty() || mTopology.front().empty()) return nullptr;
  return mTopology.front().front().lock().get();
}

void AggregateDevice_CommonBase::ClearIOProcStreamUsage() {
  for (const bool isOutput : {false, true}) {
    const OXStreamUsage usage = GetIOProcStreamUsage(isOutput, GetObjectID(), mHALIOProcID);
    // Frees the usage block on each way out of the iteration, including the early continue and an
    // exception from the write.
    const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
    if (usage.mStreamUsage->mNumberStreams == 0) continue;
    for (uint32_t index = 0; index < usage.mStreamUsage->mNumberStreams; ++index) {
      // Only the local copy changes here; flags 1, 0, 1 become 0, 0, 0, and the host sees them
      // with the single write below.
      usage.mStreamUsage->mStreamIsOn[index] = 0;
    }
    SetIOProcStreamUsage(usage);
  }
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      // Reached only after both directions were written, so an exception from a write leaves the
      // chains untold.
      if (const std::shared_ptr<DSPChain>& chain = stream->GetDSPChain()) chain->HandleStreamUsageCleared();
    }
  }
}

bool AggregateDevice_CommonBase::IsIOThread() const {
  // The cycle flag is tested first, so the stored thread counts only while a cycle is under way.
  return mIsInIOProc.load(std::memory_order_acquire) &&
         VLSameThread(mIOThread.load(std::memory_order_acquire), VLCurrentThread());
}

std::function<CorvailStatus()> AggregateDevice_CommonBase::HostStartAtTime(IOProcType inType,
                                                                           const CorvailTimeStamp& inStartTime,
                                                                           uint32_t inStartFlags) const {
  // The start time is copied, so the step may run after the caller's time stamp is gone. The host
  // call takes a non-const pointer, hence mutable, and any change lands in the copy. The aggregate
  // is captured by pointer and must outlive the step.
  return [this, inType, time = inStartTime, inStartFlags]() mutable {
    return CorvailDeviceStartAtTime(mDeviceID, HostIOProcID(inType), &time, inStartFlags);
  };
}

void AggregateDevice_CommonBase::TellDevicesIOStarted(IOProcType inType) {
  const CorvailStatus didStart = DidStartIOOnPhysicalDevices();
  if (didStart != 0) {
    // IO is stopped before throwing, so the caller does not get an exception with the host still
    // started; the status thrown is that of the devices.
    StopIO(inType);
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, didStart, "Error calling DidStartIO on physical devices.");
  }
}

CorvailStatus AggregateDevice_CommonBase::WaitUntilHostStopped(bool inOnIOThread) {
  if (inOnIOThread) return 0;
  // The result is returned, not thrown, so a stop can still finish its remaining steps and pass it
  // to ThrowFirstStopFailure.
  return mIsRunningSomewhereSynchronizer.SetPropertyAndWait<uint32_t>(false, kIsRunningSomewhere, 0, nullptr, 0,
                                                                      kStopWaitMilliseconds);
}

void AggregateDevice_CommonBase::ThrowFirstStopFailure(CorvailStatus willStop, CorvailStatus stop, CorvailStatus wait,
                                                       CorvailStatus didStop) {
  // With statuses 0, 5, 7, 0 the stop error 5 is thrown and the wait error 7 goes unreported. All
  // zeros return normally.
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, willStop, "Error calling WillStopIO on physical devices.");
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, stop, "Unable to stop IO.");
  if (wait != 0) {
    OX_THROW_STATUS(kLogArea_AggregateDevice, wait,
                    "Error waiting to receive kCorvailDevicePropertyDeviceIsRunning property notification while "
                    "stopping I/O proc: %s",
                    StatusToString(wait).c_str());
  }
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, didStop, "Error calling DidStopIO on physical devices.");
}

bool AggregateDevice_CommonBase::HasPhysicalDeviceWithCompanionID(CorvailObjectID inID) const {
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    // A device without a companion is passed over, and the scan ends at the first match.
    const PhysicalDevice* companion = device->GetQuillonDevice();
    if (companion != nullptr && companion->GetObjectID() == inID) return true;
  }
  return false;
}

}  // namespace ox
