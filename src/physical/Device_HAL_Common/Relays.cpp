// The host relays of Device_HAL_Common and its synchronous setters.
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "log/Trace.h"
#include "physical/Device_HAL_Common.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The two codes bracket the blocking rate change in SetSampleRateSynchronously, and both carry the
// same rate.
constexpr uint32_t kTraceSampleRateBegin = 0x2104080D;
constexpr uint32_t kTraceSampleRateEnd = 0x2104080E;
// The limit given to the synchronizers for the sample rate and for both power budgets.
constexpr uint32_t kSetterTimeLimitMilliseconds = 2000;

// Reads a T out of untyped property data for logging. A null pointer or too few bytes give zero: a
// 4-byte buffer read as a double yields 0.0. Extra bytes are ignored, and memcpy spares the buffer
// any alignment demand.
template <class T>
T ValueOf(const void* inData, uint32_t inSize) {
  T value{};
  if (inData != nullptr && inSize >= sizeof(T)) std::memcpy(&value, inData, sizeof(T));
  return value;
}

// Lets a caller skip formatting a line that the scope chosen for the two areas would not take at
// this level.
bool LinesOfAtLeast(LogArea inFirst, LogArea inSecond, int32_t inLevel) {
  return ChooseLogScope(inFirst, inSecond)->Threshold() >= inLevel;
}

// The selectors whose values are logged as they cross to and from the host, with the area beside
// the device's, the level of a write's line and its first word.
struct ValueLine {
  CorvailPropertySelector mSelector;
  LogArea mArea;
  const char* mWhat;
  const char* mName;
  int32_t mSetLevel;
  const char* mSetVerb;
};

// A new row also needs a look at ValueText, which treats a selector other than the mute and the
// volume as a double. Sample rate writes are logged at kLogLevel_Details, the other two at
// kLogLevel_Note.
constexpr ValueLine kValueLines[] = {
    {FourCC("mute"), kLogArea_Volume, "mute", "kCorvailDevicePropertyMute", kLogLevel_Note, "Set"},
    {FourCC("vold"), kLogArea_Volume, "decibel volume", "kCorvailDevicePropertyVolumeDecibels", kLogLevel_Note, "Set"},
    {FourCC("nsrt"), kLogArea_SampleRate, "sample rate", "kCorvailDevicePropertyNominalSampleRate", kLogLevel_Details,
     "Setting"},
};

// Null is the normal answer for selectors whose values are not logged, so callers test it before
// use.
const ValueLine* FindValueLine(CorvailPropertySelector inSelector) {
  for (const ValueLine& line : kValueLines) {
    if (line.mSelector == inSelector) return &line;
  }
  return nullptr;
}

// The value as the lines print it: the mute word as %u, the volume's f32 and the rate's f64 as %f.
std::string ValueText(CorvailPropertySelector inSelector, const void* inData, uint32_t inSize) {
  // Examples: a mute word of 1 gives "1", a volume of -6.5 gives "-6.500000" and a rate of 44100
  // gives "44100.000000".
  if (inSelector == FourCC("mute")) return std::to_string(ValueOf<uint32_t>(inData, inSize));
  if (inSelector == FourCC("vold")) return std::to_string(static_cast<double>(ValueOf<float>(inData, inSize)));
  return std::to_string(ValueOf<double>(inData, inSize));
}

}  // namespace

// The shared failure line of the relays; it only logs, and the caller decides whether to throw or
// return. The status appears both as a number and as four characters. SetPropertyData asks for the
// scope as text too, the other relays for the number alone.
void Device_HAL_Common::LogFailure(CorvailStatus inStatus, const CorvailPropertyAddress& inAddress,
                                   bool inScopeText) const {
  const std::string uid = UIDText();
  if (inScopeText) {
    OX_LOG(kLogLevel_Error, kLogArea_Device,
           "FAIL with status %d (\"%s\"): mDeviceID %u (uid \"%s\"); selector \"%s\"; scope %u ('%s'); element %u",
           inStatus, FourCCToString(static_cast<uint32_t>(inStatus)).c_str(), mDeviceID, uid.c_str(),
           FourCCToString(inAddress.mSelector).c_str(), inAddress.mScope, FourCCToString(inAddress.mScope).c_str(),
           inAddress.mElement);
    return;
  }
  OX_LOG(kLogLevel_Error, kLogArea_Device,
         "FAIL with status %d (\"%s\"): mDeviceID %u (uid \"%s\"); selector \"%s\"; scope %u; element %u", inStatus,
         FourCCToString(static_cast<uint32_t>(inStatus)).c_str(), mDeviceID, uid.c_str(),
         FourCCToString(inAddress.mSelector).c_str(), inAddress.mScope, inAddress.mElement);
}

