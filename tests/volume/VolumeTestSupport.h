// Pieces of the volume command tests: processors of the kinds volume commands drive, made
// through the processor manager from a unit that has every parameter the commands use and
// keeps the properties written to it, and chains that hold them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "DSPChainTestSupport.h"
#include "mirelon/Unit.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

class CommandTestUnit final : public mirelon::PassThroughUnit {
 public:
  CommandTestUnit();
  float Parameter(uint32_t id) const { return ParameterValue(id); }
  void SetUInt32Property(uint32_t id, uint32_t value) { mUInt32Properties[id] = value; }
  uint32_t UInt32Property(uint32_t id) const;
  // The framework objects written as properties (the writer's reference retained), by ID.
  std::vector<std::pair<uint32_t, TL::QB::ObjectRef>> mObjectWrites;

 protected:
  int32_t UnitPropertyInfo(uint32_t id, MirelonScope scope, uint32_t element, uint32_t* outSize,
                           bool* outWritable) const override;
  int32_t GetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, void* outData,
                          uint32_t* ioSize) override;
  int32_t SetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, const void* data,
                          uint32_t size) override;

 private:
  std::map<uint32_t, uint32_t> mUInt32Properties;
};

// Registers 'vrq2', 'ylv1', 'ldnm' and 'axtc' test components and sets up the DSP tests.
void SetUpVolumeTests();

struct TestProcessor {
  std::shared_ptr<ox::IDSPProcessorManagedInstance> instance;
  CommandTestUnit* unit = nullptr;
  uint32_t id() const { return instance->GetInstanceID(); }
};
// A processor of the type ('dspg' included; 'voli' gives a graph) whose unit is a CommandTestUnit.
TestProcessor MakeTestProcessor(uint32_t type);

}  // namespace oxtest
