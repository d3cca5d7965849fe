// The values an aggregate computes itself: latency, DSP channel counts and configuration,
// orientation, thermal gain, speaker protection, reporter IDs, budgets, and the buffer frame
// size, which a bitstream output stream scales by 16 between clients and the host.
// Host request threads; no lock of the aggregate (the power budget interface locks its own).
#include "aggregate/AggregateDevice_CommonBase.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "aggregate/AggregateDevice_CommonBase/Selectors.h"
#include "corvail/CorvailHardware.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "physical/PhysicalDevice.h"
#include "services/YalvekInterface.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

using corvail::FourCC;

namespace {

// Links the frames clients see with those the host uses while a bitstream output stream is
// present: 256 for the client are 4096 at the host. Reads divide and writes multiply by this
// number, so a value written and read back stays the same.
constexpr uint32_t kBitstreamFactor = 16;
constexpr uint32_t kVolumeThermalProperty = 64001;
constexpr uint32_t kLoudnessDuckingParameter = 40;
constexpr uint32_t kHapticsProtectionModeProperty = 88000;
// ReadSpeakerProtectionActive combines this property with the bypass property below. Neither one
// alone decides the result.
constexpr uint32_t kProtectionActiveProperty = 64004;
constexpr uint32_t kProtectionBypassProperty = 21;

// The curve is built on first use and then shared. C++ makes the initialisation of a local static
// thread-safe, which matters because reads arrive on host request threads.
const VLVolumeCurve& ThermalGainCurve() {
  static const VLVolumeCurve sCurve(VLVolumeCurve::kLinearCurve, -96.0, 0.0);
  return sCurve;
}

// A chain without processors still counts as processing if it reformats the audio. This is the
// answer behind "dsp chain active".
bool ChainHasProcessing(DSPChain& inChain) { return inChain.HasProcessors() || inChain.ReformatsAroundProcessing(); }

}  // namespace

// A null pointer gives no value, while a wrong size or an object that is not a string throws. The
// size query and the read both use this method, so they accept the same qualifiers.
Option<std::string> AggregateDevice_CommonBase::DSPConfigurationName(uint32_t inQualifierDataSize,
                                                                     const void* inQualifierData) {
  if (inQualifierData == nullptr) return {};
  const QBTypeRef name = ReadFrameworkReference(inQualifierDataSize, inQualifierData, QBStringGetTypeID());
  return Option<std::string>(TL::QB::ConvertToStdString(name));
}

// Returns the caller's reference without retaining it, so it may be used only while the caller
// keeps the object alive. Null data and a size other than that of one pointer are refused first,
// which makes the copy below stay within the data.
QBTypeRef AggregateDevice_CommonBase::ReadFrameworkReference(uint32_t inDataSize, const void* inData,
                                                             QBTypeID inType) {
  // The bytes name an object only when they are one alive here, of the kind asked for.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, inData == nullptr || inDataSize != sizeof(QBTypeRef),
                     kCorvailHardwareBadPropertySizeError, "A framework reference needs %u bytes, got %u",
                     static_cast<uint32_t>(sizeof(QBTypeRef)), inDataSize);
  QBTypeRef reference = nullptr;
  // Copied bytewise because the client's buffer need not be aligned for a pointer.
  std::memcpy(&reference, inData, sizeof(reference));
  // The order matters: the type may be asked only of something that is neither null nor unknown as
  // an object. A valid object of another type, such as a number where a string is expected, is
  // refused as well.
  if (reference == nullptr || !QBDebugIsObject(reference) || QBGetTypeID(reference) != inType) {
    throw TL::QB::MakeConstructError();
  }
  return reference;
}

// --- buffer frame size --------------------------------------------------------------------------

bool AggregateDevice_CommonBase::HasBitstreamOutputStream() const {
  // One output stream whose current format is a bitstream is enough. This is worked out on each
  // call, so the scaling of frame sizes follows a change of format without any stored flag.
  for (uint32_t index = 0; index < GetNumberStreams(true); ++index) {
    const VirtualStream* stream = GetStreamAtIndex(true, index);
    if (stream == nullptr) continue;
    CorvailStreamBasicDescription format{};
    // The status is tested first, so a stream whose format cannot be read is passed over and its
    // zeroed description is never judged.
    if (stream->GetCurrentFormat(format) == 0 && VirtualStream::IsBitstreamFormat(format.mFormatID)) return true;
  }
  return false;
}