bool Device_HAL_Common::HasProperty(const CorvailPropertyAddress& inAddress) const {
  SynchronizeWithPortListMutex();
  return CorvailObjectHasProperty(mDeviceID, &inAddress);
}

// A failed query answers false without a log line, so false can mean either read-only or unknown.
bool Device_HAL_Common::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  SynchronizeWithPortListMutex();
  bool settable = false;
  uint8_t flag = 0;
  const CorvailStatus status = CorvailObjectIsPropertySettable(mDeviceID, &inAddress, &settable);
  // The flag is inspected as a raw byte, because a bool holding something other than 0 or 1 cannot
  // be tested reliably as a bool. The check comes before the status is looked at, so a bad byte
  // throws even when the query failed.
  std::memcpy(&flag, &settable, sizeof(flag));
  OX_THROW_IF(kLogArea_Utilities, flag > 1, std::runtime_error, "The HAL returned a bad value");
  return status == 0 && flag == 1;
}

// Logs and throws on a host error, so a returned 0 really is the host's answer.
// HALGetPropertyDataSize differs: it turns errors into 0.
uint32_t Device_HAL_Common::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData) const {
  SynchronizeWithPortListMutex();
  uint32_t size = 0;
  const CorvailStatus status =
      CorvailObjectGetPropertyDataSize(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, &size);
  if (status != 0) {
    LogFailure(status, inAddress, false);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unable to determine the property's data size.");
  }
  return size;
}

// On entry ioDataSize is the room in outData; on return it is what the host reported, which
// callers compare with the size they expected. A host error is logged and thrown.
void Device_HAL_Common::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  SynchronizeWithPortListMutex();
  const CorvailStatus status =
      CorvailObjectGetPropertyData(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize, outData);
  if (status != 0) {
    LogFailure(status, inAddress, false);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unable to obtain property data.");
  }
  // Comes after the status check, since outData holds a value worth printing only once the host
  // has succeeded.
  const ValueLine* const line = FindValueLine(inAddress.mSelector);
  if (line != nullptr && LinesOfAtLeast(kLogArea_Device, line->mArea, kLogLevel_Minutiae)) {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, line->mArea,
            "Get %s value of %s from HAL device %u (selector: %s; scope: '%s' (%u); element: %u).", line->mWhat,
            ValueText(inAddress.mSelector, outData, ioDataSize).c_str(), mDeviceID, line->mName,
            FourCCToString(inAddress.mScope).c_str(), inAddress.mScope, inAddress.mElement);
  }
}

void Device_HAL_Common::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  SynchronizeWithPortListMutex();
  // Logged ahead of the write, so the line shows what was attempted. If the host refuses, the
  // failure line follows it.
  if (const ValueLine* const line = FindValueLine(inAddress.mSelector)) {
    OX_LOG2(line->mSetLevel, kLogArea_Device, line->mArea,
            "%s %s value of %s on HAL device %u (selector: %s; scope: '%s' (%u); element: %u).", line->mSetVerb,
            line->mWhat, ValueText(inAddress.mSelector, inData, inDataSize).c_str(), mDeviceID, line->mName,
            FourCCToString(inAddress.mScope).c_str(), inAddress.mScope, inAddress.mElement);
  } else if (inAddress.mSelector == FourCC("ssrc") &&
             ChooseLogScope(kLogArea_Device)->Threshold() >= kLogLevel_Minutiae) {
    // The source ID is printed as four characters here, while CopyDataSource and SetDataSource
    // print it as a number.
    OX_LOG(kLogLevel_Minutiae, kLogArea_Device, "Setting data source value of %s HAL device %u (%s).",
           FourCCToString(ValueOf<uint32_t>(inData, inDataSize)).c_str(), mDeviceID,
           PropertyAddressToString(inAddress).c_str());
  }
  const CorvailStatus status =
      CorvailObjectSetPropertyData(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  if (status != 0) {
    LogFailure(status, inAddress, true);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unable to set property data.");
  }
}

// Reports failure by returning false and does not throw. The callback and client data go to the
// host as they are, with no ownership taken here, so the caller must keep the client data alive
// while the listener is registered.
bool Device_HAL_Common::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  SynchronizeWithPortListMutex();
  const CorvailStatus status = CorvailObjectAddPropertyListener(mDeviceID, &inAddress, inListener, inClientData);
  if (status == 0) return true;
  LogFailure(status, inAddress, false);
  return false;
}

// Returns false on failure like its counterpart, but writes no log line.
bool Device_HAL_Common::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                  CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  SynchronizeWithPortListMutex();
  return CorvailObjectRemovePropertyListener(mDeviceID, &inAddress, inListener, inClientData) == 0;
}

