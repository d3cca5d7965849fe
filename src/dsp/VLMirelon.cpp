/*
 * Holds a unit and its registry record so that wrappers can be copied without opening the unit
 * again. Opening a wrapper creates the unit in a counted state; copies share that state, and the
 * last one released deletes it, which disposes the unit if the state owns it. The component record
 * is copied by value instead, each copy holding its own references to the name strings.
 */
#include "dsp/VLMirelon.h"

#include <string>

#include "fennick/QBString.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

QBStringRef Retained(QBStringRef s) {
  if (s != nullptr) QBRetain(s);
  return s;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

VLMirelonComponent::VLMirelonComponent(MirelonComponent component) : mComponent(component) {
  if (component != nullptr) MirelonComponentGetDescription(component, &mDescription);
}

VLMirelonComponent::VLMirelonComponent(const VLMirelonComponent& other)
    : mComponent(other.mComponent),
      mDescription(other.mDescription),
      mManufacturerName(Retained(other.mManufacturerName)),
      mUnitName(Retained(other.mUnitName)),
      mFullName(Retained(other.mFullName)) {}

VLMirelonComponent& VLMirelonComponent::operator=(const VLMirelonComponent& other) {
  if (this == &other) return *this;
  // Needs the self-assignment test above, or the names would be released before they are copied.
  ReleaseNames();
  mComponent = other.mComponent;
  mDescription = other.mDescription;
  mManufacturerName = Retained(other.mManufacturerName);
  mUnitName = Retained(other.mUnitName);
  mFullName = Retained(other.mFullName);
  return *this;
}

VLMirelonComponent::~VLMirelonComponent() { ReleaseNames(); }

void VLMirelonComponent::ReleaseNames() {
  for (QBStringRef* name : {&mManufacturerName, &mUnitName, &mFullName}) {
    if (*name != nullptr) QBRelease(*name);
    *name = nullptr;
  }
}

void VLMirelonComponent::FetchNames() {
  // A stored full name ends the call, so the registry is asked again only after a failed try.
  if (mFullName != nullptr || mComponent == nullptr) return;
  QBStringRef full = nullptr;
  if (MirelonComponentCopyName(mComponent, &full) != 0 || full == nullptr) return;
  ReleaseNames();
  mFullName = full;
  char buffer[512];
  // If the name can't be written into 512 bytes with its terminator, just the full name stays set.
  if (!QBStringGetCString(full, buffer, sizeof buffer, kQBStringEncodingUTF8)) return;
  const std::string text(buffer);
  const auto colon = text.find(':');
  // Splits at the first colon: "Maker: A:B" gives "Maker" and "A:B". With no colon, substr takes
  // the whole text as the manufacturer and the unit name stays null.
  mManufacturerName = QBStringCreateWithCString(kQBAllocatorDefault, text.substr(0, colon).c_str(),
                                                kQBStringEncodingUTF8);
  if (colon != std::string::npos) {
    mUnitName = QBStringCreateWithCString(kQBAllocatorDefault, Trimmed(text.substr(colon + 1)).c_str(),
                                          kQBStringEncodingUTF8);
  }
}

VLMirelon::UnitState::UnitState(MirelonComponent component) {
  const int32_t status = MirelonComponentInstanceNew(component, &mUnit);
  if (status != 0) {
    LogToDefaultLog(kLogLevel_Error, " EXCEPTION (status %d) [error status is an error]: \"\"", status);
    // Thrown from the constructor, so the destructor doesn't run; the new expression frees the
    // memory.
    throw VLException(status);
  }
}

VLMirelon::UnitState::~UnitState() {
  // With a nonzero node number the state doesn't own the unit, so disposing it here would take it
  // from its owner.
  if (mUnit != nullptr && mNodeNumber == 0) MirelonComponentInstanceDispose(mUnit);
  mUnit = nullptr;
  mNodeNumber = 0;
}

VLMirelon::VLMirelon(MirelonComponent component) : mComponent(component), mState(new UnitState(component)) {}

VLMirelon::VLMirelon(const VLMirelon& other) : mComponent(other.mComponent), mState(other.mState) { Retain(mState); }

VLMirelon& VLMirelon::operator=(const VLMirelon& other) {
  if (other.mState != mState) {
    Retain(other.mState);
    Release(mState);
    mState = other.mState;
  }
  mComponent = other.mComponent;
  return *this;
}

VLMirelon::~VLMirelon() { Release(mState); }

void VLMirelon::Retain(UnitState* state) {
  // Relaxed is enough, since the caller already holds a reference through a live wrapper.
  if (state != nullptr) state->mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void VLMirelon::Release(UnitState* state) {
  // fetch_sub returns the old count, so 1 marks the last holder. The acquire-release order makes
  // other threads' earlier writes visible before the delete.
  if (state != nullptr && state->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    UnitState::releaseObject(state);
  }
}

int32_t VLMirelon::SetMaxFramesPerSlice(uint32_t frames) {
  // Copies share the unit, so the new limit holds for all of them.
  return MirelonUnitSetProperty(GetUnit(), kMirelonProperty_MaximumFramesPerSlice, kMirelonScope_Global, 0, &frames,
                                sizeof frames);
}

}  // namespace ox
