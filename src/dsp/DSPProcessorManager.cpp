/*
 * Looks up the installed effect components for a fixed list of subtypes, then creates, finds and
 * destroys processor instances by numeric ID. The component table is filled in the constructor and
 * read without a lock. Creation wraps a new unit, sets its properties, loads the format caches and
 * enters the instance in the shared table last. The calls that take an ID go through one lookup
 * that copies the shared pointer under the mutex and makes the unit call after letting go of it.
 * Unknown types, indexes and IDs passed to the lookups are reported by exceptions, while unit
 * failures mostly come back as status codes.
 */
#include "dsp/DSPProcessorManager.h"

#include <stdexcept>

#include "dsp/DSPProcessorManagedInstance.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// A type missing here is never searched for, so it cannot be created even if its component is
// installed. The order has no effect on indexes, since mComponents sorts by type.
constexpr DSPProcessorType kSupportedTypes[] = {
    corvail::FourCC("clsl"), corvail::FourCC("ldnm"), corvail::FourCC("nbeq"), corvail::FourCC("spp2"),
    corvail::FourCC("spp3"), corvail::FourCC("voli"), corvail::FourCC("sfcl"), corvail::FourCC("bem2"),
    corvail::FourCC("mdp2"), corvail::FourCC("agc2"), corvail::FourCC("vrq2"), corvail::FourCC("firf"),
    corvail::FourCC("ocns"), corvail::FourCC("rosh"), corvail::FourCC("mstk"), corvail::FourCC("mbeq"),
    corvail::FourCC("mozs"), corvail::FourCC("cfrk"), corvail::FourCC("plug"), corvail::FourCC("dccb"),
    corvail::FourCC("cdly"), corvail::FourCC("fxgn"), corvail::FourCC("vben"), corvail::FourCC("dspg"),
    corvail::FourCC("tmst"), corvail::FourCC("buzk"), corvail::FourCC("axtc"), corvail::FourCC("sens"),
    corvail::FourCC("happ"), corvail::FourCC("ylv1"), corvail::FourCC("splm"), corvail::FourCC("hear"),
};

MirelonComponentDescription SearchDescription(DSPProcessorType type) {
  return {kMirelonType_Effect, type, kMirelonManufacturer_Quarnell, 0, 0};
}

}  // namespace

DSPProcessorManager& DSPProcessorManager::Instance() {
  // Held by a pointer that is never deleted, so no destructor runs at process exit and late
  // callers still find a live manager.
  static DSPProcessorManager* const sManager = new DSPProcessorManager();
  return *sManager;
}

DSPProcessorManager::DSPProcessorManager() {
  for (DSPProcessorType type : kSupportedTypes) {
    const MirelonComponentDescription description = SearchDescription(type);
    MirelonComponent found = MirelonComponentFindNext(nullptr, &description);
    if (found == nullptr) {
      OX_LOG_WARNING(kLogArea_DSP, "Failed to find an MirelonComponent of sub-type %s.", FourCCToString(type).c_str());
      continue;
    }
    OX_LOG_MINUTIAE(kLogArea_DSP, "Found an MirelonComponent of sub-type %s.", FourCCToString(type).c_str());
    mComponents[type] = found;
    // Searching on from the first match must find nothing. One type maps to one component, and a
    // second match abandons the whole construction.
    OX_THROW_IF(kLogArea_Utilities, MirelonComponentFindNext(found, &description) != nullptr, std::logic_error,
                "Two different MirelonComponents were registered with the same Subtype IDs.");
  }
}

DSPProcessorManager::~DSPProcessorManager() = default;

// Indexes follow the map's ascending type order and cover only the types found: with 30 found, 0
// to 29 are valid and 30 throws. Each call walks the map from the start.
std::map<DSPProcessorType, MirelonComponent>::const_iterator DSPProcessorManager::TypeAt(uint64_t index) const {
  OX_THROW_IF(kLogArea_Utilities, index >= mComponents.size(), std::out_of_range,
              "Bad index into DSPProcessorType map.");
  return std::next(mComponents.begin(), static_cast<std::ptrdiff_t>(index));
}

