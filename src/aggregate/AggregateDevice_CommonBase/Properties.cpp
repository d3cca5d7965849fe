// The aggregate's property questions: for each selector, whether the host aggregate, the route's
// physical devices or the aggregate itself answers existence, settability, size and value, the
// checks before a read, and the listener rules. Host request threads; no lock of the aggregate.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <limits>
#include <stdexcept>

#include "aggregate/AggregateDevice_CommonBase/Selectors.h"
#include "corvail/CorvailHardware.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/YalvekInterface.h"
#include "tellix/TX.h"
#include "utilities/PropertyChecks.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;
using namespace AggregateSelectors;

namespace {

// The 'tscl' existence and settability cases both pass this number to the 'voli' processor.
// PropertyReads.cpp holds its own constant with the same value for the read, so a change to one
// has to be made in the other, or a property could be announced that the read then does not find.
constexpr uint32_t kVolumeThermalProperty = 64001;
// Used to decide whether 'vexd' exists. The read in PropertyReads.cpp asks for the same parameter
// through a separate constant, so the two values must stay equal.
constexpr uint32_t kLoudnessDuckingParameter = 40;
// A single fixed address serves as the relay's key and as the address inside the callback info.
// Adding and removing a 'thbd' listener therefore build the same pair, whatever scope or element
// the client passed in.
const CorvailPropertyAddress kThermalBudgetTrigger{FourCC("thbd"), kCorvailObjectPropertyScopeOutput, 0};

// Global scope gives false. Callers use this to turn away addresses that do not choose between the
// input and the output list.
bool IsDirectionScope(uint32_t inScope) {
  return inScope == kCorvailObjectPropertyScopeInput || inScope == kCorvailObjectPropertyScopeOutput;
}

// Hardware selectors such as 'PPBw' are asked for at output scope and element 0. The client's own
// scope and element are dropped in this translation.
CorvailPropertyAddress OutputAddress(uint32_t inSelector) {
  return CorvailPropertyAddress{inSelector, kCorvailObjectPropertyScopeOutput, 0};
}

// The qualifier string of 'dspc' compared with its four names; none for anything else.
uint32_t DSPConfigurationSize(uint32_t inQualifierDataSize, const void* inQualifierData) {
  // No value comes back only for a null qualifier pointer. A qualifier of the wrong size, or one
  // that is not a string object, makes this call throw, so asking for a size can fail as well as
  // return 0.
  const Option<std::string> name = AggregateDevice_CommonBase::DSPConfigurationName(inQualifierDataSize, inQualifierData);
  if (!name.HasValue()) return 0;
  const std::string& text = name.Value();
  // These two values are written by ReadDSPConfiguration as one uint32_t, hence four bytes. The
  // spelling has to match the names compared there.
  if (text == "loudness normalizer reset" || text == "haptics protection mode") return 4;
  // These two hand the client an object reference, a string or a boolean, so the size is that of
  // one 64-bit pointer.
  if (text == "dsp chain name" || text == "dsp chain active") return 8;
  return 0;
}

}  // namespace

// --- the physical source ------------------------------------------------------------------------

bool AggregateDevice_CommonBase::AnyPhysicalDeviceHas(const CorvailPropertyAddress& inAddress) const {
  // The route has the property as soon as one device has it, and the loop stops there. An empty
  // route gives false.
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (device->HasProperty(inAddress)) return true;
  }
  return false;
}

// One device that accepts the write is enough, even when others on the route refuse it. The
// devices are asked directly, without a prior HasProperty.
bool AggregateDevice_CommonBase::AnyPhysicalDeviceCanSet(const CorvailPropertyAddress& inAddress) const {
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (device->IsPropertySettable(inAddress)) return true;
  }
  return false;
}

// Devices are tried in list order and the first match wins, so a size query and a read reach the
// same device while the route stays unchanged. The shared pointer keeps that device alive after
// the loop has ended. Callers have to handle null, which means no device has the property.
std::shared_ptr<PhysicalDevice> AggregateDevice_CommonBase::FirstPhysicalDeviceWith(
    const CorvailPropertyAddress& inAddress) const {
  for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
    if (device->HasProperty(inAddress)) return device;
  }
  return nullptr;
}

