// The process-wide registry of the processing-unit components chains may use, and the owner of
// every managed processor instance by its instance ID.
// Any control thread: the component table is fixed after construction; the instance table is
// guarded by the manager's mutex, held only for table reads and writes (never across a unit
// call, never on an IO thread: the IO thread does not call the manager).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "dsp/IDSPProcessorManagedInstance.h"

namespace ox {

// Creation flag: the new instance is an enhancement processor.
enum : uint32_t { kDSPProcessorFlag_Enhancement = 1u << 0 };

class DSPProcessorManager {
 public:
  // Built on first use; a construction that throws is tried again by the next call.
  static DSPProcessorManager& Instance();
  // The instance ID after `id`: 0 is never handed out, so 4294967295 is followed by 1.
  static uint32_t NextInstanceID(uint32_t id) noexcept { return id == 0xFFFFFFFFu ? 1u : id + 1u; }

  virtual ~DSPProcessorManager();
  DSPProcessorManager(const DSPProcessorManager&) = delete;
  DSPProcessorManager& operator=(const DSPProcessorManager&) = delete;

  virtual int32_t GetNumberOfDSPProcessorTypes(uint64_t& outCount) const;
  virtual int32_t GetDSPProcessorTypeAtIndex(uint64_t index, DSPProcessorType& outType) const;
  virtual int32_t GetDSPProcessorDescriptionAtIndex(uint64_t index, MirelonComponentDescription& outDescription) const;
  virtual std::shared_ptr<IDSPProcessorManagedInstance> CreateDSPProcessorInstance(DSPProcessorType type,
                                                                                  uint32_t flags);
  virtual int32_t GetDSPProcessorInstanceType(uint32_t instanceID, DSPProcessorType& outType);
  virtual int32_t SetDSPParameter(uint32_t instanceID, uint32_t parameterID, uint32_t scope, uint32_t element,
                                  float value);
  virtual int32_t GetDSPParameter(uint32_t instanceID, uint32_t parameterID, float& outValue, uint32_t scope,
                                  uint32_t element);
  virtual int32_t SetDSPProperty(uint32_t instanceID, uint32_t propertyID, const void* data, uint32_t size);
  virtual int32_t GetDSPProperty(uint32_t instanceID, uint32_t propertyID, void* data, uint32_t& ioSize,
                                 uint32_t scope, uint32_t element);
  virtual int32_t SetDSPProcessorActive(uint32_t instanceID, bool active);
  virtual bool IsDSPProcessorActive(uint32_t instanceID);
  virtual int32_t DestroyDSPProcessorInstance(uint32_t instanceID);

 private:
  DSPProcessorManager();
  std::shared_ptr<IDSPProcessorManagedInstance> FindInstance(uint32_t instanceID);
  std::map<DSPProcessorType, MirelonComponent>::const_iterator TypeAt(uint64_t index) const;

  std::map<DSPProcessorType, MirelonComponent> mComponents;
  std::mutex mInstancesMutex;  // guards the two fields below
  std::map<uint32_t, std::shared_ptr<IDSPProcessorManagedInstance>> mInstances;
  uint32_t mNextInstanceID = 1;
};

}  // namespace ox
