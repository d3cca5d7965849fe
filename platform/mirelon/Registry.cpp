// The component registry and the C calls on instances.
#include <mutex>
#include <vector>

#include "fennick/QBString.h"
#include "mirelon/Unit.h"

// One registered kind of unit, handed to callers as the MirelonComponent handle. RegisterComponent
// fills it in once. The description and the name do not change afterwards, so
// MirelonComponentGetDescription and MirelonComponentCopyName read them without the registry's
// mutex.
struct MirelonOpaqueComponent {
  MirelonComponentDescription description;
  std::string name;
  mirelon::UnitFactory factory;
  // Cleared by UnregisterComponent and read under the registry's mutex. It hides the entry from
  // searches and from new instances, while units already made from it keep running.
  bool registered = true;
};

namespace mirelon {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<MirelonOpaqueComponent*> components;  // never freed: handles outlive unregistering
};

// Created on first use and never deleted, so static initialisers in other files can register
// components and code running at process exit can still reach the registry.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

// A zero type, subtype or manufacturer in wanted matches whatever the entry has. Flags are
// compared under wanted's mask alone: with mask 0x3 and flags 0x1, an entry with 0x5 matches (0x5
// & 0x3 is 0x1) and one with 0x2 does not. A zero mask ignores the flags.
bool Matches(const MirelonComponentDescription& wanted, const MirelonComponentDescription& have) {
  if (wanted.componentType != 0 && wanted.componentType != have.componentType) return false;
  if (wanted.componentSubType != 0 && wanted.componentSubType != have.componentSubType) return false;
  if (wanted.componentManufacturer != 0 && wanted.componentManufacturer != have.componentManufacturer) return false;
  return (have.componentFlags & wanted.componentFlagsMask) == (wanted.componentFlags & wanted.componentFlagsMask);
}

}  // namespace

MirelonComponentDescription EffectDescription(uint32_t subType) {
  return {kMirelonType_Effect, subType, kMirelonManufacturer_Quarnell, 0, 0};
}

// The entry is built before the lock is taken, so the mutex covers only the append. Entries keep
// registration order, which is the order MirelonComponentFindNext returns them in. Nothing checks
// for an equal description: a second registration becomes a second match behind the first.
MirelonComponent RegisterComponent(const MirelonComponentDescription& description, const std::string& name,
                                   UnitFactory factory) {
  auto* component = new MirelonOpaqueComponent{description, name, std::move(factory), true};
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.components.push_back(component);
  return component;
}

// Marks the entry instead of erasing it, so the handle stays valid and a search can still continue
// from it. A null component is ignored.
void UnregisterComponent(MirelonComponent component) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (component != nullptr) component->registered = false;
}

// The C handle is the Unit pointer itself, cast. MirelonComponentInstanceNew casts from Unit*, not
// from the derived class, and this cast relies on that.
MIRELON_RENDER_CODE Unit* UnitOf(MirelonUnit unit) { return reinterpret_cast<Unit*>(unit); }

}  // namespace mirelon

using mirelon::UnitOf;

