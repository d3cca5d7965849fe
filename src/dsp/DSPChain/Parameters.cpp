// Look-ups by processor type, the enhancement switch, sample-rate interest handlers, and the
// chain's parameter bridge publisher.
#include <stdexcept>

#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
// Only GetDSPProperty reports a failed look-up with this status; the other look-ups by type that
// return a status use kStatusNoProcessor.
constexpr int32_t kStatusNotFound = static_cast<int32_t>(corvail::FourCC("drnf"));
constexpr int32_t kStatusNoProcessor = -50;
// Every call the look-ups by type make on a processor addresses this element.
constexpr uint32_t kElement = 0;
}  // namespace

// Support is tested by reading the parameter into a scratch value. The first processor of the type
// settles the answer: if it refuses the read, the result is null and later processors of that type
// are not asked. The result is a bare pointer, usable only while the processor is kept alive
// elsewhere.
IDSPProcessorManagedInstance* DSPChain::FindDSPProcessorForParameter(DSPProcessorType type, uint32_t parameterID,
                                                                     uint32_t scope) {
  if (!HasProcessors()) return nullptr;
  for (uint32_t index = 0;; ++index) {
    {
      // The mutex is held for the bounds check alone and is released before the processor is read.
      // The size is checked again on each pass because the list may change in between.
      VLMutex::Locker lock(mChainMutex);
      if (index >= mProcessors.size()) return nullptr;
    }
    IDSPProcessorManagedInstance* processor = GetProcessorInstanceAtChainIndex(index);
    // An empty entry does not end the search here, which is why the loop needs the bounds check
    // above.
    if (processor == nullptr || processor->GetDSPProcessorType() != type) continue;
    float scratch = 0.0f;
    return processor->GetParameter(parameterID, &scratch, scope, kElement) == 0 ? processor : nullptr;
  }
}

// Unlike the parameter look-up, this goes on past a processor of the type that does not know the
// property. With two such processors of which only the second answers GetPropertyInfo, the second
// is returned. The mutex is held while they are asked.
IDSPProcessorManagedInstance* DSPChain::FindDSPProcessorForProperty(DSPProcessorType type, uint32_t propertyID,
                                                                    uint32_t scope) {
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    IDSPProcessorManagedInstance* processor = entry.mProcessor.get();
    if (processor == nullptr || processor->GetDSPProcessorType() != type) continue;
    uint32_t size = 0;
    bool writable = false;
    if (processor->GetPropertyInfo(propertyID, &size, &writable, scope, kElement) == 0) return processor;
  }
  return nullptr;
}

bool DSPChain::HasDSPParameter(DSPProcessorType type, uint32_t parameterID, uint32_t scope) {
  return FindDSPProcessorForParameter(type, parameterID, scope) != nullptr;
}

// The parameter is read twice, first into the look-up's scratch value and then into outValue. When
// no processor is found outValue is left untouched, and any failing status from the processor is
// replaced by kStatusNoProcessor.
int32_t DSPChain::GetDSPParameter(DSPProcessorType type, uint32_t parameterID, float& outValue, uint32_t scope) {
  IDSPProcessorManagedInstance* processor = FindDSPProcessorForParameter(type, parameterID, scope);
  if (processor == nullptr) return kStatusNoProcessor;
  return processor->GetParameter(parameterID, &outValue, scope, kElement) == 0 ? 0 : kStatusNoProcessor;
}

// The look-up works by reading, so a parameter that cannot be read cannot be set through here
// either. Once a processor is found, its own status is returned unchanged.
int32_t DSPChain::SetDSPParameter(DSPProcessorType type, uint32_t parameterID, uint32_t scope, float value) {
  IDSPProcessorManagedInstance* processor = FindDSPProcessorForParameter(type, parameterID, scope);
  if (processor == nullptr) return kStatusNoProcessor;
  return processor->SetParameter(parameterID, scope, kElement, value);
}

bool DSPChain::SupportsStaticChannelCounts() { return false; }

bool DSPChain::HasDSPProperty(DSPProcessorType type, uint32_t propertyID, uint32_t scope) {
  return FindDSPProcessorForProperty(type, propertyID, scope) != nullptr;
}

bool DSPChain::GetDSPPropertyInfo(DSPProcessorType type, uint32_t propertyID, uint32_t& outSize, bool& outWritable,
                                  uint32_t scope) {
  IDSPProcessorManagedInstance* processor = FindDSPProcessorForProperty(type, propertyID, scope);
  // Asks again because the look-up keeps the size and the writable flag to itself. Without a
  // matching processor both outputs keep the caller's values.
  return processor != nullptr && processor->GetPropertyInfo(propertyID, &outSize, &outWritable, scope, kElement) == 0;
}

