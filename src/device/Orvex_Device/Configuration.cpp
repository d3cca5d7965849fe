// Orvex_Device's internal configuration changes (the IO thread kept out, running engine kinds
// stopped and restarted, property caches queueing) and its sample-rate policy.
// Runs on threads that hold the device's state mutex, the Global Routing Mutex; never on IO threads.
#include <unistd.h>

#include <string>
#include <vector>

#include "device/ConfigurationChangeScope.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Stream.h"
#include "hal/HP_IOProcList.h"
#include "log/Trace.h"
#include "objects/ObjectPublicationChanges.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using namespace device_files;

CorvailPropertyAddress GlobalAddress(CorvailPropertySelector inSelector) {
  return {inSelector, kCorvailObjectPropertyScopeGlobal, 0};
}

const char* AssertionName(int32_t inKind) {
  switch (inKind) {
    case Orvex_Device::kSampleRateAssertion_SharedHardware: return "Shared Hardware";
    case Orvex_Device::kSampleRateAssertion_TelephonyRoute: return "Telephony Route";
    default: return "????";
  }
}

void FireNewSampleRateProbe(CorvailObjectID inDevice, double inRate) {
  // The probe carries a whole number: a rate of 22050.5 is reported as 22050.
  logging::Probe("orvex", "NewOXTSampleRate", inDevice, static_cast<uint32_t>(inRate));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void Orvex_Device::BeginInternalConfigurationChange(bool inTakeIOMonitor, bool inStopAll) {
  // Opens a change in a fixed order: flag, property queueing, IO monitor, engines. On a normal
  // return these stay in effect, the monitor included if it was taken, until
  // EndInternalConfigurationChange undoes them. If a step throws, the guards undo the earlier ones
  // in reverse order.
  VLMutex* stateMutex = GetObjectStateMutex();
  OX_PRECONDITION(kArea, stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread());
  // The monitor must be in the opposite state to the request: free when this call is to take it,
  // already held when it is not. Either way the thread holds it from here on.
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread() != inTakeIOMonitor);
  mConfigChangeInProgress = true;
  ScopeFailGuard clearFlag([this] { mConfigChangeInProgress = false; });

  if (mPropertyManager != nullptr) mPropertyManager->BeginChanges();
  // On failure the queueing is ended so that later property changes are not held back for good.
  // The collected changes go into a local list and are dropped, and the barrier keeps a second
  // exception from escaping during unwinding.
  ScopeFailGuard endChanges([this] {
    if (mPropertyManager == nullptr) return;
    ChangedPropertyList dropped;
    ExceptionBarrier([&] { mPropertyManager->EndChanges(&dropped); }, "", __LINE__);
  });
  if (inTakeIOMonitor) mIOMonitor.Lock_Normal();
  IOMonitorFailureGuard releaseMonitor(mIOMonitor, inTakeIOMonitor);

  HP_IOProcList* list = GetIOProcList();
  // Without a route device or a list there is no engine to stop, but the change is still open and
  // the monitor may be held, so the matching end call is needed here too.
  if (mDevice == nullptr || list == nullptr) return;
  try {
    // Stopping everything goes through Do_StopAllIOProcs. The other branch stops the engines with
    // StopIOEngine, which leaves the start counts in the list alone; those counts are what the end
    // call reads to decide which kinds to restart.
    if (inStopAll) {
      if (list->GetStartedCount() != 0 || list->GetNullProcStartCount() != 0) {
        OX_LOG(kLogLevel_Note, kArea, "Internal configuration change request to stop %d IO proc(s) on OXT %u.",
               static_cast<int>(list->GetEntries().size()), GetObjectID());
        Do_StopAllIOProcs();
      }
      return;
    }
    // The two kinds of IO are separate engines on the route device, so each is stopped on its own,
    // and only if the list counts a start for it.
    if (list->GetNullProcStartCount() != 0) {
      OX_LOG(kLogLevel_Note, kArea, "Internal configuration change request to stop %u null IO proc(s) on OXT %u.",
             list->GetNullProcStartCount(), GetObjectID());
      StopIOEngine(true);
    }
    if (list->GetStartedCount() != 0) {
      OX_LOG(kLogLevel_Note, kArea, "Internal configuration change request to stop %u normal IO proc(s) on OXT %u.",
             list->GetStartedCount(), GetObjectID());
      StopIOEngine(false);
    }
  } catch (...) {
    // A failed stop is logged and not passed on. The caller gets an open change as usual and goes
    // on with its work.
    OX_LOG(kLogLevel_Warning, kArea, "Stopping IOProc on Orvex_Device: %s FAILED", GetDescription().c_str());
  }
}