// --- the single device of a direction --------------------------------------------------------------

const std::vector<std::shared_ptr<PhysicalDevice>>& AggregateDevice_CommonBase::SingleDeviceList(
    uint32_t inScope) const {
  // Only input scope selects the input list; global scope lands on the output list too. Callers
  // that must refuse global scope therefore test IsDirectionScope before they come here.
  return inScope == kCorvailObjectPropertyScopeInput ? mInputPhysicalDevices : mOutputPhysicalDevices;
}

// Hands out a plain reference to a device owned by the member list, so the result must not be kept
// beyond the current request. It serves 'srdd' and 'srnd' alone, and expects HasProperty to have
// accepted the address already.
PhysicalDevice& AggregateDevice_CommonBase::SingleDevice(const CorvailPropertyAddress& inAddress) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsOneOf(inAddress.mSelector, {FourCC("srdd"), FourCC("srnd")}));
  const auto& devices = SingleDeviceList(inAddress.mScope);
  OX_ASSERT(kLogArea_AggregateDevice, devices.size() == 1,
            "HasProperty should have blocked this code path because the appropriate device list's size is not 1.");
  // HasProperty rules out an empty list; refuse rather than reach past it.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, devices.empty(), kCorvailHardwareUnknownPropertyError,
                     "No device answers property %s", PropertyAddressToString(inAddress).c_str());
  return *devices.front();
}

// These properties have a meaning only when a direction holds exactly one device. With two output
// devices an output-scope question gives false, even if both devices have the property.
bool AggregateDevice_CommonBase::HasPropertyOnSingleDevice(const CorvailPropertyAddress& inAddress) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsOneOf(inAddress.mSelector, {FourCC("srdd"), FourCC("srnd")}));
  // Without this test a global-scope address would be answered from the output list.
  if (!IsDirectionScope(inAddress.mScope)) return false;
  const auto& devices = SingleDeviceList(inAddress.mScope);
  // The size test has to stay on the left: calling front() on an empty vector is undefined
  // behaviour.
  return devices.size() == 1 && devices.front()->HasProperty(inAddress);
}

// Applies the same scope and one-device conditions as the existence check, then leaves the
// decision to that device.
bool AggregateDevice_CommonBase::IsPropertySettableOnSingleDevice(const CorvailPropertyAddress& inAddress) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, IsOneOf(inAddress.mSelector, {FourCC("srdd"), FourCC("srnd")}));
  if (!IsDirectionScope(inAddress.mScope)) return false;
  const auto& devices = SingleDeviceList(inAddress.mScope);
  return devices.size() == 1 && devices.front()->IsPropertySettable(inAddress);
}