// The host's value goes into a local variable first, so that it can be scaled before anything
// reaches the client's buffer.
void AggregateDevice_CommonBase::ReadBufferFrameSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData,
                                                     uint32_t& ioDataSize, void* outData) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsOneOf(inAddress.mSelector, {FourCC("fsiz"), FourCC("qfsz")}));
  uint32_t value = 0;
  // The host is offered the smaller of the client's size and four bytes. A client buffer of 8
  // bytes still gives 4, because the local variable holds no more than that.
  uint32_t size = ioDataSize < sizeof(value) ? ioDataSize : static_cast<uint32_t>(sizeof(value));
  ReadFromHost(inAddress, inQualifierDataSize, inQualifierData, size, &value);
  // Integer division: 4096 becomes 256, and a host value that is not a multiple of 16 is rounded
  // down, so 100 becomes 6.
  if (HasBitstreamOutputStream()) value /= kBitstreamFactor;
  StorePropertyData(value, ioDataSize, outData);
}

// Works like the single frame size, but for a minimum and a maximum. Both limits are scaled by the
// same factor, so the range stays comparable with the frame size clients read.
void AggregateDevice_CommonBase::ReadBufferFrameSizeRange(const CorvailPropertyAddress& inAddress,
                                                          uint32_t inQualifierDataSize, const void* inQualifierData,
                                                          uint32_t& ioDataSize, void* outData) const {
  CorvailValueRange range{0.0, 0.0};
  uint32_t size = ioDataSize < sizeof(range) ? ioDataSize : static_cast<uint32_t>(sizeof(range));
  ReadFromHost(inAddress, inQualifierDataSize, inQualifierData, size, &range);
  if (HasBitstreamOutputStream()) {
    // Multiplying by 1/16 is exact in binary floating point, so 512 becomes 32. Fractions are kept
    // here, unlike in the integer division for a single size.
    range.mMinimum *= 1.0 / kBitstreamFactor;
    range.mMaximum *= 1.0 / kBitstreamFactor;
  }
  StorePropertyData(range, ioDataSize, outData);
}

