// The aggregate's writes that reach the processors of its streams' chains: the orientation
// override ('oovr', 'oord'), the user-interface orientation ('uior'), the DSP configuration
// ('dspc'), and the power budgets and thermal gain ('ppbd', 'thbd', 'tscl').
// Host request threads, inside SetPropertyData; no lock of the aggregate: the chains guard their
// processors, the budget interface its caches.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "physical/PhysicalDevice.h"
#include "dsp/HollinReporting.h"
#include "services/YalvekInterface.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

using corvail::FourCC;

namespace {

// Processor code under which the orientation properties and the 'uior' parameter are addressed.
constexpr uint32_t kGraph = FourCC("dspg");
// The capitalised selectors are those asked of the physical devices; the aggregate's own requests
// arrive under others, 'ppbd' for this one.
constexpr CorvailPropertyAddress kPeakPowerBudget{FourCC("PPBw"), kCorvailObjectPropertyScopeOutput, 0};
constexpr CorvailPropertyAddress kThermalBudget{FourCC("ThBw"), kCorvailObjectPropertyScopeOutput, 0};
constexpr CorvailPropertyAddress kThermalScalarGain{FourCC("TTs#"), kCorvailObjectPropertyScopeOutput, 0};
// The aggregate's own selector, not a device's. WriteSpeakerBudget hands it to the listener relay
// once a new budget has been filed.
constexpr CorvailPropertyAddress kThermalBudgetTrigger{FourCC("thbd"), kCorvailObjectPropertyScopeOutput, 0};

// The bytes a write reads must all be there before any chain or device is touched.
void RequireDataSize(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, uint32_t inNeeded) {
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, inDataSize != inNeeded, kCorvailHardwareBadPropertySizeError,
                     "wrong data size for property %s: %u, not %u", PropertyAddressToString(inAddress).c_str(),
                     inDataSize, inNeeded);
}

// Copies the bytes instead of casting the pointer, so the caller's buffer needs no particular
// alignment. Four readable bytes are a precondition, which callers establish through
// RequireDataSize or their own size test.
uint32_t ReadWord(const void* inData) {
  uint32_t value = 0;
  std::memcpy(&value, inData, sizeof(value));
  return value;
}

// Turns a non-zero status into a VLException carrying only that status; the text goes to the log.
// A non-empty detail replaces inFormat, which is why callers with a finished message pass an empty
// format. That message is an argument, so it is built on success too.
void ThrowIfFailed(int32_t inStatus, const char* inFormat, const std::string& inDetail = std::string()) {
  if (inStatus == 0) return;
  OX_LOG_ERROR(kLogArea_Utilities, "EXCEPTION (status) [error status is an error]: \"%s\"",
               inDetail.empty() ? inFormat : inDetail.c_str());
  throw VLException(inStatus);
}

// Builds the detail text for ThrowIfFailed. The format must hold one %d, followed by one %s only
// when a code is given: "Error (%d) resetting MRLoudnessNormalizer" with -50 becomes "Error (-50)
// resetting MRLoudnessNormalizer". Text beyond 159 characters is cut off.
std::string Formatted(const char* inFormat, int32_t inStatus, const std::string& inCode = std::string()) {
  char text[160];
  if (inCode.empty()) {
    std::snprintf(text, sizeof(text), inFormat, static_cast<int>(inStatus));
  } else {
    std::snprintf(text, sizeof(text), inFormat, static_cast<int>(inStatus), inCode.c_str());
  }
  return text;
}

// A dictionary the caller named by an 8-byte reference: null stays null; any other object of this
// process that is not a dictionary is refused ("Could not construct").
QBDictionaryRef DictionaryOrNull(const void* inData) {
  // The data holds a reference, not the dictionary itself, so the pointer value is copied out
  // first. No reference is taken, and the result stays the caller's.
  QBTypeRef reference = nullptr;
  std::memcpy(&reference, inData, sizeof(reference));
  if (reference == nullptr) return nullptr;
  // The object test has to come first, because asking the type ID of something that is not an
  // object would not be valid.
  if (!QBDebugIsObject(reference) || QBGetTypeID(reference) != QBDictionaryGetTypeID()) {
    throw TL::QB::MakeConstructError();
  }
  return static_cast<QBDictionaryRef>(reference);
}