void AggregateDevice_CommonBase::GetPropertyDataOnSingleDevice(const CorvailPropertyAddress& inAddress,
                                                               uint32_t inQualifierDataSize,
                                                               const void* inQualifierData, uint32_t& ioDataSize,
                                                               void* outData) const {
  // GetPropertyDataSize runs HasProperty first, so an unsupported address throws before
  // SingleDevice is reached. For 'srnd' the size may come from a stream's channel layout and not
  // from the device, because StreamChannelLayoutSize is consulted first.
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  SingleDevice(inAddress).GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void AggregateDevice_CommonBase::SetPropertyDataOnSingleDevice(const CorvailPropertyAddress& inAddress,
                                                               uint32_t inQualifierDataSize,
                                                               const void* inQualifierData, uint32_t inDataSize,
                                                               const void* inData) {
  // A write is measured against the size that a read would announce at this moment, and this
  // happens before the device sees the data. The size query also repeats the support and qualifier
  // checks.
  CheckPropertyDataSizeMinimum(inAddress, inDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  SingleDevice(inAddress).SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

// --- existence ------------------------------------------------------------------------------------

bool AggregateDevice_CommonBase::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // The selector's group decides who answers: the host for host selectors, the physical devices
  // for physical ones, and the switch below for the aggregate's own. GetPropertyDataSize,
  // GetPropertyData and both listener methods call this first, so a change here moves the limit
  // for all of them.
  CheckInvariant();
  const uint32_t selector = inAddress.mSelector;
  const uint32_t scope = inAddress.mScope;
  const bool isInput = scope == kCorvailObjectPropertyScopeInput;
  const bool isOutput = scope == kCorvailObjectPropertyScopeOutput;
  // The groups are tested in a fixed order, so a selector that belongs to two of them is answered
  // by the earlier one.
  if (IsHostSelector(selector)) return CorvailObjectHasProperty(mDeviceID, &inAddress);
  if (IsPhysicalSelector(selector)) return AnyPhysicalDeviceHas(inAddress);
  // A selector outside all three groups does not exist here, although IsPropertySettable passes
  // such a selector on to the host.
  if (!IsOwnSelector(selector)) return false;

  // The first group of cases exists at every scope and element, with no look at the route or the
  // DSP chains. The others depend on the direction, on a chain or on a device.
  switch (selector) {
    case FourCC("adid"):
    case FourCC("rmid"):
    case FourCC("agrp"):
    case FourCC("clac"):
    case FourCC("dspc"):
    case FourCC("gtid"):
    case FourCC("spac"):
      return true;
    case FourCC("atms"):
      return isOutput;
    case FourCC("bfsr"):
    case FourCC("dgpm"):
    case FourCC("dgpr"):
    case FourCC("ltnc"):
      return isInput || isOutput;
    case FourCC("btsr"):
      // The property exists wherever 'btpt' does. The call goes one level deep: 'btpt' has no case
      // in this switch, so it is settled by the host or physical branch above, or else gives
      // false.
      return HasProperty(CorvailPropertyAddress{FourCC("btpt"), scope, inAddress.mElement});
    case FourCC("hwlt"): {
      // 'hwlt' is the host's latency alone, so it exists exactly where the host has its latency
      // property at the same scope and element.
      const CorvailPropertyAddress latency{kCorvailDevicePropertyLatency, scope, inAddress.mElement};
      return CorvailObjectHasProperty(mDeviceID, &latency);
    }
    case FourCC("oord"):
    case FourCC("oovr"):
      // The lock orientation lives in the input chains, hence the input-only test here and in the
      // cases for size and settability.
      return isInput && HasDSPProperty(FourCC("dspg"), FourCC("lkor"), 0, false);
    case FourCC("uior"):
      // Needs two things: the 'lkor' property and the 'uior' parameter. ReadUIOrientation looks at
      // both as well, the first as a gate and the second for the value.
      return isInput && HasDSPProperty(FourCC("dspg"), FourCC("lkor"), 0, false) &&
             HasDSPParameter(FourCC("dspg"), FourCC("uior"), 0);
    case FourCC("ppbd"):
      // The aggregate's 'ppbd' corresponds to 'PPBw' on the hardware. The read uses the same
      // translated address, so both find the same device.
      return isOutput && AnyPhysicalDeviceHas(OutputAddress(FourCC("PPBw")));
    case FourCC("ppbr"):
      // The platform question comes first, so the physical devices are searched only where Yalvek
      // is not supported.
      return isOutput && (YalvekInterface::IsYalvekSupported() || AnyPhysicalDeviceHas(OutputAddress(FourCC("PPBr"))));
    case FourCC("thbd"):
      return isOutput && (YalvekInterface::IsYalvekSupported() || AnyPhysicalDeviceHas(OutputAddress(FourCC("ThBw"))));
    case FourCC("thbr"):
      return isOutput && (YalvekInterface::IsYalvekSupported() || AnyPhysicalDeviceHas(OutputAddress(FourCC("ThBr"))));
    case FourCC("tscl"):
      // Either source is enough. When both are present the read takes the physical device's gain
      // and leaves the chain aside.
      return isOutput && (HasDSPProperty(FourCC("voli"), kVolumeThermalProperty, 0, true) ||
                          AnyPhysicalDeviceHas(OutputAddress(FourCC("TTs#"))));
    case FourCC("sdsp"):
      // All three parameters are required because the read builds one dictionary from them and
      // fetches each without testing again that it exists.
      return TXGetBoolAnswer("DeviceSupportsNembraBargeIn") && HasDSPParameter(FourCC("dspg"), FourCC("ndsp"), 0) &&
             HasDSPParameter(FourCC("dspg"), FourCC("mics"), 0) && HasDSPParameter(FourCC("dspg"), FourCC("refs"), 0);
    case FourCC("srdd"):
    case FourCC("srnd"):
      return HasPropertyOnSingleDevice(inAddress);
    case FourCC("vexd"):
      return IsNembraDuckingForSpeakerEnabled() && HasDSPParameter(FourCC("ldnm"), kLoudnessDuckingParameter, 0);
    default:
      return false;
  }
}

// --- settability ----------------------------------------------------------------------------------

bool AggregateDevice_CommonBase::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  CheckInvariant();
  const uint32_t selector = inAddress.mSelector;
  const uint32_t scope = inAddress.mScope;
  const bool isInput = scope == kCorvailObjectPropertyScopeInput;
  const bool isOutput = scope == kCorvailObjectPropertyScopeOutput;
  // The host decides for its own selectors, for those outside all three groups, and for 'dsts' and
  // 'srcs' even when the physical group lists them. For these two, existence and settability can
  // thus have different sources.
  const bool hostAnswers = IsHostSelector(selector) || !(IsPhysicalSelector(selector) || IsOwnSelector(selector)) ||
                           IsOneOf(selector, {FourCC("dsts"), FourCC("srcs")});
  if (hostAnswers) {
    // Starting from false makes a failed query count as not settable, unless the host wrote
    // something else. The failure is logged but not thrown, unlike a failed size or value query.
    bool settable = false;
    const CorvailStatus status = CorvailObjectIsPropertySettable(mDeviceID, &inAddress, &settable);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_AggregateDevice, "CorvailObjectIsPropertySettable() for selector '%s' returned status '%s'.",
                   FourCCToString(selector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
    }
    return settable;
  }
  if (IsPhysicalSelector(selector)) return AnyPhysicalDeviceCanSet(inAddress);

  // From here on the answers do not consult HasProperty. A caller that needs to know that a
  // property both exists and can be written has to ask both questions.
  switch (selector) {
    case FourCC("adid"):
    case FourCC("rmid"):
    case FourCC("dspc"):
    case FourCC("vexd"):
      return true;
    case FourCC("dgpm"):
    case FourCC("dgpr"):
      return isInput || isOutput;
    case FourCC("uior"):
      return isInput;
    case FourCC("oord"):
    case FourCC("oovr"): {
      if (!isInput) return false;
      // The chain call needs somewhere to put a size, but only the writable flag matters here. A
      // non-zero status counts as not settable.
      uint32_t size = 0;
      bool writable = false;
      return GetDSPPropertyDataSize(FourCC("dspg"), FourCC("lkor"), size, writable, 0, false) == 0 && writable;
    }
    case FourCC("ppbd"):
      return isOutput && (YalvekInterface::IsYalvekSupported() || AnyPhysicalDeviceCanSet(OutputAddress(FourCC("PPBw"))));
    case FourCC("thbd"):
      return isOutput && (YalvekInterface::IsYalvekSupported() || AnyPhysicalDeviceCanSet(OutputAddress(FourCC("ThBw"))));
    case FourCC("tscl"): {
      if (!isOutput) return false;
      uint32_t size = 0;
      bool writable = false;
      // The output chains are asked first, and the physical devices are searched only when no
      // chain accepts the write. Either one makes 'tscl' settable.
      const bool chainCanSet =
          GetDSPPropertyDataSize(FourCC("voli"), kVolumeThermalProperty, size, writable, 0, true) == 0 && writable;
      return chainCanSet || AnyPhysicalDeviceCanSet(OutputAddress(FourCC("TTs#")));
    }
    case FourCC("srdd"):
    case FourCC("srnd"):
      return IsPropertySettableOnSingleDevice(inAddress);
    default:
      return false;
  }
}

// --- size -----------------------------------------------------------------------------------------

uint32_t AggregateDevice_CommonBase::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                         uint32_t inQualifierDataSize,
                                                         const void* inQualifierData) const {
  // Support and qualifier are checked before any source is picked, so the branches below can rely
  // on a known property. ReadOwnProperty calls this method to learn the minimum buffer size, which
  // makes the sizes given here binding for the reads.
  CheckInvariant();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  const uint32_t selector = inAddress.mSelector;

  if (IsPhysicalSelector(selector)) {
    // Answered without asking a device. The matching read returns no bytes, since
    // ReadFromPhysicalDevices treats the property as write-only.
    if (selector == FourCC("dvpn")) return sizeof(uint32_t);
    // These four selectors leave the physical branch without an answer. Unless they are also in
    // the aggregate's own group, their size comes from the host call further down.
    if (!IsOneOf(selector, {FourCC("dsts"), FourCC("srcs"), FourCC("ddst"), FourCC("dsrc")})) {
      const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(inAddress);
      // The search is made anew after HasProperty, so it can come back empty if the route has
      // changed. The size is then 0 and no null pointer is followed.
      return device == nullptr ? 0 : device->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    }
  }
  // 'gtid' belongs to the aggregate, and ReadOwnProperty takes its value from the issue detector,
  // but its size is asked of the host.
  if (IsOwnSelector(selector) && selector != FourCC("gtid")) {
    return OwnPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  uint32_t size = 0;
  const CorvailStatus status =
      CorvailObjectGetPropertyDataSize(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, &size);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "VudirOdadozGetPropertyDataSize() for selector '%s' returned status '%s'.",
                 FourCCToString(selector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
    // Throwing the host's own status lets the caller tell a failed query from a property whose
    // size really is 0.
    OX_THROW_STATUS(kLogArea_AggregateDevice, status, "Unable to determine the property's data size.");
  }
  return size;
}

uint32_t AggregateDevice_CommonBase::OwnPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                         uint32_t inQualifierDataSize,
                                                         const void* inQualifierData) const {
  // Reached only after HasProperty has accepted the address. The sizes have to agree with what
  // ReadOwnProperty and its helpers write.
  switch (inAddress.mSelector) {
    case FourCC("adid"):
    case FourCC("rmid"):
    case FourCC("btsr"):
    case FourCC("ppbd"):
    case FourCC("ppbr"):
    case FourCC("sdsp"):
    case FourCC("thbd"):
    case FourCC("thbr"):
      // For 'sdsp', 'ppbr' and 'thbd' this is one dictionary reference, and for 'btsr' a sample
      // rate held as a double. The reference case relies on 64-bit pointers.
      return 8;
    case FourCC("agrp"): {
      const size_t count = PhysicalDeviceCount();
      // Each device contributes one four-byte object ID, so three devices need 12 bytes. The limit
      // is 1073741823 devices; one more would make the product 4294967296, which becomes 0 in 32
      // bits.
      OX_THROW_IF(kLogArea_AggregateDevice, count > std::numeric_limits<uint32_t>::max() / 4, std::overflow_error,
                  "Too many physical devices");
      return static_cast<uint32_t>(4 * count);
    }
    case FourCC("dgpm"):
      return DSPGraphParameterSize(inAddress, inQualifierDataSize, inQualifierData);
    case FourCC("dgpr"):
      return DSPGraphPropertySize(inAddress, inQualifierDataSize, inQualifierData);
    case FourCC("dspc"):
      return DSPConfigurationSize(inQualifierDataSize, inQualifierData);
    case FourCC("oord"):
      // The layout is the orientation at offset 0 and an eight-byte time at offset 8, which ends
      // at 16. ReadLockOrientation writes to these same offsets.
      return inAddress.mScope == kCorvailObjectPropertyScopeInput ? 16 : 0;
    case FourCC("oovr"): {
      if (inAddress.mScope != kCorvailObjectPropertyScopeInput) return 0;
      uint32_t size = 0;
      bool writable = false;
      // The chain's own size is used when it can be had. Otherwise four bytes are announced, the
      // size of the uint32_t that the read copies out.
      return GetDSPPropertyDataSize(FourCC("dspg"), FourCC("lkor"), size, writable, 0, false) == 0 ? size : 4;
    }
    case FourCC("srdd"):
      return SingleDevice(inAddress).GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    case FourCC("srnd"): {
      // A stream's layout takes precedence over the device's. ReadPreferredChannelLayout looks in
      // the same order, and the two must agree or the announced size would belong to a different
      // layout.
      if (const Option<uint32_t> size = StreamChannelLayoutSize(inAddress.mScope); size.HasValue()) {
        return size.Value();
      }
      return SingleDevice(inAddress).GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
    }
    // An own selector without a case of its own reports four bytes, so a new property with a wider
    // value has to be given a case above.
    default:  // 'atms', 'bfsr', 'clac', 'hwlt', 'ltnc', 'spac', 'tscl', 'uior', 'vexd'
      return 4;
  }
}