void Orvex_Device::EndInternalConfigurationChange(ChangedPropertyList* ioChanges, bool inRestartIOProcs,
                                                  bool inReleaseIOMonitor, bool inStateMutexHeld) {
  // Closes a change: restarts engines under the monitor, gives the monitor back, then lets the
  // property caches go with neither lock held by this call, and clears the flag last.
  // inStateMutexHeld must state truly whether the caller holds the state mutex, because the
  // unlocker further down relies on it.
  VLMutex* stateMutex = GetObjectStateMutex();
  OX_PRECONDITION(kArea, stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread() == inStateMutexHeld);
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread() == inReleaseIOMonitor);
  {
    // A restart needs the monitor; an end that came with it free takes it for the restart only.
    // The start counts are read under it: a client's start or stop changes them under it.
    HP_IOProcList* list = GetIOProcList();
    // The list and the route device are checked here once; the code below dereferences both only
    // when this is true.
    const bool mayRestart = inRestartIOProcs && list != nullptr && mDevice != nullptr;
    const bool takeForRestart = mayRestart && !inReleaseIOMonitor;
    if (takeForRestart) mIOMonitor.Lock_Normal();
    // Gives the monitor up at the end of this block, so it is already released when the caches are
    // flushed. With neither condition true the holder has nothing to release.
    IOMonitorNormalLockHolder release(mIOMonitor, inReleaseIOMonitor || takeForRestart);
    // Nothing is restarted when clients stopped their procedures during the change: with both
    // counts at 0 the engines stay down.
    const bool restart = mayRestart && (list->GetNullProcStartCount() != 0 || list->GetStartedCount() != 0);
    if (restart) {
      // A client's start between the route change and this end may have started a kind already.
      try {
        if (list->GetNullProcStartCount() != 0 && !mDevice->IsNullIOProcRunning()) {
          OX_LOG(kLogLevel_Note, kArea,
                 "Internal configuration change request to restart %u null IO proc(s) on OXT %u.",
                 list->GetNullProcStartCount(), GetObjectID());
          StartIOEngine(true);
        }
        if (list->GetStartedCount() != 0 && !mDevice->IsNonNullIOProcRunning()) {
          OX_LOG(kLogLevel_Note, kArea,
                 "Internal configuration change request to restart %u normal IO proc(s) on OXT %u.",
                 list->GetStartedCount(), GetObjectID());
          StartIOEngine(false);
        }
      } catch (...) {
        // A failed restart must not keep the steps below from running, or the caches would go on
        // queueing and the flag would stay set.
        OX_LOG(kLogLevel_Warning, kArea, "Failed to restart IOProc on Orvex_Device %s", GetDescription().c_str());
      }
    }
  }
  {
    // The caches remove host listeners and tell clients: not under the state mutex.
    std::unique_ptr<VLMutex::Unlocker> unlocker;
    // Locks the mutex again when this block ends, so the caller gets it back in the state it
    // handed over.
    if (inStateMutexHeld) unlocker = std::make_unique<VLMutex::Unlocker>(*stateMutex);
    if (mPropertyManager == nullptr) {
      OX_LOG(kLogLevel_Error, kArea, "mPropertyManager is NULL");
    } else {
      // ioChanges may be null, as it is when a ConfigurationChangeScope ends. The barrier makes
      // sure that the flag is cleared even if a listener or cache throws.
      ExceptionBarrier([&] { mPropertyManager->EndChanges(ioChanges); }, "", __LINE__);
    }
  }
  // Cleared last: until the caches are done, a ConfigurationChangeScope still sees a change in
  // progress and does not open a second one.
  mConfigChangeInProgress = false;
}

