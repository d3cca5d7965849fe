/*
 * Spreads one Object interface over a fixed list of controls. The constructors all pass their
 * input through MembersOrNullControl, so the list is never empty and front() can serve as the
 * reference that the descriptive queries compare the other members with. Property data is read
 * from that first member alone, except 'vcen', which is gathered across the list. Writes and
 * listener calls walk the list in order, and the listener calls first need the members to agree
 * that the property exists.
 */
#include "volume/ControlSet.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "hal/MuteControl.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/NullControl.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;
constexpr CorvailPropertySelector kVolumeControlEnabled = corvail::FourCC("vcen");

// Only an empty list is replaced; a null element in a longer list stays, and the methods
// dereference members without a test, so callers must not pass one. Taking the list by value lets
// it be extended and returned without touching the caller's.
std::vector<std::shared_ptr<Object>> MembersOrNullControl(std::vector<std::shared_ptr<Object>> inMembers) {
  if (inMembers.empty()) inMembers.push_back(std::make_shared<NullControl>(false));
  return inMembers;
}

// Each shared_ptr is converted to its base type and shares ownership with the original. Control
// must be a complete type here, or the conversion does not compile.
template <class Control>
std::vector<std::shared_ptr<Object>> AsObjects(const std::vector<std::shared_ptr<Control>>& inControls) {
  return std::vector<std::shared_ptr<Object>>(inControls.begin(), inControls.end());
}

}  // namespace

// A null reference becomes an empty list, not a list holding null, so that MembersOrNullControl
// sees it as having no control.
ControlSet::ControlSet(std::shared_ptr<Object> inControl)
    : mMembers(MembersOrNullControl(inControl ? std::vector<std::shared_ptr<Object>>{std::move(inControl)}
                                              : std::vector<std::shared_ptr<Object>>{})) {}

ControlSet::ControlSet(const std::vector<std::shared_ptr<Object>>& inControls)
    : mMembers(MembersOrNullControl(inControls)) {}

ControlSet::ControlSet(const std::vector<std::shared_ptr<VolumeControl>>& inControls)
    : mMembers(MembersOrNullControl(AsObjects(inControls))) {}

ControlSet::ControlSet(const std::vector<std::shared_ptr<MuteControl>>& inControls)
    : mMembers(MembersOrNullControl(AsObjects(inControls))) {}

// The relays go before the members, so no relayed callback still holds the set while they do.
ControlSet::~ControlSet() { ForgetListenerRelays(); }

// Guards the calls to front(), which are undefined on an empty vector.
void ControlSet::CheckInvariant() const { OX_INVARIANT(kArea, !mMembers.empty()); }

bool ControlSet::HasProperty(const CorvailPropertyAddress& inAddress) const {
  CheckInvariant();
  const bool reference = mMembers.front()->HasProperty(inAddress);
  // Starts at 1 because member 0 is the reference; a set of one member has nothing to compare and
  // returns that member's answer.
  for (size_t index = 1; index < mMembers.size(); ++index) {
    const Object& member = *mMembers[index];
    if (member.HasProperty(inAddress) == reference) continue;
    OX_THROW(kArea, std::runtime_error,
             "Internal state failure. Differing responses to HasProperty(%s) in the contained control list (control "
             "= %s, result = %d)",
             PropertyAddressToString(inAddress).c_str(), member.GetDescription().c_str(), reference ? 1 : 0);
  }
  return reference;
}

bool ControlSet::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  CheckInvariant();
  const bool reference = mMembers.front()->IsPropertySettable(inAddress);
  for (size_t index = 1; index < mMembers.size(); ++index) {
    OX_THROW_IF(kArea, mMembers[index]->IsPropertySettable(inAddress) != reference, std::runtime_error,
                "Internal state failure. Differing responses to IsPropertySettable in the contained control list");
  }
  return reference;
}

uint32_t ControlSet::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData) const {
  CheckInvariant();
  const uint32_t reference = mMembers.front()->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  for (size_t index = 1; index < mMembers.size(); ++index) {
    OX_THROW_IF(kArea,
                mMembers[index]->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData) != reference,
                std::runtime_error,
                "Internal state failure. Differing responses to GetPropertyDataSize in the contained control list");
  }
  return reference;
}

void ControlSet::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckInvariant();
  if (inAddress.mSelector != kVolumeControlEnabled) {
    mMembers.front()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // The answer is 4 bytes: a smaller buffer would be written past its end.
  OX_THROW_STATUS_IF(kArea, ioDataSize < sizeof(uint32_t), kCorvailHardwareBadPropertySizeError,
                     "wrong data size for property %s.", PropertyAddressToString(inAddress).c_str());
  const CorvailPropertyAddress memberAddress{kVolumeControlEnabled, inAddress.mScope, inAddress.mElement};
  uint32_t answer = 0;
  // Each pass overwrites the answer, so 0, 0 gives 0, while 0, failed, 5 stops at the second
  // member and gives 1. The caller's qualifier is not passed on.
  for (const auto& member : mMembers) {
    const auto read = GetObjectPropertyUInt32(*member, memberAddress, 0, nullptr);
    answer = read.first == 0 ? read.second.Value() : 1;
    if (answer != 0) break;
  }
  StorePropertyData(answer, ioDataSize, outData);
}

void ControlSet::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  CheckInvariant();
  // Members written before one that throws keep the new data, since nothing is rolled back.
  for (const auto& member : mMembers) {
    member->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
}

// Two members that describe themselves as A and B give "[ addr: X; controls: { A, B } ]", where X
// stands for the address text.
std::string ControlSet::GetDescription() const {
  std::string text = "[ addr: " + ObjectAddressText(this) + "; controls: { ";
  for (size_t index = 0; index < mMembers.size(); ++index) {
    if (index != 0) text += ", ";
    text += mMembers[index]->GetDescription();
  }
  return text + " } ]";
}

// HasProperty runs first, so members that disagree raise its std::runtime_error before the
// unknown-property status can be chosen.
void ControlSet::RequireProperty(const CorvailPropertyAddress& inAddress) const {
  OX_THROW_STATUS_IF(kArea, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError, "Unsupported property.");
}

bool ControlSet::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                         CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  CheckInvariant();
  RequireProperty(inAddress);
  for (size_t index = 0; index < mMembers.size(); ++index) {
    if (mMembers[index]->RegisterRelayedListener(inAddress, inListener, inClientData)) continue;
    // A failure at member 2 makes the loop below undo members 1 and 0. The count wraps round when
    // that loop ends, so index must not be used after it.
    OX_LOG_ERROR(kLogArea_Control, "RegisterRelayedListener() failed. selector: '%s'; scope: %u; element: %u.",
                 FourCCToString(inAddress.mSelector).c_str(), inAddress.mScope, inAddress.mElement);
    while (index-- > 0) mMembers[index]->UnregisterRelayedListener(inAddress, inListener, inClientData);
    return false;
  }
  return true;
}

bool ControlSet::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                           CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  CheckInvariant();
  RequireProperty(inAddress);
  // One failure only clears this flag: stopping there would leave the listener registered on the
  // remaining members.
  bool allUnregistered = true;
  for (const auto& member : mMembers) {
    if (member->UnregisterRelayedListener(inAddress, inListener, inClientData)) continue;
    OX_LOG_ERROR(kLogArea_Control, "UnregisterRelayedListener() failed. selector: '%s'; scope: %u; element: %u.",
                 FourCCToString(inAddress.mSelector).c_str(), inAddress.mScope, inAddress.mElement);
    allUnregistered = false;
  }
  return allUnregistered;
}

}  // namespace ox