// Guards the places that read the qualifier as a uint32_t. It has to run before the pointer is
// dereferenced, both in the size helpers and in the 'dgpm' and 'dgpr' reads.
void AggregateDevice_CommonBase::CheckDSPGraphAddress(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData) const {
  // The qualifier carries the parameter or property ID, so exactly four bytes are accepted. A size
  // of 8 is refused just like a size of 0 or a null pointer.
  if (inQualifierDataSize != 4 || inQualifierData == nullptr) {
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "HAL PRECONDITION FAILURE: Property %s requires that qualifier size is %u and that qualifier data is "
                 "%sNULL (inQualifierDataSize: %u; inQualifierData: %p).",
                 PropertyAddressToString(inAddress).c_str(), 4u, "non-", inQualifierDataSize, inQualifierData);
    throw VLException(kCorvailHardwareBadPropertySizeError);
  }
  OX_PRECONDITION(kLogArea_AggregateDevice, IsDirectionScope(inAddress.mScope));
}

// Each parameter is a float, so the answer is a constant. The lookup is there to make an unknown
// ID throw and not report four bytes for something that does not exist.
uint32_t AggregateDevice_CommonBase::DSPGraphParameterSize(const CorvailPropertyAddress& inAddress,
                                                           uint32_t inQualifierDataSize,
                                                           const void* inQualifierData) const {
  CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
  const uint32_t parameter = *static_cast<const uint32_t*>(inQualifierData);
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, !HasDSPParameter(FourCC("dspg"), parameter, 0),
                     kCorvailHardwareIllegalOperationError,
                     "GetPropertyDataSizeForDSPGraphParameter() failed for parameterID = %u", parameter);
  return sizeof(float);
}