// A missing key throws instead of yielding 0, so an absent budget cannot be mistaken for a budget
// of zero.
int32_t GetInt32ForKey(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = TL::QB::FindValue(inDictionary, inKey);
  if (value == nullptr) throw TL::QB::CouldNotFindItemError();
  return TL::QB::ConvertToInt32(value);
}

// A legacy budget write: the dictionary's value under the key, in milliwatts, set on the device
// and awaited; a refusal throws its status.
void WriteLegacyBudget(PhysicalDevice& inDevice, const void* inData, const char* inKey,
                       CorvailStatus (PhysicalDevice::*inSetBudget)(uint32_t), const char* inRefusal) {
  // The setter is a member pointer, so the peak and thermal paths share this code and differ only
  // in key, setter and refusal text.
  const QBDictionaryRef dictionary = DictionaryOrNull(inData);
  OX_ASSERT(kLogArea_Utilities, dictionary != nullptr, "Dictionary is null!");
  const int32_t budget = GetInt32ForKey(dictionary, inKey);
  const CorvailStatus status = (inDevice.*inSetBudget)(static_cast<uint32_t>(budget));
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "%s", inRefusal);
}

// Sends the new orientation, as a one-entry dictionary, to each reporter of the issue detector.
// WriteUIOrientation calls it only after the chain has accepted the value.
void SendOrientationReport(const AggregateIssueDetector& inDetector, uint32_t inOrientation) {
  const int32_t value = static_cast<int32_t>(inOrientation);
  // The wrapper owns the created number, so it is released on every way out, including a throw
  // while the dictionary is being built.
  const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value));
  if (!number) throw TL::QB::MakeConstructError();
  const TL::QB::DictionaryRef report =
      TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::KeyValuePair("stereo_input_orientation",
                                                                                     number.get())});
  // The function comes from a table loaded at run time and may be null. In that case the loop
  // below sends nothing and the orientation write still succeeds.
  const auto send = reinterpret_cast<VLReportingClientSendMessageProc>(
      LoadHollinReportingFunctions().mEntries[HollinReportingTable::kSendMessage]);
  // Iterates over a copy of the ID list, so changes to the detector's list during sending do not
  // disturb the loop.
  for (const uint64_t reporter : inDetector.mReporterIDs.Copy()) {
    if (send != nullptr) send(static_cast<int64_t>(reporter), report.get(), 1, 0);
  }
}

}  // namespace

// --- orientation ---------------------------------------------------------------------------------

void AggregateDevice_CommonBase::WriteOrientationOverride(const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                                          void* ioData) {
  // Other scopes are ignored without an error, even before the data size is checked.
  if (inAddress.mScope != kCorvailObjectPropertyScopeInput) return;
  // The two selectors share the override word at offset 0. 'oovr' is just those 4 bytes; 'oord' is
  // 16 bytes, with the time at offset 8, and is also an output: the effective time is written back
  // into the same buffer.
  const bool withTime = inAddress.mSelector == FourCC("oord");
  RequireDataSize(inAddress, inDataSize, withTime ? 16 : 4);
  for (const std::shared_ptr<VirtualStream>& stream : mInputStreams) {
    DSPChain& chain = *stream->GetDSPChain();
    // Chains without the lock property are skipped. If no input chain has it, the call ends
    // normally and the value is never range-checked.
    if (!chain.HasDSPProperty(kGraph, FourCC("lkor"), 0)) continue;
    const uint32_t value = ReadWord(ioData);
    OX_PRECONDITION(kLogArea_Utilities, value >= 1 && value <= 5);
    // Values 1 to 4 go to the lock property 'lkor' and 5 goes to 'ulor'. So 3 is written as
    // {'lkor', 3} and 5 as {'ulor', 5}; 0 or 6 fails the precondition above before anything is
    // set.
    const uint32_t property = value == 5 ? FourCC("ulor") : FourCC("lkor");
    OX_LOG_INFO(kLogArea_AggregateDevice, "Setting orientation override {%s, %d}", FourCCToString(property).c_str(),
                static_cast<int>(value));
    // The processor reads the override word; 'oord' carries its time after it.
    const int32_t status = chain.SetDSPProperty(kGraph, property, ioData, sizeof(uint32_t), 0);
    // A refusal ends the whole write. Chains earlier in the list keep the orientation they were
    // given.
    ThrowIfFailed(status, "", Formatted("Error (%d) setting DSP Property %s", status, FourCCToString(property)));
    if (!withTime) continue;
    // A chain that took the override must also be able to say when it takes effect, because the
    // 'oord' caller waits for that time in the buffer. The check comes after the set, so the
    // override is already in place when this throws.
    OX_THROW_IF(kLogArea_Utilities, !chain.HasDSPProperty(kGraph, FourCC("oret"), 0), std::runtime_error,
                "LockOrientation Property is present, but OrientationEffectiveTime is missing");
    uint64_t effectiveTime = 0;
    uint32_t size = sizeof(effectiveTime);
    // Read after the override was set, so that the time belongs to this change and not to an
    // earlier one.
    const int32_t timeStatus = chain.GetDSPProperty(kGraph, FourCC("oret"), &effectiveTime, size, 0, 0);
    ThrowIfFailed(timeStatus, "",
                  Formatted("Error (%d) obtaining DSP Property for orientation effective time", timeStatus));
    OX_LOG_NOTE(kLogArea_AggregateDevice, "orientation effective time: %llu",
                static_cast<unsigned long long>(effectiveTime));
    // Bytes 8 to 15 of the caller's 16-byte buffer receive the time. Bytes 0 to 3 still hold the
    // override word, which the next stream reads again. With several matching chains the last
    // one's time remains.
    std::memcpy(static_cast<uint8_t*>(ioData) + 8, &effectiveTime, sizeof(effectiveTime));
  }
}