// The counterpart of ReadBufferFrameSize: it turns the client's frames into the host's before
// sending them. A host failure is thrown on to the caller with its status.
void AggregateDevice_CommonBase::WriteBufferFrameSize(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t inDataSize, const void* inData) {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsOneOf(inAddress.mSelector, {FourCC("fsiz"), FourCC("qfsz")}));
  const uint32_t requested = ReadPropertyData<uint32_t>(inDataSize, inData);
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Setting buffer frame size of %u on aggregate device %u.", requested,
              mDeviceID);
  // With a bitstream output stream a request for 256 frames is sent as 4096. Without one the
  // request goes out unchanged.
  uint32_t sent = HasBitstreamOutputStream() ? requested * kBitstreamFactor : requested;
  // A fixed size replaces the client's request altogether. It is sent as it stands, without the
  // factor of 16, so this step has to come after the scaling.
  if (const Option<uint32_t> fixed = FixedBufferFrameSizeForOXT(kCorvailObjectPropertyScopeGlobal); fixed.HasValue()) {
    sent = fixed.Value();
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Requested to set %u, setting buffer frame size of %u on aggregate device %u.",
              requested, sent, mDeviceID);
  const CorvailStatus status =
      CorvailObjectSetPropertyData(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, sizeof(sent), &sent);
  if (status == 0) return;
  // The selector changes only how loudly the failure is logged. The exception below is thrown in
  // both cases.
  if (inAddress.mSelector == FourCC("qfsz")) {
    OX_LOG_INFO(kLogArea_AggregateDevice,
                "This is not necessarily a problem, but the HAL returned an error here: VudirOdadozSetPropertyData() "
                "for selector '%s' returned status '%s'.",
                FourCCToString(inAddress.mSelector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
  } else {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "VudirOdadozSetPropertyData() for selector '%s' returned status '%s'.",
                 FourCCToString(inAddress.mSelector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
  }
  throw VLException(status);
}

// --- the aggregate's own reads --------------------------------------------------------------------

void AggregateDevice_CommonBase::ReadOwnProperty(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                 const void* inQualifierData, uint32_t& ioDataSize,
                                                 void* outData) const {
  // Expects GetPropertyData to have checked support, qualifier and output pointer already. Each
  // case then writes its value itself or hands the buffer to a helper.
  const uint32_t selector = inAddress.mSelector;
  // Reads that store a value of the announced size straight into the buffer.
  if (IsOneOf(selector, {FourCC("bfsr"), FourCC("clac"), FourCC("dspc"), FourCC("oord"), FourCC("oovr"),
                         FourCC("ppbr"), FourCC("sdsp"), FourCC("spac"), FourCC("thbd"), FourCC("thbr"),
                         FourCC("tscl"), FourCC("uior"), FourCC("vexd")})) {
    // These cases write through a cast pointer or a helper that does not check the size, so a
    // short buffer has to be caught before the switch. The remaining selectors check inside their
    // own case or pass the size along. A new case that writes directly belongs in this list.
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                                 GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  }
  switch (selector) {
    case FourCC("adid"):
    case FourCC("rmid"):
      // These two are writes only. A read is logged and returns normally, with buffer and size
      // untouched.
      OX_LOG_ERROR(kLogArea_AggregateDevice, "GetPropertyData() is not applicable to AddReporterID or RemoveReporterID");
      return;
    case FourCC("agrp"): {
      // The buffer must have room for one ID per device, because the loop below writes without a
      // limit of its own.
      CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                                   GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      auto* ids = static_cast<uint32_t*>(outData);
      uint32_t count = 0;
      for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) ids[count++] = device->GetObjectID();
      // Reports what was written and not what the client offered: with two devices and a 16-byte
      // buffer the size becomes 8.
      ioDataSize = count * static_cast<uint32_t>(sizeof(uint32_t));
      return;
    }
    case FourCC("atms"):
      // The flag comes from the physical devices and not from the stream formats that
      // HasBitstreamOutputStream looks at, so the two can differ.
      return StorePropertyData(HasBitstreamPhysicalDevice() ? 1u : 0u, ioDataSize, outData);
    case FourCC("bfsr"): {
      uint32_t contains = 0;
      // One chain of the requested direction that contains a 'voli' processor is enough, so the
      // search stops at the first.
      for (DSPChain* chain : CopyDSPChains(inAddress.mScope != kCorvailObjectPropertyScopeInput)) {
        if (chain->ContainsDSPProcessorType(FourCC("voli"))) {
          contains = 1;
          break;
        }
      }
      *static_cast<uint32_t*>(outData) = contains;
      return;
    }
    case FourCC("btsr"): {
      // 'btpt' serves only to find the right device. What is read from it is its nominal sample
      // rate, at the client's scope and element.
      const CorvailPropertyAddress port{FourCC("btpt"), inAddress.mScope, inAddress.mElement};
      const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(port);
      if (device == nullptr) return;
      OX_LOG_NOTE(kLogArea_AggregateDevice, "Getting property kCorvailDeviceProperty[Accessory]NominalSampleRate from device %s",
                  device->GetDescription().c_str());
      const CorvailPropertyAddress rate{kCorvailDevicePropertyNominalSampleRate, inAddress.mScope, inAddress.mElement};
      device->GetPropertyData(rate, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
    }
    case FourCC("clac"):
      *static_cast<uint32_t*>(outData) = mCalcFlag ? 1u : 0u;
      return;
    case FourCC("dgpm"): {
      // Must come before the qualifier is read as a parameter ID below, since it rules out a null
      // pointer and a wrong size.
      CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
      // The buffer has to be exactly one float long, unlike in most other cases, where a larger
      // buffer passes.
      CheckPropertyDataSizeExact(inAddress, ioDataSize,
                                 GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      *static_cast<float*>(outData) =
          GetDSPParameter(FourCC("dspg"), *static_cast<const uint32_t*>(inQualifierData), 0);
      return;
    }
    case FourCC("dgpr"):
      CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
      // The chain writes straight into the client's buffer, with the client's size passed along.
      // Scope and element are handed on too, while 'dgpm' uses neither to find its value.
      GetDSPProperty(FourCC("dspg"), *static_cast<const uint32_t*>(inQualifierData), outData, ioDataSize,
                     inAddress.mScope != kCorvailObjectPropertyScopeInput, inAddress.mElement);
      return;
    case FourCC("dspc"):
      return ReadDSPConfiguration(inAddress, inQualifierDataSize, inQualifierData, outData);
    case FourCC("gtid"):
      // Works on a copy of the list, so the bytes stored come from one consistent state even if
      // reporters are added meanwhile.
      return StoreVectorAsPropertyData(GetIssueDetector().mReporterIDs.Copy(), ioDataSize, outData);
    case FourCC("hwlt"): {
      const CorvailPropertyAddress latency{kCorvailDevicePropertyLatency, inAddress.mScope, inAddress.mElement};
      // The host's latency without the DSP share; 'ltnc' gives the sum. A failure is thrown here,
      // while ReadLatency goes on with 0.
      const CorvailStatus status =
          CorvailObjectGetPropertyData(mDeviceID, &latency, inQualifierDataSize, inQualifierData, &ioDataSize, outData);
      OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "Error reading device latency from the HAL.");
      return;
    }
    case FourCC("ltnc"):
      return ReadLatency(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    case FourCC("oovr"):
    case FourCC("oord"):
      return ReadLockOrientation(selector == FourCC("oord"), ioDataSize, outData);
    case FourCC("uior"):
      return ReadUIOrientation(ioDataSize, outData);
    case FourCC("ppbd"): {
      const CorvailPropertyAddress budget{FourCC("PPBw"), kCorvailObjectPropertyScopeOutput, 0};
      // If no device has 'PPBw', the case returns with buffer and size unchanged.
      if (const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(budget)) {
        device->GetPropertyData(budget, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      }
      return;
    }
    case FourCC("ppbr"):
      return ReadPeakPowerBudgetRange(inQualifierDataSize, inQualifierData, outData);
    case FourCC("thbd"):
      return ReadThermalBudget(inQualifierDataSize, inQualifierData, ioDataSize, outData);
    case FourCC("thbr"):
      return GetThermalBudgetRange(selector, inAddress.mScope, inQualifierDataSize, inQualifierData, ioDataSize,
                                   outData);
    case FourCC("sdsp"): {
      const auto count = [this](uint32_t inParameter) {
        // Chain parameters are floats, and the conversion to a count drops any fraction.
        return static_cast<uint32_t>(GetDSPParameter(FourCC("dspg"), inParameter, 0));
      };
      const TL::QB::DictionaryRef counts = TL::QB::MakeDictionary(
          std::vector<TL::QB::KeyValuePair>{TL::QB::make_KeyNumberPair("DSP channels", count(FourCC("ndsp"))),
                                            TL::QB::make_KeyNumberPair("mics", count(FourCC("mics"))),
                                            TL::QB::make_KeyNumberPair("refs", count(FourCC("refs")))});
      // The client receives one reference, and release() gives up the local owner's claim so that
      // the dictionary outlives this block. The const_cast is needed because the local is declared
      // const and release() changes it.
      ioDataSize = sizeof(QBDictionaryRef);
      *static_cast<QBDictionaryRef*>(outData) = const_cast<TL::QB::DictionaryRef&>(counts).release();
      return;
    }
    case FourCC("spac"):
      return ReadSpeakerProtectionActive(outData);
    case FourCC("tscl"):
      return ReadThermalScalarGain(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    case FourCC("vexd"):
      *static_cast<uint32_t*>(outData) =
          static_cast<uint32_t>(GetDSPParameter(FourCC("ldnm"), kLoudnessDuckingParameter, 0));
      return;
    case FourCC("srdd"):
      return GetPropertyDataOnSingleDevice(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    case FourCC("srnd"):
      return ReadPreferredChannelLayout(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    default:
      return;
  }
}

// Asks each device for two flags at global scope, and the first non-zero answer settles it. A
// device that fails to answer or gives no value counts as not being a bitstream device.
bool AggregateDevice_CommonBase::HasBitstreamPhysicalDevice() const {
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    for (const uint32_t selector : {FourCC("mtb+"), FourCC("mtc+")}) {
      const auto answer = GetObjectPropertyUInt32(
          *device, CorvailPropertyAddress{selector, kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr);
      if (answer.first == 0 && answer.second.HasValue() && answer.second.Value() != 0) return true;
    }
  }
  return false;
}

void AggregateDevice_CommonBase::ReadLatency(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // Insists on exactly four bytes, because the total is written as one uint32_t at the end and the
  // size is not changed.
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  uint32_t hostLatency = 0;
  uint32_t size = sizeof(hostLatency);
  // The host is asked without a qualifier, whatever the client passed, and into a local variable.
  const CorvailStatus status = CorvailObjectGetPropertyData(mDeviceID, &inAddress, 0, nullptr, &size, &hostLatency);
  if (status != 0) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "Error '%s' reading device latency from the HAL. Treating as 0.",
                FourCCToString(static_cast<uint32_t>(status)).c_str());
    // Set again because the failed call may have written something. The client then still gets the
    // DSP latency rather than an error.
    hostLatency = 0;
  }
  const bool isOutput = ScopeToDirection(inAddress.mScope) != 0;
  const uint32_t dspLatency = GetDSPLatencyFrames(isOutput);
  // Host and DSP frames are simply added: 512 from the host and 128 from the chains are reported
  // as 640.
  const uint32_t total = hostLatency + dspLatency;
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_AggregateDevice)) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                    "Request for aggregate device %s latency. HAL device latency = %u frames, DSP latency = %u "
                    "frames, total = %u frames",
                    isOutput ? "output" : "input", hostLatency, dspLatency, total);
  }
  *static_cast<uint32_t*>(outData) = total;
}

void AggregateDevice_CommonBase::ReadDSPConfiguration(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      void* outData) const {
  const bool isOutput = ScopeToDirection(inAddress.mScope) != 0;
  const Option<std::string> qualifier = DSPConfigurationName(inQualifierDataSize, inQualifierData);
  const std::string name = qualifier.HasValue() ? qualifier.Value() : std::string();
  QBStringRef writtenName = nullptr;  // this read's own string, released when a later chain replaces it
  // The name picks what is read, and every chain of the direction is visited. A later chain
  // overwrites the value of an earlier one, so the client ends up with the last chain that had an
  // answer. A name other than the four writes nothing, in line with the size of 0 announced for
  // it.
  for (DSPChain* chain : CopyDSPChains(isOutput)) {
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Get DSPConfig Qualifier String: %s", name.c_str());
    if (name == "haptics protection mode" || name == "loudness normalizer reset") {
      const bool haptics = name == "haptics protection mode";
      const uint32_t type = haptics ? FourCC("happ") : FourCC("ldnm");
      const uint32_t property = haptics ? kHapticsProtectionModeProperty : FourCC("rset");
      // A chain without the processor or property is skipped, so it does not raise an error or
      // disturb a value found earlier.
      if (!chain->HasDSPProperty(type, property, 0)) continue;
      uint32_t value = 0;
      uint32_t size = sizeof(value);
      // Reading into a local variable means a failing chain throws before the client's buffer is
      // changed.
      const int32_t status = chain->GetDSPProperty(type, property, &value, size, 0, 0);
      if (haptics) {
        OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                           "Error (%d) obtaining DSP Property for Haptics Protection Mode", status);
      } else {
        OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "Error (%d) getting MRLoudnessNormalizer",
                           status);
      }
      *static_cast<uint32_t*>(outData) = value;
      OX_LOG_NOTE(kLogArea_AggregateDevice, haptics ? "Haptics Protection Mode: %u" : "LoudnessNormalizer Reset: %u",
                  value);
    } else if (name == "dsp chain name") {
      OX_LOG_NOTE(kLogArea_AggregateDevice, "DSPChain Name: %s", chain->GetName().c_str());
      TL::QB::StringRef text = TL::QB::MakeString(chain->GetName().c_str());
      // The client can release only the one string it finds in the buffer. With three chains, the
      // first two strings are released here and the third is handed over.
      if (writtenName != nullptr) QBRelease(writtenName);
      writtenName = text.release();
      *static_cast<QBStringRef*>(outData) = writtenName;
    } else if (name == "dsp chain active") {
      // The boolean is handed out with a retain, so the client holds a reference of its own, just
      // as it does with the chain name.
      const bool active = ChainHasProcessing(*chain);
      *static_cast<QBBooleanRef*>(outData) = static_cast<QBBooleanRef>(QBRetain(active ? kQBBooleanTrue : kQBBooleanFalse));
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "DSP chain is active: %s", active ? "yes" : "no");
    }
  }
}