int32_t DSPChain::GetDSPProperty(DSPProcessorType type, uint32_t propertyID, void* data, uint32_t& ioSize,
                                 uint32_t scope, uint32_t) {
  IDSPProcessorManagedInstance* processor = FindDSPProcessorForProperty(type, propertyID, scope);
  if (processor == nullptr) return kStatusNotFound;
  return processor->GetProperty(propertyID, data, &ioSize, kMirelonScope_Global, kElement);
}

int32_t DSPChain::SetDSPProperty(DSPProcessorType type, uint32_t propertyID, const void* data, uint32_t size,
                                 uint32_t scope) {
  IDSPProcessorManagedInstance* processor = FindDSPProcessorForProperty(type, propertyID, scope);
  if (processor == nullptr) return kStatusNoProcessor;
  return processor->SetProperty(propertyID, data, size, scope, kElement);
}

// Takes the chain mutex itself. InitializeDSPChain uses the answer for 'splm' to decide whether
// the chain has a level meter.
bool DSPChain::ContainsDSPProcessorType(DSPProcessorType type) {
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (entry.mProcessor != nullptr && entry.mProcessor->GetDSPProcessorType() == type) return true;
  }
  return false;
}

// Every enhancement processor is switched even after one has failed, and the last failing status
// is returned. With statuses 0, -5, 0 the result is -5 and mProcessingEnabled keeps its old value,
// although the first and third processors have accepted the change. A chain without enhancement
// processors succeeds and stores the flag.
int32_t DSPChain::SetProcessingEnabled(bool enabled) {
  VLMutex::Locker lock(mChainMutex);
  int32_t failure = 0;
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (entry.mProcessor == nullptr || !entry.mProcessor->IsEnhancementProcessor()) continue;
    const int32_t status = entry.mProcessor->SetActive(enabled);
    if (status != 0) failure = status;
  }
  // The release store lets a thread that reads the flag with acquire also see the processor
  // changes made before it.
  if (failure == 0) mProcessingEnabled.store(enabled, std::memory_order_release);
  return failure;
}

// The processor must already be in this chain, which is checked by instance ID; null or a foreign
// processor throws std::logic_error. The handler is given the bare pointer.
void DSPChain::InstallSampleRateInterestHandler(IDSPProcessorManagedInstance* processor,
                                                const SampleRateInterestHandlerConfig& configuration) {
  OX_THROW_IF_NULL(kLogArea_Utilities, processor, std::logic_error, "Instance does  not exist");
  // Held until the handler is stored, so the processor cannot leave the list under this mutex
  // between check and installation. AddSampleRateInterestHandler locks the same mutex again, so
  // VLMutex must allow a second lock by the thread that holds it.
  VLMutex::Locker lock(mChainMutex);
  const uint32_t instanceID = processor->GetInstanceID();
  bool present = false;
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (entry.mProcessor != nullptr && entry.mProcessor->GetInstanceID() == instanceID) present = true;
  }
  OX_THROW_IF(kLogArea_Utilities, !present, std::logic_error, "Instance does  not exist");
  AddSampleRateInterestHandler(
      instanceID, std::unique_ptr<SampleRateInterestHandler>(new SampleRateInterestHandler_DSPChain(configuration, processor)));
}

void DSPChain::AddSampleRateInterestHandler(uint32_t instanceID, std::unique_ptr<SampleRateInterestHandler> handler) {
  VLMutex::Locker lock(mChainMutex);
  // An instance has at most one handler. Without this test the assignment below would silently
  // replace the first; as it is, the first stays and the new one is freed when the exception
  // leaves.
  OX_THROW_IF(kLogArea_Utilities, mSampleRateInterestHandlers.count(instanceID) != 0, std::logic_error,
              "SampleRate DSP Interest Handler already exists for this instance");
  mSampleRateInterestHandlers[instanceID] = std::move(handler);
}

// --- the chain's parameter bridge publisher ------------------------------------------------------

namespace {
// The publisher's unit number is the processor's address. The methods below dereference it at
// once, so it must belong to a processor that is still alive.
IDSPProcessorManagedInstance* ProcessorOf(uint64_t unit) {
  return reinterpret_cast<IDSPProcessorManagedInstance*>(static_cast<uintptr_t>(unit));
}
}  // namespace

// Replaces whatever the vector held. A type whose description cannot be fetched is left out, so
// positions in the result need not match the manager's indices: with three types and a failure at
// index 1, index 2 ends up in position 1.
void DSPChain::ParameterBridgePublisher::CopyComponentDescriptions(
    std::vector<PublisherComponentDescription>& outDescriptions) {
  outDescriptions.clear();
  DSPProcessorManager& manager = DSPProcessorManager::Instance();
  uint64_t count = 0;
  manager.GetNumberOfDSPProcessorTypes(count);
  for (uint64_t index = 0; index < count; ++index) {
    MirelonComponentDescription d{};
    if (manager.GetDSPProcessorDescriptionAtIndex(index, d) != 0) continue;
    outDescriptions.push_back(PublisherComponentDescription{d.componentType, d.componentSubType,
                                                            d.componentManufacturer});
  }
}