// Sets the 'uior' parameter on each suitable input chain and reports each change. Chains that
// already hold the value are left alone, which avoids both a needless write and a repeated report.
void AggregateDevice_CommonBase::WriteUIOrientation(const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                                    const void* inData) {
  if (inAddress.mScope != kCorvailObjectPropertyScopeInput) return;
  RequireDataSize(inAddress, inDataSize, 4);
  const std::string code = FourCCToString(FourCC("uior"));
  for (const std::shared_ptr<VirtualStream>& stream : mInputStreams) {
    // Asks all chains of the aggregate, not just this stream's, so the answer does not depend on
    // the stream being visited.
    if (!IsDSPPropertySettable(kGraph, FourCC("lkor"), 0)) continue;
    DSPChain& chain = *stream->GetDSPChain();
    // A chain that has IO delegates is passed over and keeps its current orientation.
    if (!chain.GetIODelegates().empty()) continue;
    if (!chain.HasDSPParameter(kGraph, FourCC("uior"), 0)) continue;
    const uint32_t value = ReadWord(inData);
    // The accepted range is 0 to 4, unlike the override's 1 to 5.
    OX_PRECONDITION(kLogArea_Utilities, value < 5);
    float current = 0.0f;
    chain.GetDSPParameter(kGraph, FourCC("uior"), current, 0);
    // The parameter is stored as a float while the request is an integer, so the stored value is
    // truncated before comparing: 3.0 matches a request for 3.
    if (value == static_cast<uint32_t>(current)) {
      OX_LOG_INFO(kLogArea_AggregateDevice,
                  "Got UI orientation param {%s, %u}, skipping redundant orientation update {%s, %u}", code.c_str(),
                  value, code.c_str(), value);
      continue;
    }
    OX_LOG_INFO(kLogArea_AggregateDevice, "Setting UI orientation param {%s, %u}", code.c_str(), value);
    // The setter takes the scope before the value, while the getter above takes the value before
    // the scope. Both are numeric, so swapped arguments would still compile.
    const int32_t status = chain.SetDSPParameter(kGraph, FourCC("uior"), 0, static_cast<float>(value));
    ThrowIfFailed(status, "", Formatted("Error (%d) setting DSP Property %s", status, code));
    SendOrientationReport(GetIssueDetector(), value);
  }
}