// Property sizes differ from one ID to the next, so the chain has to be asked. Unlike the
// parameter lookup, this one depends on the scope, which chooses between input and output chains.
uint32_t AggregateDevice_CommonBase::DSPGraphPropertySize(const CorvailPropertyAddress& inAddress,
                                                          uint32_t inQualifierDataSize,
                                                          const void* inQualifierData) const {
  CheckDSPGraphAddress(inAddress, inQualifierDataSize, inQualifierData);
  const uint32_t property = *static_cast<const uint32_t*>(inQualifierData);
  uint32_t size = 0;
  bool writable = false;
  const CorvailStatus status = GetDSPPropertyDataSize(FourCC("dspg"), property, size, writable, 0,
                                                      inAddress.mScope != kCorvailObjectPropertyScopeInput);
  // Any chain failure reaches the caller as the same illegal-operation error. The chain's own
  // status is not carried along.
  OX_THROW_STATUS_IF(kLogArea_AggregateDevice, status != 0, kCorvailHardwareIllegalOperationError,
                     "GetPropertyDataSizeForDSPGraphProperty() failed for propertyID = %u", property);
  return size;
}

// Takes the first stream of the direction that has a layout and ignores later ones. No value means
// no stream has one, and the caller then falls back to the single physical device.
Option<uint32_t> AggregateDevice_CommonBase::StreamChannelLayoutSize(uint32_t inScope) const {
  for (const std::shared_ptr<VirtualStream>& stream : inScope == kCorvailObjectPropertyScopeInput ? mInputStreams
                                                                                                   : mOutputStreams) {
    const CorvailChannelLayout* layout = stream->GetChannelLayout();
    if (layout == nullptr) continue;
    // A 12-byte header plus 20 bytes for each channel description: two descriptions give 52.
    // Computing in 64 bits keeps the product from wrapping, so the test below sees the true size.
    // The largest count that passes is 214748364, which gives 4294967292.
    const uint64_t size = 12 + 20 * static_cast<uint64_t>(layout->mNumberChannelDescriptions);
    OX_THROW_IF(kLogArea_AggregateDevice, size > std::numeric_limits<uint32_t>::max(), std::overflow_error,
                "Channel layout size overflows");
    return Option<uint32_t>(static_cast<uint32_t>(size));
  }
  return {};
}