// ---------------------------------------------------------------------------------------------
ConfigurationChangeScope::ConfigurationChangeScope(Orvex_Device& inDevice)
    : mOwningDevice(inDevice),
      mIOMonitorWasHeld(inDevice.GetIOMonitor()->IsHeldByCurrentThread()),
      mDoConfigChange(!inDevice.IsConfigurationChangeInProgress()) {
  VLMutex* stateMutex = inDevice.GetObjectStateMutex();
  OX_LOG(kLogLevel_Minutiae, kArea, "Owning device: %p; mIOMonitorWasHeld: %u; mDoConfigChange: %u; state mutex is held: %u.",
         static_cast<void*>(&inDevice), mIOMonitorWasHeld ? 1u : 0u, mDoConfigChange ? 1u : 0u,
         stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread() ? 1u : 0u);
  // Only the outermost scope opens a change. One created while a change is in progress does
  // nothing here or in its destructor. Passing false for inStopAll keeps the start counts, so the
  // engines can come back at the end.
  if (mDoConfigChange) mOwningDevice.BeginInternalConfigurationChange(!mIOMonitorWasHeld, false);
}

ConfigurationChangeScope::~ConfigurationChangeScope() {
  if (mDoConfigChange) {
    // The monitor is given back only if the constructor took it. The barrier is needed because a
    // destructor must not throw, least of all while an exception is already unwinding through the
    // scope.
    ExceptionBarrier([this] { mOwningDevice.EndInternalConfigurationChange(nullptr, true, !mIOMonitorWasHeld, true); },
                     "", __LINE__);
  }
  VLMutex* stateMutex = mOwningDevice.GetObjectStateMutex();
  OX_LOG(kLogLevel_Minutiae, kArea,
         "Owning device: %p; mIOMonitorWasHeld: %u; mDoConfigChange: %u; IO monitor is held: %u; state mutex is held: "
         "%u.",
         static_cast<void*>(&mOwningDevice), mIOMonitorWasHeld ? 1u : 0u, mDoConfigChange ? 1u : 0u,
         mOwningDevice.GetIOMonitor()->IsHeldByCurrentThread() ? 1u : 0u,
         stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread() ? 1u : 0u);
}

IOMonitorAndStateMutexUnlocker::IOMonitorAndStateMutexUnlocker(IOMonitor& inMonitor, VLMutex& inStateMutex)
    : mIOMonitor(inMonitor), mStateMutex(inStateMutex) {
  // Both locks must be held by this thread, since the destructor takes both back whatever happened
  // in between.
  OX_PRECONDITION(kArea, inMonitor.IsHeldByCurrentThread());
  OX_PRECONDITION(kArea, inStateMutex.IsOwnedByCurrentThread());
  mIOMonitor.Unlock_Normal();
  mStateMutex.Unlock();
}

IOMonitorAndStateMutexUnlocker::~IOMonitorAndStateMutexUnlocker() {
  // The enclosing code goes on as if it had held both locks throughout, so whatever it read before
  // the unlock may have changed by now and should be read again.
  mIOMonitor.ReacquireWithStateMutex(&mStateMutex, true, true);
}