// Serves two properties. 'oovr' wants the orientation alone and 'oord' wants it together with the
// time from which it applies. Only input chains are searched, and if several have the property the
// last one decides.
void AggregateDevice_CommonBase::ReadLockOrientation(bool inWithEffectiveTime, uint32_t& ioDataSize,
                                                     void* outData) const {
  for (DSPChain* chain : CopyDSPChains(false)) {
    if (!chain->HasDSPProperty(FourCC("dspg"), FourCC("lkor"), 0)) continue;
    uint32_t orientation = 0;
    uint32_t size = sizeof(orientation);
    int32_t status = chain->GetDSPProperty(FourCC("dspg"), FourCC("lkor"), &orientation, size, 0, 0);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                       "Error (%d) obtaining DSP Property for lock orientation", status);
    // The orientation sits at offset 0 for both properties. Only 'oord' goes on to the second
    // part.
    std::memcpy(outData, &orientation, sizeof(orientation));
    if (!inWithEffectiveTime) {
      ioDataSize = size;
      continue;
    }
    // A chain that knows the orientation but not its time is treated as an error for 'oord', so
    // the client never gets the first half reported as a full answer.
    OX_THROW_IF(kLogArea_AggregateDevice, !chain->HasDSPProperty(FourCC("dspg"), FourCC("oret"), 0), std::runtime_error,
                "LockOrientation Property is present, but OrientationEffectiveTime is missing");
    uint64_t effective = 0;
    size = sizeof(effective);
    status = chain->GetDSPProperty(FourCC("dspg"), FourCC("oret"), &effective, size, 0, 0);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                       "Error (%d) obtaining DSP Property for orientation effective time", status);
    // Offset 8 and the total of 16 have to match the size that OwnPropertyDataSize announces for
    // 'oord'.
    std::memcpy(static_cast<uint8_t*>(outData) + 8, &effective, sizeof(effective));
    ioDataSize = 16;
  }
}