size_t AggregateDevice_CommonBase::PhysicalDeviceCount() const { return LockPhysicalDevices().size(); }

// --- value ----------------------------------------------------------------------------------------

void AggregateDevice_CommonBase::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                 const void* inQualifierData, uint32_t& ioDataSize,
                                                 void* outData) const {
  // The checks run before any source is touched, so the read helpers can count on a supported
  // address, a checked qualifier and a checked output pointer. One helper is then chosen by
  // selector, and each reports failure by throwing.
  CheckInvariant();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  const uint32_t selector = inAddress.mSelector;

  // The buffer frame size selectors are picked out before the group tests because their values
  // need scaling for a bitstream stream. Left to the general branches, they would return the
  // host's unscaled frames.
  if (IsOneOf(selector, {FourCC("fsiz"), FourCC("qfsz")})) {
    ReadBufferFrameSize(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  } else if (selector == FourCC("fsz#")) {
    ReadBufferFrameSizeRange(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  } else if (IsPhysicalSelector(selector) && selector != FourCC("ctsr")) {
    ReadFromPhysicalDevices(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  } else if (IsOwnSelector(selector)) {
    ReadOwnProperty(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  } else {
    ReadFromHost(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }

  // Serves the log alone. The size test keeps the cast from reading a double out of a buffer that
  // holds fewer than eight bytes.
  if (selector == kCorvailDevicePropertyNominalSampleRate && ioDataSize >= sizeof(double)) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice,
                   "Get sample rate value of %f from AggregateDevice_Common2 (selector: "
                   "kCorvailDevicePropertyNominalSampleRate; scope: '%s' (%u); element: %u).",
                   *static_cast<const double*>(outData), FourCCToString(inAddress.mScope).c_str(), inAddress.mScope,
                   inAddress.mElement);
  }
}

void AggregateDevice_CommonBase::ReadFromHost(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // The size is passed by address, so the host can replace the buffer's capacity with the number
  // of bytes it wrote, and the caller sees that through the reference.
  const CorvailStatus status =
      CorvailObjectGetPropertyData(mDeviceID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize, outData);
  if (status == 0) return;
  OX_LOG_ERROR(kLogArea_AggregateDevice, "VudirOdadozGetPropertyData() for selector '%s' returned status '%s'.",
               FourCCToString(inAddress.mSelector).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
  OX_THROW_STATUS(kLogArea_AggregateDevice, status, "Unable to obtain property data.");
}

void AggregateDevice_CommonBase::ReadFromPhysicalDevices(const CorvailPropertyAddress& inAddress,
                                                         uint32_t inQualifierDataSize, const void* inQualifierData,
                                                         uint32_t& ioDataSize, void* outData) const {
  const uint32_t selector = inAddress.mSelector;
  // A read is not treated as an error: the client gets a size of 0, its buffer is left alone, and
  // only a warning is logged.
  if (selector == FourCC("dvpn")) {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "kCorvailDevicePropertyVoiceProcessingIsEnabled is a write-only property");
    ioDataSize = 0;
    return;
  }
  if (selector == FourCC("dac3")) {
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(uint32_t));
    // Begins at 1 and is combined with AND, so the result is 1 only if every device that has the
    // property reports its lowest bit set. Values of 1 and 0 give 0. Devices without the property
    // are skipped and do not pull the result down.
    uint32_t combined = 1;
    for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
      if (!device->HasProperty(inAddress)) continue;
      uint32_t value = 0;
      uint32_t size = sizeof(value);
      device->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, size, &value);
      combined &= value;
    }
    *static_cast<uint32_t*>(outData) = combined;
    return;
  }
  // The first matching device answers for the whole route. If none is found, both the buffer and
  // the size stay as the caller passed them.
  if (const std::shared_ptr<PhysicalDevice> device = FirstPhysicalDeviceWith(inAddress)) {
    device->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
}

// --- listeners ------------------------------------------------------------------------------------

bool AggregateDevice_CommonBase::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                         CorvailObjectPropertyListenerProc inListener,
                                                         void* inClientData) {
  // An unsupported address throws, whereas a refused registration returns false. Depending on the
  // selector, the listener goes to the physical devices, to the power budget relay or to the host.
  CheckInvariant();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  const uint32_t selector = inAddress.mSelector;
  if (IsPhysicalListenerSelector(selector)) {
    bool result = true;
    for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
      if (device->HasProperty(inAddress)) {
        // The call stands left of && on purpose. With the operands swapped, one failed device
        // would short-circuit the rest, and they would never get the listener.
        result = device->RegisterRelayedListener(inAddress, inListener, inClientData) && result;
      }
    }
    return result;
  }
  if (selector == FourCC("thbd")) {
    // Budget changes come from the power budget interface, whatever address the client named.
    YalvekInterface::GetInstance().GetPropertyListenerRelay().RegisterClientCallback(
        kThermalBudgetTrigger, ClientCallbackInfo{kThermalBudgetTrigger, inListener, inClientData});
    return true;
  }
  const CorvailStatus status = CorvailObjectAddPropertyListener(mDeviceID, &inAddress, inListener, inClientData);
  if (status == 0) return true;
  // The UID is looked up only after a failure, to make the log line useful. The text stays empty
  // if no UID can be had.
  std::string uid;
  if (const QBStringRef text = CopyDeviceUID()) {
    uid = TL::QB::ConvertToStdString(text);
    // The reference obtained from CopyDeviceUID is given back here, once the text has been
    // converted into a std::string.
    QBRelease(text);
  }
  OX_LOG_ERROR(kLogArea_AggregateDevice,
               "FAIL with status %d (\"%s\"): mDeviceID %d (uid \"%s\"); selector \"%s\"; scope %u; element %u",
               static_cast<int>(status), FourCCToString(static_cast<uint32_t>(status)).c_str(),
               static_cast<int>(mDeviceID), uid.c_str(), FourCCToString(selector).c_str(), inAddress.mScope,
               inAddress.mElement);
  return false;
}