// The qualifier is a string that names the setting and the data is its 4-byte value. Two names are
// handled; with any other, each stream only logs it and nothing is set.
void AggregateDevice_CommonBase::WriteDSPConfiguration(const CorvailPropertyAddress& inAddress,
                                                       uint32_t inQualifierDataSize, const void* inQualifierData,
                                                       uint32_t inDataSize, const void* inData) {
  if (inAddress.mScope != kCorvailObjectPropertyScopeOutput) return;
  RequireDataSize(inAddress, inDataSize, 4);
  const std::string qualifier = TL::QB::ConvertToStdString(
      ReadFrameworkReference(inQualifierDataSize, inQualifierData, QBStringGetTypeID()));
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    DSPChain& chain = *stream->GetDSPChain();
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Set DSPConfig Qualifier String: %s", qualifier.c_str());
    const uint32_t value = ReadWord(inData);
    if (qualifier == "haptics protection mode") {
      // The range check comes after this test, so a bad value is noticed only if some output chain
      // has the processor.
      if (!chain.HasDSPProperty(FourCC("happ"), 88000, 0)) continue;
      // Accepts the modes 0, 1 and 2.
      OX_PRECONDITION(kLogArea_Utilities, value < 3);
      OX_LOG_NOTE(kLogArea_AggregateDevice, "Setting Haptics Protection Mode: %u", value);
      const int32_t status = chain.SetDSPProperty(FourCC("happ"), 88000, &value, sizeof(value), 0);
      ThrowIfFailed(status, "", Formatted("Error (%d) setting DSP Property for Haptics Protection", status));
    } else if (qualifier == "loudness normalizer reset") {
      if (!chain.HasDSPProperty(FourCC("ldnm"), FourCC("rset"), 0)) continue;
      // The write acts as a command and has one valid argument, 2. Anything else throws before the
      // chain is touched.
      if (value != 2) {
        OX_LOG_ERROR(kLogArea_Utilities, "EXCEPTION (std::runtime_error): Invalid reset value for MRLN - Expected 2 and got: %u",
                     value);
        throw std::runtime_error("Invalid reset value for MRLN - Expected 2 and got: %u");
      }
      OX_LOG_NOTE(kLogArea_AggregateDevice, "Resetting MRLoudnessNormalizer: %u", value);
      const int32_t status = chain.SetDSPProperty(FourCC("ldnm"), FourCC("rset"), &value, sizeof(value), 0);
      ThrowIfFailed(status, "", Formatted("Error (%d) resetting MRLoudnessNormalizer", status));
    }
  }
}

// --- power budgets and thermal gain --------------------------------------------------------------

void AggregateDevice_CommonBase::WritePeakPowerBudget(const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                                      const void* inData) {
  if (inAddress.mScope != kCorvailObjectPropertyScopeOutput) return;
  // The data is one object reference, so its size is that of a pointer and not the size of the
  // dictionary.
  RequireDataSize(inAddress, inDataSize, sizeof(QBTypeRef));
  const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(kPeakPowerBudget);
  // With no device offering the property there is nothing to set, and the request ends without an
  // error.
  if (device == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Legacy: Setting PeakPowerBudget (Oskel property supported)");
  WriteLegacyBudget(*device, inData, "device peak power budget", &PhysicalDevice::SetPeakPowerBudgetSynchronously,
                    "The peak power budget was refused");
}

// Picks one of three routes. Without Yalvek support, the first device with the thermal property
// gets the value directly. With it, an actuator among the physical devices takes the budget, and
// only without one does the budget go to the speaker path, which alone uses the qualifier.
void AggregateDevice_CommonBase::WriteThermalBudget(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t inDataSize, const void* inData) {
  if (inAddress.mScope != kCorvailObjectPropertyScopeOutput) return;
  RequireDataSize(inAddress, inDataSize, sizeof(QBTypeRef));
  if (!YalvekInterface::IsYalvekSupported()) {
    const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(kThermalBudget);
    if (device == nullptr) return;
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Legacy: Setting ThermalBudget (Oskel property supported)");
    WriteLegacyBudget(*device, inData, "HapticTargetPower", &PhysicalDevice::SetThermalBudgetSynchronously,
                      "The thermal budget was refused");
    return;
  }
  // The shared pointer is copied out of the loop so that the device stays alive after the
  // temporary device list is gone.
  std::shared_ptr<PhysicalDevice> actuator;
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (IsActuatorDevice(*device)) {
      actuator = device;
      break;
    }
  }
  if (actuator != nullptr) return WriteActuatorBudget(*actuator, inData);
  WriteSpeakerBudget(inQualifierDataSize, inQualifierData, inDataSize, inData);
}