void AggregateDevice_CommonBase::ReadUIOrientation(uint32_t& ioDataSize, void* outData) const {
  // The lock orientation acts as a gate: unless it is settable the method returns with buffer and
  // size as they were.
  if (!IsDSPPropertySettable(FourCC("dspg"), FourCC("lkor"), 0)) return;
  for (DSPChain* chain : CopyDSPChains(false)) {
    if (!chain->HasDSPParameter(FourCC("dspg"), FourCC("uior"), 0)) continue;
    float value = 0.0f;
    const int32_t status = chain->GetDSPParameter(FourCC("dspg"), FourCC("uior"), value, 0);
    // Logged before the status is tested, so on a failure the line may show the initial 0.
    OX_LOG_INFO(kLogArea_AggregateDevice, "Getting UI orientation {%s, %d}", FourCCToString(FourCC("uior")).c_str(),
                static_cast<int>(value));
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                       "Error (%d) obtaining DSP param for UI orientation", status);
    *static_cast<uint32_t*>(outData) = static_cast<uint32_t>(value);
    ioDataSize = sizeof(uint32_t);
  }
}

void AggregateDevice_CommonBase::ReadThermalScalarGain(const CorvailPropertyAddress& inAddress,
                                                       uint32_t inQualifierDataSize, const void* inQualifierData,
                                                       uint32_t& ioDataSize, void* outData) const {
  const CorvailPropertyAddress gain{FourCC("TTs#"), kCorvailObjectPropertyScopeOutput, 0};
  // A gain from the hardware takes precedence, and the chains are not looked at. It is asked for
  // at output scope and element 0.
  if (const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(gain)) {
    device->GetPropertyData(gain, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  const bool isOutput = ScopeToDirection(inAddress.mScope) != 0;
  for (const std::shared_ptr<VirtualStream>& stream : isOutput ? mOutputStreams : mInputStreams) {
    if (stream->IsOutput() != isOutput) continue;
    DSPChain& chain = *stream->GetDSPChain();
    // The stream counts only if its chain has the thermal property and, just below, a thermal
    // volume command, because the command tells which unit the value is in.
    if (!chain.HasDSPProperty(FourCC("voli"), kVolumeThermalProperty, 0)) continue;
    const std::shared_ptr<VolumeCommand> command = chain.GetThermalVolumeCommand();
    if (command == nullptr) continue;
    float value = 0.0f;
    // A value whose unit is 'sclr' is passed on as it is. Any other unit is taken as decibels and
    // converted with the linear curve from -96 to 0. The loop does not stop here, so the last
    // suitable stream supplies the result.
    const int32_t status = chain.GetDSPParameter(FourCC("voli"), FourCC("_swv"), value, 0);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status,
                       "Error (%d) obtaining DSP Parameter related to ThermalScalarGain property", status);
    *static_cast<float*>(outData) =
        command->GetVolumeUnitType() == FourCC("sclr") ? value : ThermalGainCurve().ConvertDBToScalar(value);
  }
}

void AggregateDevice_CommonBase::ReadSpeakerProtectionActive(void* outData) const {
  *static_cast<uint32_t*>(outData) = 0;
  // The result has already been set to 0, so either query failing below means inactive and not an
  // error. Protection counts as active only when it is on and not bypassed: 1 and 0 give 1, while
  // 1 and 1 give 0.
  uint32_t active = 0;
  uint32_t bypass = 0;
  uint32_t size = sizeof(active);
  if (GetSpeakerProtectionProperty(mOutputStreams, kProtectionActiveProperty, &active, size) != 0) return;
  // Set afresh because the first query may have changed the size.
  size = sizeof(bypass);
  if (GetSpeakerProtectionProperty(mOutputStreams, kProtectionBypassProperty, &bypass, size) != 0) return;
  *static_cast<uint32_t*>(outData) = (active != 0 && bypass == 0) ? 1u : 0u;
}

void AggregateDevice_CommonBase::ReadPreferredChannelLayout(const CorvailPropertyAddress& inAddress,
                                                            uint32_t inQualifierDataSize, const void* inQualifierData,
                                                            uint32_t& ioDataSize, void* outData) const {
  // Measured against the same source the copy will use, since the size query also looks at the
  // streams before the device.
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  for (const std::shared_ptr<VirtualStream>& stream :
       inAddress.mScope == kCorvailObjectPropertyScopeInput ? mInputStreams : mOutputStreams) {
    const CorvailChannelLayout* layout = stream->GetChannelLayout();
    if (layout == nullptr) continue;
    // Taking the value without a test is justified: StreamChannelLayoutSize walks the same list
    // and stops at the same first layout.
    const uint32_t size = StreamChannelLayoutSize(inAddress.mScope).Value();
    // A second check right before the copy, against the size just worked out. It keeps the copy
    // inside the client's buffer if the layout has grown since the first check.
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, size > ioDataSize, kCorvailHardwareUnknownPropertyError,
                       "invalid CorvailChannelLayout size for property kCorvailDevicePropertyPreferredChannelLayout, "
                       "given %u expected atleast %u bytes",
                       ioDataSize, size);
    std::memcpy(outData, layout, size);
    return;
  }
  // Reached only when no stream of this direction has a layout. The question then goes to the
  // single physical device, with its own size check.
  GetPropertyDataOnSingleDevice(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

// --- budgets --------------------------------------------------------------------------------------

void AggregateDevice_CommonBase::ReadPeakPowerBudgetRange(uint32_t inQualifierDataSize, const void* inQualifierData,
                                                          void* outData) const {
  const CorvailPropertyAddress range{FourCC("PPBr"), kCorvailObjectPropertyScopeOutput, 0};
  const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(range);
  // Without a device that has 'PPBr' nothing is written.
  if (device == nullptr) return;
  // The device fills two 32-bit numbers, and the client gets them wrapped in a dictionary. The
  // local size of 8 bytes is separate from the client's buffer, which only has to hold one
  // reference.
  uint32_t values[2] = {0, 0};
  uint32_t size = sizeof(values);
  device->GetPropertyData(range, inQualifierDataSize, inQualifierData, size, values);
  TL::QB::DictionaryRef dictionary = MakePeakPowerBudgetRangeDictionary(values[0], values[1]);
  // The description has to be logged before release() below, because the local owner no longer
  // holds the dictionary after it.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_AggregateDevice)) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Legacy: Get %s Dictionary description: %s", "unknown",
                    QBObjectToString(dictionary.get()).c_str());
  }
  *static_cast<QBDictionaryRef*>(outData) = dictionary.release();
}

