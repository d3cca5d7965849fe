// An aggregate's sample rate: chosen per physical device from the master's match, applied device
// by device and then awaited on the host aggregate; and the clock calls, which reach the host
// only while it runs. Host request and routing threads; the rate calls block (each device waits
// for its rate, then the host aggregate up to 2000 ms). No lock of the aggregate.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {
constexpr uint32_t kRateWaitMilliseconds = 2000;
// The synchronizer in SetSampleRates sets this address on the host aggregate and waits on it: the
// nominal rate in global scope, element 0.
const CorvailPropertyAddress kNominalRateAddress{kCorvailDevicePropertyNominalSampleRate,
                                                 kCorvailObjectPropertyScopeGlobal, 0};

// Prints six decimals, so 44100 reads as "44100.000000". snprintf cuts text that does not fit the
// 64 bytes and still ends it with a null.
std::string RateText(double inRate) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", inRate);
  return text;
}
}  // namespace

// The first rate given for a device stands, because emplace leaves an existing entry alone. Adding
// 48000 and then 44100 for one device keeps 48000 and logs a warning, while adding 48000 twice
// passes silently. The comparison is exact.
void SampleRateDescription::AddRate(const std::shared_ptr<PhysicalDevice>& inDevice, double inRate) {
  const auto inserted = mRates.emplace(inDevice, inRate);
  if (inserted.second || inserted.first->second == inRate) return;
  OX_LOG_WARNING(kLogArea_AggregateDevice,
                 "A sample rate for the device at %p already exists in this description. Existing rate: %s, new "
                 "rate: %s. Ignoring the new rate.",
                 static_cast<const void*>(inDevice.get()), RateText(inserted.first->second).c_str(),
                 RateText(inRate).c_str());
}

// Reads the rates from the same device list that SetSampleRates checks a description against, so
// the result can be passed back to it later as long as the aggregate's devices have not changed.
SampleRateDescription AggregateDevice_CommonBase::GetCurrentSampleRateDescription() const {
  CheckInvariant();
  SampleRateDescription description;
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    description.AddRate(device, device->GetNominalSampleRate());
  }
  return description;
}

// Fixes the master's rate first and then matches the other devices. If the master's match for a
// requested 44100 is 48000, the others are asked for their match to 48000, or to 44100 when
// SetsEveryDeviceToRequestedRate() is true. Nothing is applied here; SetSampleRates does that.
SampleRateDescription AggregateDevice_CommonBase::MakeSampleRateDescription(double inRate) const {
  CheckInvariant();
  PhysicalDevice* master = GetMasterPhysicalDevice();
  OX_PRECONDITION(kLogArea_AggregateDevice, master != nullptr);
  // Shared ownership keeps the master alive to the end of the method and gives the loop a pointer
  // it can compare with the list's entries.
  const std::shared_ptr<PhysicalDevice> masterDevice = master->shared_from_this();
  OX_THROW_IF_NULL(kLogArea_AggregateDevice, masterDevice, std::logic_error,
                   "Got NULL for the aggregate's master physical device");
  const double masterRate = masterDevice->FindMatchingSampleRate(inRate);
  const bool everyDeviceToRequested = SetsEveryDeviceToRequestedRate();
  SampleRateDescription description;
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    double rate = masterRate;
    if (device != masterDevice) rate = device->FindMatchingSampleRate(everyDeviceToRequested ? inRate : masterRate);
    description.AddRate(device, rate);
  }
  return description;
}

// Works in three steps: the physical devices in list order, then the host aggregate, then the
// client streams. The first failing device ends the loop, and the devices set before it keep their
// new rate. The returned status is that failure, or else the result of the wait on the host
// aggregate.
CorvailStatus AggregateDevice_CommonBase::SetSampleRates(const SampleRateDescription& inRates) {
  CheckInvariant();
  const std::vector<std::shared_ptr<PhysicalDevice>> devices = LockPhysicalDevices();
  // The map holds one entry per device, so equal counts are the first sign that the description
  // was made for these devices. If the count fits but a device is different, at() below throws
  // std::out_of_range.
  if (inRates.mRates.size() != devices.size()) {
    OX_THROW(kLogArea_AggregateDevice, std::runtime_error,
             "Encountered malformed sample rate description. Expected %s entries, found %s",
             std::to_string(devices.size()).c_str(), std::to_string(inRates.mRates.size()).c_str());
  }
  CorvailStatus status = 0;
  for (const std::shared_ptr<PhysicalDevice>& device : devices) {
    const double rate = inRates.mRates.at(device);
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Synchronously setting sample rate to %f Hz on physical device %s.", rate,
                   device->GetDescription().c_str());
    status = device->SetSampleRateSynchronously(rate);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_AggregateDevice,
                   "Attempt to set sample rate to %f Hz on physical device \"%s\" failed with result '%s'", rate,
                   QBStringToStdString(device->CopyUID().Get()).c_str(),
                   FourCCToString(static_cast<uint32_t>(status)).c_str());
      break;
    }
  }
  if (status == 0) {
    // Reached once the loop has set the devices without a failure. The aggregate is awaited at the
    // master's entry, since the other entries may hold different rates.
    const std::shared_ptr<PhysicalDevice> master = GetMasterPhysicalDevice()->shared_from_this();
    const double masterRate = inRates.mRates.at(master);
    status = mSampleRateSynchronizer.SetPropertyAndWait(false, kNominalRateAddress, 0, nullptr, masterRate,
                                                        kRateWaitMilliseconds);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_AggregateDevice,
                   "Waiting for aggregate device's sample rate to update to %f Hz failed with result '%s'", masterRate,
                   FourCCToString(static_cast<uint32_t>(status)).c_str());
    }
  }
  // Also runs after a failed status, because some devices may already have changed their rate and
  // the streams must be brought in line with them. An exception thrown above skips it.
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) stream->ReconcilePhysicalFormat();
  }
  return status;
}

// A zero status means that the devices took their chosen matches, which can differ from inRate.
CorvailStatus AggregateDevice_CommonBase::SetSampleRateSynchronously(double inRate) {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Synchronously setting sample rate to %f Hz on aggregate device %s.", inRate,
                 GetDescription().c_str());
  return SetSampleRates(MakeSampleRateDescription(inRate));
}

// A status other than 0 from the host becomes an exception, so outTime is meaningful to the caller
// only on a normal return.
void AggregateDevice_CommonBase::GetCurrentTime(CorvailTimeStamp& outTime) {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsRunningSomewhere());
  CheckInvariant();
  const CorvailStatus status = CorvailDeviceGetCurrentTime(mDeviceID, &outTime);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to get current time.");
}

void AggregateDevice_CommonBase::TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsRunningSomewhere());
  CheckInvariant();
  const CorvailStatus status = CorvailDeviceTranslateTime(mDeviceID, &inTime, &outTime);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to translate time.");
}

// ioTime goes to the host by address, unlike the two separate stamps of TranslateTime, so a caller
// that still needs the time it asked for must copy it first.
void AggregateDevice_CommonBase::GetNearestStartTime(CorvailTimeStamp& ioTime, uint32_t inFlags) {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsRunningSomewhere());
  CheckInvariant();
  const CorvailStatus status = CorvailDeviceGetNearestStartTime(mDeviceID, &ioTime, inFlags);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to get nearest start time.");
}

}  // namespace ox