bool AggregateDevice_CommonBase::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                           CorvailObjectPropertyListenerProc inListener,
                                                           void* inClientData) {
  CheckInvariant();
  // A property that does not exist counts as success and nothing is removed, where registration
  // would throw. A client can thus drop its listener after a route change without handling an
  // exception.
  if (!HasProperty(inAddress)) return true;
  const uint32_t selector = inAddress.mSelector;
  if (IsPhysicalListenerSelector(selector)) {
    bool result = true;
    for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
      if (device->HasProperty(inAddress)) {
        // As in registration, the device call comes before && so that one failure does not stop
        // the others from being asked.
        result = device->UnregisterRelayedListener(inAddress, inListener, inClientData) && result;
      }
    }
    return result;
  }
  if (selector == FourCC("thbd")) {
    VudirOdadozPropertyListenerRelay& relay = YalvekInterface::GetInstance().GetPropertyListenerRelay();
    // The relay is asked to remove the callback only if it is listening on the trigger. The
    // callback info has to be built from the same address, procedure and client data as in
    // registration.
    if (relay.IsListening(kThermalBudgetTrigger)) {
      relay.UnregisterClientCallback(kThermalBudgetTrigger,
                                     ClientCallbackInfo{kThermalBudgetTrigger, inListener, inClientData});
    }
    return true;
  }
  const CorvailStatus status = CorvailObjectRemovePropertyListener(mDeviceID, &inAddress, inListener, inClientData);
  // A host failure is noted at info level and the method still returns true. Only the physical
  // devices can make it return false.
  if (status != 0) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "CorvailObjectRemovePropertyListener(%s) returned status %s.",
                PropertyAddressToString(inAddress).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
  }
  return true;
}

bool AggregateDevice_CommonBase::IsRunningSomewhere() const {
  // Without an IO procedure ID the base class is not asked at all, and the answer is false.
  if (mHALIOProcID == nullptr) return false;
  return AggregateDevice::IsRunningSomewhere();
}

}  // namespace ox