void Orvex_Device::ApplyUnderlyingSampleRates(const SampleRateDescription& inRates, ChangedPropertyList* ioLaterChanges) {
  VLMutex* stateMutex = GetObjectStateMutex();
  OX_PRECONDITION(kArea, stateMutex != nullptr && stateMutex->IsOwnedByCurrentThread());
  // Stops the running engines for the rate change and restarts them on the way out, also when a
  // step below throws.
  ConfigurationChangeScope scope(*this);
  ChangedPropertyList changes;
  // Holds because the scope takes the monitor if this thread lacks it; a scope nested in a running
  // change takes nothing and relies on the outer one.
  OX_INVARIANT(kArea, mIOMonitor.IsHeldByCurrentThread());
  OX_PRECONDITION(kArea, mDevice != nullptr);
  const CorvailStatus status = mDevice->SetSampleRates(inRates);
  OX_THROW_IF_ERROR(kArea, status, "error setting the sample rate on the underlying device");
  // Before the device has streams there is nothing to bring in line with the new rates.
  if (!GetStreams(true).empty() || !GetStreams(false).empty()) UpdateStreamsFromRouteDevice(changes);
  // Read again after the rate change, since the route device may have settled on another buffer
  // size.
  RefreshIOBufferFrameSize();
  // Takes the notifications queued since the change began, so that they travel with the stream
  // changes collected here instead of waiting for the end of the change.
  if (mPropertyManager != nullptr) mPropertyManager->MoveQueuedNotifications(changes);
  // With a list from the caller nothing is sent here: the entries are copied over and the caller
  // sends them once it is free to.
  if (ioLaterChanges != nullptr) {
    for (const ChangedPropertyList::Entry& entry : changes.GetEntries()) {
      ioLaterChanges->Add(entry.mObject, static_cast<uint32_t>(entry.mAddresses.size()), entry.mAddresses.data());
    }
    return;
  }
  // Clients are told with both locks released, because a listener may call back into the device.
  // Being declared after the scope, this is destroyed first, so both locks are held again when the
  // scope ends the change.
  IOMonitorAndStateMutexUnlocker unlocker(mIOMonitor, *stateMutex);
  changes.Send();
}

// ---------------------------------------------------------------------------------------------
Orvex_Device::SampleRateChange Orvex_Device::ComputeSampleRateChange(double inRate) const {
  const SampleRateDescription current = mDevice->GetCurrentSampleRateDescription();
  double uniform = 0.0;
  current.GetUniformRate(uniform);
  // When the streams already share the asked rate, the current description is returned unchanged
  // and no target is built.
  if (uniform == inRate) return {false, current};
  SampleRateDescription target = mDevice->MakeSampleRateDescription(inRate);
  // Compared as a whole, because the target can equal the current description even if that one has
  // no single rate equal to inRate. In that case too nothing needs to be applied.
  const bool changed = target != current;
  return {changed, std::move(target)};
}

void Orvex_Device::SetSampleRateSynchronously(double inRate) {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to set the sample rate without an active device");
  const SampleRateChange change = ComputeSampleRateChange(inRate);
  // Comes before the assertion check, so asking for the rate already in use succeeds even while
  // changes are blocked.
  if (!change.mChanged) return;
  OX_THROW_STATUS_IF(kLogArea_Utilities, !mSampleRateAssertions.empty(), kNope,
                     "Sample rate changes are currently blocked by policy.");
  FireNewSampleRateProbe(GetObjectID(), inRate);
  ApplyUnderlyingSampleRates(change.mTarget);
}

bool Orvex_Device::SetActiveDeviceSampleRate(double inRate) {
  // False means no device or nothing to change. A blocked change is not reported as false:
  // SetSampleRateSynchronously throws for it.
  if (mDevice == nullptr || !ComputeSampleRateChange(inRate).mChanged) return false;
  SetSampleRateSynchronously(inRate);
  return true;
}

void Orvex_Device::UpdateSampleRateAssertion(bool inAssert, SampleRateAssertion inKind) {
  VLMutex::Locker locker(*GetObjectStateMutex());
  const size_t before = mSampleRateAssertions.size();
  OX_LOG(kLogLevel_Minutiae, kArea, "Currently sample rate changes are %sblocked", before == 0 ? "not " : "");
  if (before != 0 && OX_LOG_ENABLED(kLogLevel_Minutiae, kArea)) {
    std::string names = "[ ";
    for (const int32_t kind : mSampleRateAssertions) {
      // The opening "[ " is two characters long, so a longer string already has a name in it and
      // needs a comma first.
      if (names.size() > 2) names += ", ";
      names += AssertionName(kind);
    }
    names += " ]";
    OX_LOG(kLogLevel_Minutiae, kArea, "Current Assertions: %s", names.c_str());
  }
  if (inAssert) {
    // Assertions are a set, not a count: asserting one kind twice is logged and changes nothing,
    // and a single release then removes it.
    if (!mSampleRateAssertions.insert(inKind).second) {
      OX_LOG(kLogLevel_Minutiae, kArea, "%s already exists within mSampleRateAssertions", AssertionName(inKind));
    }
  } else if (mSampleRateAssertions.erase(inKind) == 0) {
    OX_LOG(kLogLevel_Minutiae, kArea, "Unable to find assertion %s within mSampleRateAssertions",
           AssertionName(inKind));
  }
  const size_t after = mSampleRateAssertions.size();
  // Streams are told only when the set turns from empty to non-empty or back. Going from 0 to 1
  // assertion blocks, 1 to 2 does nothing, 2 to 1 does nothing, 1 to 0 unblocks.
  if ((before == 0) == (after == 0)) return;
  OX_LOG(kLogLevel_Minutiae, kArea, "Updating streams to %sblock sample rate changes", after == 0 ? "un" : "");
  for (const bool isInput : {true, false}) {
    for (HP_Stream* stream : GetStreams(isInput)) {
      if (auto* oxStream = dynamic_cast<Orvex_Stream*>(stream)) oxStream->SetSampleRateChangesBlocked(after != 0);
    }
  }
}