int32_t DSPProcessorManager::GetNumberOfDSPProcessorTypes(uint64_t& outCount) const {
  outCount = mComponents.size();
  return 0;
}

int32_t DSPProcessorManager::GetDSPProcessorTypeAtIndex(uint64_t index, DSPProcessorType& outType) const {
  outType = TypeAt(index)->first;
  return 0;
}

int32_t DSPProcessorManager::GetDSPProcessorDescriptionAtIndex(uint64_t index,
                                                               MirelonComponentDescription& outDescription) const {
  return MirelonComponentGetDescription(TypeAt(index)->second, &outDescription);
}

std::shared_ptr<IDSPProcessorManagedInstance> DSPProcessorManager::CreateDSPProcessorInstance(DSPProcessorType type,
                                                                                             uint32_t flags) {
  // Uses find and not operator[], which would insert a null component for an unknown type and so
  // change the count and the indexes.
  const auto found = mComponents.find(type);
  const MirelonComponent component = found == mComponents.end() ? nullptr : found->second;
  if (component == nullptr) {
    OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::runtime_error) [component is NULL]: ",
                   "Unable to instantiate DSPProcessor. Type ID %s not found.", FourCCToString(type).c_str());
    throw std::runtime_error("Unable to instantiate DSPProcessor. Type ID %s not found.");
  }

  std::unique_ptr<VLMirelon> unit;
  // Whatever the unit's constructor throws leaves here as std::runtime_error.
  try {
    unit = std::make_unique<VLMirelon>(component);
  } catch (...) {
    OX_THROW(kLogArea_Utilities, std::runtime_error, "Unable to instantiate DSPProcessor. Creation routine failed.");
  }
  // Asked once here, because the wrapper keeps the answer in a const field that is read each
  // cycle.
  const bool processMultiple = MirelonComponentInstanceCanDo(unit->GetUnit(), kMirelonSelect_ProcessMultiple) != 0;

  uint32_t instanceID = 0;
  {
    // Taking the ID and advancing the counter in one locked step gives concurrent creators
    // different IDs: the first takes 1 and leaves 2. The lock ends before the unit is configured.
    std::lock_guard<std::mutex> lock(mInstancesMutex);
    instanceID = mNextInstanceID;
    mNextInstanceID = NextInstanceID(mNextInstanceID);
  }
  auto instance = std::make_shared<DSPProcessorManagedInstance>(instanceID, *unit, (flags & kDSPProcessorFlag_Enhancement) != 0,
                                                                processMultiple);
  unit.reset();
  OX_ASSERT(kLogArea_Utilities, instanceID != 0, "Invalid DSP processor instance ID");

  const uint32_t no = 0;
  const uint32_t maxFrames = 4096;
  // Each property write runs only if the one before returned 0, so status holds the first failure.
  int32_t status = instance->SetProperty(kMirelonProperty_ShouldAllocateBuffer, &no, sizeof no, kMirelonScope_Input, 0);
  if (status == 0) {
    status = instance->SetProperty(kMirelonProperty_ShouldAllocateBuffer, &no, sizeof no, kMirelonScope_Output, 0);
  }
  if (status == 0) {
    status = instance->SetProperty(kMirelonProperty_MaximumFramesPerSlice, &maxFrames, sizeof maxFrames,
                                   kMirelonScope_Global, 0);
  }
  if (status == 0) {
    // The IO thread reads these caches, so they are filled before the instance is published in the
    // table or returned.
    instance->UpdateBusFormats(kMirelonScope_Input);
    instance->UpdateBusFormats(kMirelonScope_Output);
    OX_LOG_MINUTIAE(kLogArea_DSP, "Processor of type '%s' with ID %u is enhancement processor: %u",
                    FourCCToString(type).c_str(), instanceID, instance->IsEnhancementProcessor() ? 1u : 0u);
    uint32_t inputs = 0, outputs = 0;
    instance->GetBusCount(kMirelonScope_Input, &inputs);
    instance->GetBusCount(kMirelonScope_Output, &outputs);
    OX_LOG_MINUTIAE(kLogArea_DSP, "# of InputFmts: %lu, # of OutputFmts: %lu", static_cast<unsigned long>(inputs),
                    static_cast<unsigned long>(outputs));
  } else {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, "Error while constructing the DSP instance");
  }

  // Normally stays null. Once the IDs have wrapped round, the slot may still hold an older
  // instance, whose destruction could call into its unit and must not happen under the mutex.
  std::shared_ptr<IDSPProcessorManagedInstance> replaced;
  {
    std::lock_guard<std::mutex> lock(mInstancesMutex);
    std::shared_ptr<IDSPProcessorManagedInstance>& slot = mInstances[instanceID];
    replaced = std::move(slot);  // released outside the lock
    slot = instance;
  }
  return instance;
}