// Answers 0.0 when the rate cannot be read, so callers must treat 0.0 as unknown. This covers a
// host error, whose exception stops here, and a reply of the wrong size, such as 4 bytes where a
// double needs 8.
double Device_HAL_Common::GetNominalSampleRate() const {
  const CorvailPropertyAddress address{FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0};
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  try {
    GetPropertyData(address, 0, nullptr, size, &rate);
  } catch (const VLException&) {
    return 0.0;  // the relay has logged the failure
  }
  return size == sizeof(rate) ? rate : 0.0;
}

// Hands the write to the synchronizer and blocks until it returns, with a limit of 2000
// milliseconds. Failure comes back as a nonzero status, already logged, so the caller has to check
// the result.
CorvailStatus Device_HAL_Common::SetSampleRateSynchronously(double inSampleRate) {
  SynchronizeWithPortListMutex();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_SampleRate,
          "Synchronously setting sample rate to %f Hz on physical device %u.", inSampleRate, GetObjectID());
  // The trace takes whole numbers, so the fraction is cut off: 47999.9 is traced as 47999. The
  // synchronizer still gets the exact rate.
  const auto traced = static_cast<uint64_t>(inSampleRate);
  logging::TraceCode(kTraceSampleRateBegin, traced);
  const CorvailStatus status = mSampleRateSynchronizer->SetPropertyAndWait<double>(
      true, {FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, inSampleRate,
      kSetterTimeLimitMilliseconds);
  // Emitted before the status is examined, so a refused change closes its interval in the trace as
  // well.
  logging::TraceCode(kTraceSampleRateEnd, traced);
  if (status == 0) return 0;
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_SampleRate,
          "Error '%s' setting sample rate to %f Hz on HAL device %u with UID \"%s\"",
          FourCCToString(static_cast<uint32_t>(status)).c_str(), inSampleRate, mDeviceID, UIDText().c_str());
  return status;
}

// The common body of the two budget setters; inWhat serves the log lines only. The synchronizer
// must be one for a uint32_t property.
CorvailStatus Device_HAL_Common::SetBudgetSynchronously(HALPropertySynchronizer& inSynchronizer, const char* inWhat,
                                                        uint32_t inMilliwatts) {
  SynchronizeWithPortListMutex();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_SampleRate, "Synchronously setting %s to %u mW on physical device %u.",
          inWhat, inMilliwatts, GetObjectID());
  // The address comes from the synchronizer itself, so the property written is the one it listens
  // to. Passing a separate address could leave it waiting for a change on another property.
  const CorvailStatus status = inSynchronizer.SetPropertyAndWait<uint32_t>(
      true, inSynchronizer.GetListenerAddress(), 0, nullptr, inMilliwatts, kSetterTimeLimitMilliseconds);
  if (status == 0) return 0;
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_SampleRate,
          "Error '%s' setting %s to %d mW on HAL device %u with UID \"%s\"",
          FourCCToString(static_cast<uint32_t>(status)).c_str(), inWhat, static_cast<int32_t>(inMilliwatts), mDeviceID,
          UIDText().c_str());
  return status;
}

// This setter and the thermal one dereference their synchronizer without a test, so the member
// must have been set before the call.
CorvailStatus Device_HAL_Common::SetPeakPowerBudgetSynchronously(uint32_t inMilliwatts) {
  return SetBudgetSynchronously(*mPeakPowerBudgetSynchronizer, "peak power budget", inMilliwatts);
}

CorvailStatus Device_HAL_Common::SetThermalBudgetSynchronously(uint32_t inMilliwatts) {
  return SetBudgetSynchronously(*mThermalBudgetSynchronizer, "thermal budget", inMilliwatts);
}

// Products whose driver reports a wrong clock domain; a product-configuration setting, empty for
// the products this build knows.
const std::set<uint32_t>& ProductsWithWrongClockDomain() {
  // Built on the first call, which keeps it independent of the order in which globals are
  // initialized.
  static const std::set<uint32_t> sProducts;
  return sProducts;
}

// Answers a clock domain query in the form of a property read: the size and data go out through
// the caller's arguments. It either stores a fixed 0 or asks the host, whose errors are thrown by
// the relay.
void GetCorrectedClockDomain(const Device_HAL_Common& inDevice, uint32_t& ioDataSize, void* outData) {
  // Decided once, on the first call, and kept for the life of the process. A later change to the
  // product set would have no effect.
  static const bool sForced =
      ProductsWithWrongClockDomain().count(PlatformUtilities_Kelvane::GetProductType()) != 0;
  if (sForced) {
    OX_LOG(kLogLevel_Note, kLogArea_Device,
           "Driver does not report correct clock domain for the product, setting clock domain to 0");
    StorePropertyData<uint32_t>(0, ioDataSize, outData);
    return;
  }
  // The qualified name picks this class's relay even if a derived class overrides GetPropertyData.
  // An override that itself calls this function would otherwise recurse without end.
  inDevice.Device_HAL_Common::GetPropertyData({FourCC("clkd"), kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr,
                                              ioDataSize, outData);
}

}  // namespace ox