void Orvex_Device::HandleTelephonySampleRateChange(ChangedPropertyList* ioLaterChanges) {
  VLMutex::Locker locker(*GetObjectStateMutex());
  if (mDevice == nullptr) return;
  AggregateDevice& device = *mDevice;
  // A route device without the telephony properties is asked nothing.
  if (!device.HasProperty(GlobalAddress(FC("thsr"))) || !device.HasProperty(GlobalAddress(FC("vcdt")))) return;
  uint32_t type = 0;
  uint32_t typeSize = sizeof(type);
  // A failed read counts as type 0, which ends the handling below without touching the rate.
  if (ObjectGetPropertyData(device, GlobalAddress(FC("vcdt")), 0, nullptr, typeSize, &type) != 0) type = 0;
  if (type == 0) return;
  double hardwareRate = 0.0;
  double vocoderRate = 0.0;
  uint32_t size = sizeof(double);
  device.GetPropertyData(GlobalAddress(FC("thsr")), 0, nullptr, size, &hardwareRate);
  // Set anew so that the second read does not depend on what the first one left in it.
  size = sizeof(double);
  device.GetPropertyData(GlobalAddress(FC("vcdr")), 0, nullptr, size, &vocoderRate);
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_TelephonySampleRate,
          "Telephony hardware sample rate is %f, vocoder sample rate %f", hardwareRate, vocoderRate);

  const double rate = device.UsesVocoderSampleRate() ? vocoderRate : hardwareRate;
  const SampleRateChange change = ComputeSampleRateChange(rate);
  if (change.mChanged) {
    OX_LOG2(kLogLevel_Note, kArea, kLogArea_TelephonySampleRate,
            "In response to telephony hardware sample rate change, updating sample rate to %f on OXT %u.", rate,
            GetObjectID());
    FireNewSampleRateProbe(GetObjectID(), rate);
    // Applied directly and not through SetSampleRateSynchronously, so the assertions checked there
    // do not hold back a telephony rate change.
    ApplyUnderlyingSampleRates(change.mTarget, ioLaterChanges);
  }

  const CorvailPropertyAddress vocoderData = GlobalAddress(FC("svcd"));
  // Reached also when the rate did not change, so a new vocoder type at the same rate still gets
  // to the route device.
  if (!device.HasProperty(vocoderData)) {
    OX_LOG2(kLogLevel_Info, kArea, kLogArea_TelephonySampleRate, "device does not support telephony vocoder data");
    return;
  }
  const TL::QB::NumberRef rateNumber(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat64Type, &vocoderRate));
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair("vocoder sample rate", rateNumber.get()), TL::QB::make_KeyNumberPair("vocoder type", type)});
  OX_LOG2(kLogLevel_Info, kArea, kLogArea_TelephonySampleRate, "Setting vocoder sample rate to %f, vocoder type %s",
          vocoderRate, FourCCToString(type).c_str());
  // A dictionary property like any other: the data is a reference to the dictionary.
  QBDictionaryRef reference = dictionary.get();
  // The size is that of the reference, not of the dictionary. The local dictionary object keeps it
  // alive until the call has returned.
  device.SetPropertyData(vocoderData, 0, nullptr, sizeof(reference), &reference);
}

}  // namespace ox