// The returned shared pointer keeps the instance alive through the caller's use, even if another
// thread destroys that ID meanwhile.
std::shared_ptr<IDSPProcessorManagedInstance> DSPProcessorManager::FindInstance(uint32_t instanceID) {
  std::shared_ptr<IDSPProcessorManagedInstance> instance;
  {
    std::lock_guard<std::mutex> lock(mInstancesMutex);
    const auto it = mInstances.find(instanceID);
    if (it != mInstances.end()) instance = it->second;
  }
  OX_THROW_IF_NULL(kLogArea_Utilities, instance, std::runtime_error, "Unable to find instance.");
  return instance;
}

int32_t DSPProcessorManager::GetDSPProcessorInstanceType(uint32_t instanceID, DSPProcessorType& outType) {
  outType = FindInstance(instanceID)->GetDSPProcessorType();
  return 0;
}

int32_t DSPProcessorManager::SetDSPParameter(uint32_t instanceID, uint32_t parameterID, uint32_t scope,
                                             uint32_t element, float value) {
  return FindInstance(instanceID)->SetParameter(parameterID, scope, element, value);
}

int32_t DSPProcessorManager::GetDSPParameter(uint32_t instanceID, uint32_t parameterID, float& outValue,
                                             uint32_t scope, uint32_t element) {
  return FindInstance(instanceID)->GetParameter(parameterID, &outValue, scope, element);
}

// Writes go to global scope, element 0, whereas GetDSPProperty lets the caller choose both.
int32_t DSPProcessorManager::SetDSPProperty(uint32_t instanceID, uint32_t propertyID, const void* data, uint32_t size) {
  return FindInstance(instanceID)->SetProperty(propertyID, data, size, kMirelonScope_Global, 0);
}

int32_t DSPProcessorManager::GetDSPProperty(uint32_t instanceID, uint32_t propertyID, void* data, uint32_t& ioSize,
                                            uint32_t scope, uint32_t element) {
  return FindInstance(instanceID)->GetProperty(propertyID, data, &ioSize, scope, element);
}

int32_t DSPProcessorManager::SetDSPProcessorActive(uint32_t instanceID, bool active) {
  return FindInstance(instanceID)->SetActive(active);
}

// An unknown ID throws here; false means the instance exists and is not active.
bool DSPProcessorManager::IsDSPProcessorActive(uint32_t instanceID) { return FindInstance(instanceID)->IsActive(); }

// Drops the table's reference only: a caller still holding the shared pointer keeps the instance
// alive. The pointer is moved out under the lock, so if it is the last one, the destructor runs
// after the mutex is free.
int32_t DSPProcessorManager::DestroyDSPProcessorInstance(uint32_t instanceID) {
  std::shared_ptr<IDSPProcessorManagedInstance> released;
  {
    std::lock_guard<std::mutex> lock(mInstancesMutex);
    const auto it = mInstances.find(instanceID);
    if (it != mInstances.end()) {
      released = std::move(it->second);
      mInstances.erase(it);
    }
  }
  OX_ASSERT(kLogArea_Utilities, released != nullptr, "Tried to remove an instance that is not in the map");
  return 0;
}

}  // namespace ox