// This and the four methods below pass the call straight to the processor and return its status.
// Only the argument order differs: the publisher puts scope and element right after the ID, while
// the processor takes them in other places, which the compiler would not catch if two integers
// were swapped.
int32_t DSPChain::ParameterBridgePublisher::GetPropertyInfo(uint64_t unit, uint32_t propertyID, uint32_t scope,
                                                            uint32_t element, uint32_t* outSize, bool* outWritable) {
  return ProcessorOf(unit)->GetPropertyInfo(propertyID, outSize, outWritable, scope, element);
}

int32_t DSPChain::ParameterBridgePublisher::GetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope,
                                                        uint32_t element, void* outData, uint32_t* ioSize) {
  return ProcessorOf(unit)->GetProperty(propertyID, outData, ioSize, scope, element);
}

int32_t DSPChain::ParameterBridgePublisher::SetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope,
                                                        uint32_t element, const void* data, uint32_t size) {
  return ProcessorOf(unit)->SetProperty(propertyID, data, size, scope, element);
}

int32_t DSPChain::ParameterBridgePublisher::GetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope,
                                                         uint32_t element, float* outValue) {
  return ProcessorOf(unit)->GetParameter(parameterID, outValue, scope, element);
}

int32_t DSPChain::ParameterBridgePublisher::SetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope,
                                                         uint32_t element, float value) {
  return ProcessorOf(unit)->SetParameter(parameterID, scope, element, value);
}

// Creates the processor, initialises it and only then adds it to the chain, so the chain never
// receives one that failed to initialise. Only the subtype of the record is used to choose the
// processor.
int32_t DSPChain::ParameterBridgePublisher::InsertUnit(uint32_t index, const PublisherUnitRecord& record) {
  std::shared_ptr<IDSPProcessorManagedInstance> processor;
  try {
    processor = DSPProcessorManager::Instance().CreateDSPProcessorInstance(record.mComponentSubType, 0);
  } catch (const std::exception&) {
    processor = nullptr;
  }
  if (processor == nullptr) return kMRPBErr_UnknownUnitKind;
  const int32_t status = processor->Initialize();
  if (status != 0) {
    // Letting go of the local pointer is not enough: the instance was created through the manager,
    // so it is also destroyed through it, by ID.
    DSPProcessorManager::Instance().DestroyDSPProcessorInstance(processor->GetInstanceID());
    return status;
  }
  return mChain.AddDSPProcessorAtChainIndex(processor, index);
}

// The publisher names a unit by chain position but destruction goes by instance ID, so the
// position is translated first. A failed translation returns its status and destroys nothing.
int32_t DSPChain::ParameterBridgePublisher::RemoveUnit(uint32_t index) {
  uint32_t instanceID = 0;
  const int32_t status = mChain.GetDSPProcessorInstanceIDAtChainIndex(index, instanceID);
  if (status != 0) return status;
  return mChain.DestroyDSPProcessorInstance(instanceID);
}

// The methods from here on go to the manager by instance ID. They neither search this chain nor
// take its mutex, and do not check that the instance belongs to it.
int32_t DSPChain::SetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float inValue) {
  return DSPProcessorManager::Instance().SetDSPParameter(inInstanceID, inParameterID, 0, 0, inValue);
}

// The manager's status is dropped, so a caller that must notice a failed read should put a
// recognisable value in ioValue beforehand.
void DSPChain::GetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float& ioValue) {
  DSPProcessorManager::Instance().GetDSPParameter(inInstanceID, inParameterID, ioValue, 0, 0);
}

void DSPChain::SetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, const void* inData,
                                    uint32_t inSize) {
  DSPProcessorManager::Instance().SetDSPProperty(inInstanceID, inPropertyID, inData, inSize);
}

void DSPChain::GetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, void* outData, uint32_t& ioSize) {
  DSPProcessorManager::Instance().GetDSPProperty(inInstanceID, inPropertyID, outData, ioSize, 0, 0);
}

uint32_t DSPChain::GetProcessorType(uint32_t inInstanceID) {
  // Stays 0 when the manager writes no type, so 0 is what a caller sees for an instance that was
  // not found.
  DSPProcessorType type = 0;
  DSPProcessorManager::Instance().GetDSPProcessorInstanceType(inInstanceID, type);
  return type;
}

void DSPChain::SetProcessorActive(uint32_t inInstanceID, bool inActive) {
  DSPProcessorManager::Instance().SetDSPProcessorActive(inInstanceID, inActive);
}

}  // namespace ox