// Converts the client's dictionary into milliwatt values and sets them on the actuator. A Tavrin
// device with the power budget properties gets both a thermal and a peak value, any other Tavrin a
// thermal one, and a Lunvar a peak one. On other device classes nothing is set.
void AggregateDevice_CommonBase::WriteActuatorBudget(PhysicalDevice& inActuator, const void* inData) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek: Setting Actuator ThermalBudget");
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  // Both setters turn a refusal into an exception, so a failed first write keeps the second from
  // being sent.
  const auto setThermal = [&inActuator](uint32_t milliwatts) {
    const CorvailStatus status = inActuator.SetThermalBudgetSynchronously(milliwatts);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "The thermal budget was refused");
  };
  const auto setPeak = [&inActuator](uint32_t milliwatts) {
    const CorvailStatus status = inActuator.SetPeakPowerBudgetSynchronously(milliwatts);
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, status, "The peak power budget was refused");
  };
  if (IsDeviceClassTavrin() && HasPowerBudgetProperties(inActuator)) {
    const QBDictionaryRef dictionary = DictionaryOrNull(inData);
    // DictionaryOrNull lets null through, but this path counts and describes the dictionary right
    // away, so null has to be refused here.
    if (dictionary == nullptr) throw TL::QB::MakeConstructError();
    const uint32_t entries = static_cast<uint32_t>(QBDictionaryGetCount(dictionary));
    const TL::QB::StringRef description(QBCopyDescription(dictionary));
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek Haptics -- In Reference Dictionary: %s",
                QBStringToStdString(description.get()).c_str());
    // The order matters: the dictionary is validated before it is filed, and the continuous
    // budgets are updated before the two values are read. Reading sooner would give results from
    // before this request.
    budgets.ValidateBudgetDictionary(dictionary);
    budgets.FileBudgetDictionary(dictionary, entries, YalvekInterface::kClient_Haptics);
    budgets.UpdateContinuousHapticsBudgets();
    const uint32_t thermal = budgets.HapticsBudgetValue(budgets.Key100msText());
    const uint32_t peak = budgets.HapticsBudgetValue(budgets.KeyInstantaneousText());
    // Both values are checked before either is sent. With thermal 2000 and peak 0 the call throws
    // and the actuator keeps both of its old budgets.
    OX_THROW_IF(kLogArea_Utilities, thermal == 0 || peak == 0, std::runtime_error,
                "mCalculatedAPC2Powe4r not initialized; Sending a zero value to Ivrel!");
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek Continuous Haptics -- Out APC2 Values { %s : %u }, { %s : %u }",
                budgets.Key100msText().c_str(), thermal, budgets.KeyInstantaneousText().c_str(), peak);
    setThermal(thermal);
    setPeak(peak);
  } else if (IsDeviceClassTavrin()) {
    // Only one value is derived here, so there is no filing step. The same conversion serves both
    // device classes; what differs is which budget it becomes.
    setThermal(budgets.ConvertHapticsBudget(DictionaryOrNull(inData)));
  } else if (IsDeviceClassLunvar()) {
    setPeak(budgets.ConvertHapticsBudget(DictionaryOrNull(inData)));
  }
}