extern "C" {

// Pass null to start, then the previous result to go on; null comes back when no further entry
// matches.
MirelonComponent MirelonComponentFindNext(MirelonComponent after, const MirelonComponentDescription* description) {
  if (description == nullptr) return nullptr;
  mirelon::Registry& registry = mirelon::TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.components.begin();
  if (after != nullptr) {
    while (it != registry.components.end() && *it != after) ++it;
    // A handle that is not in the list ends the search instead of starting it over.
    if (it == registry.components.end()) return nullptr;
    ++it;
  }
  for (; it != registry.components.end(); ++it) {
    if ((*it)->registered && mirelon::Matches(*description, (*it)->description)) return *it;
  }
  return nullptr;
}

int32_t MirelonComponentGetDescription(MirelonComponent component, MirelonComponentDescription* outDescription) {
  if (component == nullptr || outDescription == nullptr) return kMirelonErr_Param;
  *outDescription = component->description;
  return 0;
}

int32_t MirelonComponentCopyName(MirelonComponent component, QBStringRef* outName) {
  if (component == nullptr || outName == nullptr) return kMirelonErr_Param;
  // An unnamed component is an error, not an empty string. Otherwise a new string is created on
  // each call, for the caller to release.
  if (component->name.empty()) return kMirelonErr_InvalidPropertyValue;
  *outName = QBStringCreateWithCString(kQBAllocatorDefault, component->name.c_str(), kQBStringEncodingUTF8);
  return *outName != nullptr ? 0 : kMirelonErr_Param;
}

int32_t MirelonComponentInstanceNew(MirelonComponent component, MirelonUnit* outUnit) {
  if (component == nullptr || outUnit == nullptr) return kMirelonErr_Param;
  *outUnit = nullptr;
  // The factory is copied under the lock and run outside it. Building a unit may take long or call
  // the registry, and the mutex is not recursive, so a factory that searched for components would
  // deadlock if the lock were held.
  mirelon::UnitFactory factory;
  {
    mirelon::Registry& registry = mirelon::TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (component->registered) factory = component->factory;
  }
  // Empty when the component was unregistered: the copy above was skipped.
  if (!factory) return kMirelonErr_InstanceCreationFailed;
  std::unique_ptr<mirelon::Unit> unit;
  try {
    unit = factory();
  } catch (...) {  // nothing may cross the C boundary
  }
  // Covers a factory that returned null as well as one that threw. In both cases *outUnit is still
  // the null stored at the start.
  if (unit == nullptr) return kMirelonErr_InstanceCreationFailed;
  *outUnit = reinterpret_cast<MirelonUnit>(unit.release());
  return 0;
}

// Ends the ownership that MirelonComponentInstanceNew released into the handle. The handle must
// not be used again, and no render may still be running on it.
int32_t MirelonComponentInstanceDispose(MirelonUnit unit) {
  if (unit == nullptr) return kMirelonErr_Param;
  delete UnitOf(unit);
  return 0;
}

// Answers yes or no, not a status: a null unit and unknown selectors both give 0.
int32_t MirelonComponentInstanceCanDo(MirelonUnit unit, int16_t selector) {
  if (unit == nullptr) return 0;
  return selector == kMirelonSelect_ProcessMultiple && UnitOf(unit)->CanProcessMultiple() ? 1 : 0;
}

// These calls check the handle and pass the rest on. The meaning of scopes, elements and sizes,
// and the errors for them, come from Unit.
int32_t MirelonUnitInitialize(MirelonUnit unit) { return unit ? UnitOf(unit)->Initialize() : kMirelonErr_Param; }
int32_t MirelonUnitUninitialize(MirelonUnit unit) { return unit ? UnitOf(unit)->Uninitialize() : kMirelonErr_Param; }
int32_t MirelonUnitReset(MirelonUnit unit, MirelonScope scope, uint32_t element) {
  return unit ? UnitOf(unit)->Reset(scope, element) : kMirelonErr_Param;
}

int32_t MirelonUnitGetPropertyInfo(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                                   uint32_t* outDataSize, bool* outWritable) {
  return unit ? UnitOf(unit)->GetPropertyInfo(propertyID, scope, element, outDataSize, outWritable) : kMirelonErr_Param;
}

int32_t MirelonUnitGetProperty(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                               void* outData, uint32_t* ioDataSize) {
  return unit ? UnitOf(unit)->GetProperty(propertyID, scope, element, outData, ioDataSize) : kMirelonErr_Param;
}

int32_t MirelonUnitSetProperty(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                               const void* inData, uint32_t inDataSize) {
  return unit ? UnitOf(unit)->SetProperty(propertyID, scope, element, inData, inDataSize) : kMirelonErr_Param;
}

int32_t MirelonUnitGetParameter(MirelonUnit unit, uint32_t parameterID, MirelonScope scope, uint32_t element,
                                float* outValue) {
  return unit ? UnitOf(unit)->GetParameter(parameterID, scope, element, outValue) : kMirelonErr_Param;
}

// The last argument is unnamed and ignored: the value is stored at once, whatever is passed there.
int32_t MirelonUnitSetParameter(MirelonUnit unit, uint32_t parameterID, MirelonScope scope, uint32_t element,
                                float value, uint32_t) {
  return unit ? UnitOf(unit)->SetParameter(parameterID, scope, element, value) : kMirelonErr_Param;
}

MIRELON_RENDER_CODE int32_t MirelonUnitProcess(MirelonUnit unit, uint32_t* ioActionFlags,
                                               const CorvailTimeStamp* inTimeStamp, uint32_t inFrames,
                                               CorvailBufferList* ioData) {
  if (unit == nullptr || inTimeStamp == nullptr || ioData == nullptr) return kMirelonErr_Param;
  // A null flags pointer counts as 0. The flags are passed by value, so nothing is written back
  // through ioActionFlags.
  return UnitOf(unit)->Process(ioActionFlags ? *ioActionFlags : 0, *inTimeStamp, inFrames, *ioData);
}

MIRELON_RENDER_CODE int32_t MirelonUnitProcessMultiple(MirelonUnit unit, uint32_t* ioActionFlags,
                                                       const CorvailTimeStamp* inTimeStamp, uint32_t inFrames,
                                                       uint32_t inNumberInputs, const CorvailBufferList** inInputs,
                                                       uint32_t inNumberOutputs, CorvailBufferList** ioOutputs) {
  // The two list arrays are not checked here; Unit::ProcessMultiple reports them as
  // kMirelonErr_NoConnection when they are missing.
  if (unit == nullptr || inTimeStamp == nullptr) return kMirelonErr_Param;
  return UnitOf(unit)->ProcessMultiple(ioActionFlags ? *ioActionFlags : 0, *inTimeStamp, inFrames, inNumberInputs,
                                       inInputs, inNumberOutputs, ioOutputs);
}

}  // extern "C"