void AggregateDevice_CommonBase::ReadThermalBudget(uint32_t inQualifierDataSize, const void* inQualifierData,
                                                   uint32_t& ioDataSize, void* outData) const {
  // Where Yalvek is supported the budget comes from its cache, otherwise from a physical device.
  // Both paths leave one dictionary reference in the buffer, so the client need not know which one
  // was used.
  if (YalvekInterface::IsYalvekSupported()) {
    uint32_t client = 1;  // haptics, when the route holds the actuator
    bool hasActuator = false;
    for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
      // A single actuator device anywhere on the route selects client 1, so the search ends at the
      // first.
      if (IsActuatorDevice(*device)) {
        hasActuator = true;
        break;
      }
    }
    // Without an actuator the speaker budget, client 0, is read. The qualifier is looked at on
    // this path only.
    if (!hasActuator) {
      if (inQualifierData != nullptr) {
        YalvekInterface::ClientIndexFromQualifier(ReadPropertyData<uint32_t>(inQualifierDataSize, inQualifierData));
      }
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "Yalvek: Getting Speaker ThermalBudget");
      client = 0;
    }
    // Of the pair returned, only the dictionary is used. Its reference passes to the client, who
    // then has to release it.
    auto cached = YalvekInterface::GetInstance().GetCachedBudgetDictionary(client);
    *static_cast<QBDictionaryRef*>(outData) = cached.first.release();
    // The size of what was written, one reference, not the budget's recorded size.
    ioDataSize = sizeof(QBDictionaryRef);
    return;
  }
  const CorvailPropertyAddress budget{FourCC("ThBw"), kCorvailObjectPropertyScopeOutput, 0};
  const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(budget);
  if (device == nullptr) {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "kOrvexDevicePropertyThermalBudget for Yalvek is a write-only property");
    // With no device to ask, the client learns from the size of 0 that nothing was written. No
    // exception is thrown.
    ioDataSize = 0;
    return;
  }
  uint32_t value = 0;
  // The device is given the size of the local number. The client's size refers to a dictionary
  // reference, which is twice as large.
  uint32_t size = sizeof(value);
  device->GetPropertyData(budget, inQualifierDataSize, inQualifierData, size, &value);
  // The bare number is wrapped under one key so that this path returns the same kind of object as
  // the cached budget.
  TL::QB::DictionaryRef dictionary =
      TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::make_KeyNumberPair("HapticTargetPower", value)});
  // As with the power range, the text is made while the local variable still owns the dictionary.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_AggregateDevice)) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Legacy: Get %s Dictionary description: %s", "unknown",
                    QBObjectToString(dictionary.get()).c_str());
  }
  *static_cast<QBDictionaryRef*>(outData) = dictionary.release();
  // The size of what was written: one reference.
  ioDataSize = sizeof(QBDictionaryRef);
}

}  // namespace ox