// Files a speaker client's dictionary with the budget interface, then hands the cached budget to
// the output chains. A request from another client files nothing.
void AggregateDevice_CommonBase::WriteSpeakerBudget(uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t inDataSize, const void* inData) {
  // Speaker is the default, so a missing qualifier or one shorter than 4 bytes counts as a speaker
  // request.
  uint32_t client = YalvekInterface::kClient_Speaker;
  if (inQualifierData != nullptr && inQualifierDataSize >= sizeof(uint32_t)) {
    client = YalvekInterface::ClientIndexFromQualifier(ReadWord(inQualifierData));
  }
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  if (client == YalvekInterface::kClient_Speaker) {
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek: Setting Speaker ThermalBudget");
    const QBDictionaryRef dictionary = DictionaryOrNull(inData);
    budgets.ValidateBudgetDictionary(dictionary);
    // Filing has to come before the trigger and the chain loop, since both are meant to work with
    // the new budget and the loop reads it back from the cache.
    budgets.FileBudgetDictionary(dictionary, inDataSize, YalvekInterface::kClient_Speaker);
    VudirOdadozPropertyListenerRelay& relay = budgets.GetPropertyListenerRelay();
    // The trigger is fired only if someone is listening for this address.
    if (relay.IsListening(kThermalBudgetTrigger)) relay.ExecuteTrigger(kThermalBudgetTrigger, 0);
  }
  // Matters only to 'spp3' chains, which are then skipped because their budget travels another
  // way. It is true for a client other than the speaker, and for the speaker while the route mode
  // is 'becn'.
  const bool asynchronous = client != YalvekInterface::kClient_Speaker || GetRouteRecord().mMode == FourCC("becn");
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    DSPChain& chain = *stream->GetDSPChain();
    uint32_t processor = 0;
    uint32_t property = 0;
    // 'spp3' is tested first, so a chain with both processors is handled as 'spp3' and its 'ylv1'
    // is not written.
    if (chain.HasDSPProperty(FourCC("spp3"), 64008, 0)) {
      if (asynchronous) {
        OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek sent asynchronously for %s", "Speaker");
        continue;
      }
      processor = FourCC("spp3");
      property = 64008;
    } else if (chain.HasDSPProperty(FourCC("ylv1"), 64100, 0)) {
      // A 'ylv1' chain accepts the speaker client only; for others the request fails here instead
      // of being skipped.
      if (client != YalvekInterface::kClient_Speaker) throw TL::QB::MakeConstructError();
      processor = FourCC("ylv1");
      property = 64100;
    } else {
      continue;
    }
    // The pair is held in a local, which keeps the dictionary referenced until the chain has
    // processed the write below.
    const std::pair<TL::QB::DictionaryRef, uint32_t> cached = budgets.GetCachedBudgetDictionary(0);
    if (!cached.first) {
      // A missing cache entry is tolerated for 'spp3' but is an error for 'ylv1', which also
      // refuses an empty dictionary below.
      if (processor == FourCC("spp3")) continue;
      throw TL::QB::MakeConstructError();
    }
    if (processor == FourCC("ylv1") && QBDictionaryGetCount(cached.first.get()) == 0) {
      OX_THROW(kLogArea_Utilities, std::runtime_error, "Yalvek: ThermalBudget is empty");
    }
    const QBDictionaryRef reference = cached.first.get();
    // The property data is the reference itself, so the address of a local variable is passed and
    // not the dictionary pointer.
    const int32_t status = chain.SetDSPProperty(processor, property, &reference, cached.second, 0);
    ThrowIfFailed(status, "", Formatted("Error (%d) setting DSP Property %s", status, FourCCToString(property)));
  }
}

// Prefers hardware: the first physical device with the gain property gets the request unchanged
// and the chains are not touched. Otherwise the gain is applied to the thermal volume command of
// each output chain that has one.
void AggregateDevice_CommonBase::WriteThermalScalarGain(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                                        uint32_t inDataSize, const void* inData) {
  if (inAddress.mScope != kCorvailObjectPropertyScopeOutput) return;
  RequireDataSize(inAddress, inDataSize, sizeof(float));
  if (const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(kThermalScalarGain)) {
    device->SetPropertyData(kThermalScalarGain, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  // Static, so the curve is built once, at the first request that gets this far, and then reused.
  static const VLVolumeCurve kCurve(0, -96.0, 0.0);
  float requested = 0.0f;
  std::memcpy(&requested, inData, sizeof(requested));
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    DSPChain& chain = *stream->GetDSPChain();
    // Two conditions must hold: the chain has the 'voli' property, and it has a thermal volume
    // command. Failing either just moves on to the next stream.
    if (!chain.HasDSPProperty(FourCC("voli"), 64001, 0)) continue;
    const std::shared_ptr<VolumeCommand>& command = chain.GetThermalVolumeCommand();
    if (command == nullptr) continue;
    const uint32_t unit = command->GetVolumeUnitType();
    OX_LOG_INFO(kLogArea_AggregateDevice, "Setting thermal gain %f on aggregate device %u.",
                static_cast<double>(requested), GetObjectID());
    // The request is a scalar. A command working in 'sclr' units gets it as it is, so 0.5 stays
    // 0.5; for any other unit it is first turned into decibels by the curve, which spans -96 to 0
    // dB.
    command->SetVolume(unit == FourCC("sclr") ? requested : kCurve.ConvertScalarToDB(requested));
  }
}

}  // namespace ox
