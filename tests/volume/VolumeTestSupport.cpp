/*
 * Supplies the processors that volume command tests write to: a pass-through unit that accepts the
 * parameters and properties the commands use and remembers what it was sent. The DSP processor
 * manager creates the units itself, so the maker leaves a pointer to the newest one in a shared
 * variable, and the test processor is put together from it. SetUpVolumeTests has to run first,
 * because it registers the component types.
 */
#include "VolumeTestSupport.h"

#include <cstring>
#include <mutex>

#include "corvail/FourCC.h"
#include "dsp/DSPProcessorManager.h"

namespace oxtest {

namespace {

// Not an owner: it points at the latest unit made and is good only while that unit's processor
// lives.
CommandTestUnit* sLastUnit = nullptr;

// Packs four characters with the first in the highest byte, so "voli" becomes 0x766F6C69. The text
// needs at least four characters. Going through uint8_t stops a negative char from spreading its
// sign bits.
uint32_t Code(const char* text) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

std::unique_ptr<mirelon::Unit> MakeCommandUnit() {
  auto unit = std::make_unique<CommandTestUnit>();
  sLastUnit = unit.get();
  return unit;
}

}  // namespace

CommandTestUnit::CommandTestUnit() : PassThroughUnit(1, 1, mirelon::FloatFormat(44100.0, 2), Options{}) {
  for (uint32_t id = 0; id <= 12; ++id) AddTestParameter(id, 0.0f);
  for (const char* code : {"volu", "veqg", "hwvo", "scvo", "mpvo", "spso", "lnlm", "ln75", "ln80", "ln85", "ln90",
                           "ln95", "ln00", "lnmg", "lkfs", "hlft", "hlvo", "hgft", "hmcr", "rmgd", "rmg2", "ggeq",
                           "w2sp", "w2cu", "tvol", "lvol", "vugd", "svol"}) {
    AddTestParameter(Code(code), 0.0f);
  }
}

// A property never written reads as all ones, so a test can tell it from a stored 0.
uint32_t CommandTestUnit::UInt32Property(uint32_t id) const {
  const auto found = mUInt32Properties.find(id);
  return found != mUInt32Properties.end() ? found->second : 0xFFFFFFFFu;
}

int32_t CommandTestUnit::UnitPropertyInfo(uint32_t id, MirelonScope, uint32_t, uint32_t* outSize,
                                          bool* outWritable) const {
  if (mUInt32Properties.count(id) == 0) return kMirelonErr_InvalidProperty;
  if (outSize != nullptr) *outSize = 4;
  if (outWritable != nullptr) *outWritable = true;
  return 0;
}

int32_t CommandTestUnit::GetUnitProperty(uint32_t id, MirelonScope, uint32_t, void* outData, uint32_t* ioSize) {
  const auto found = mUInt32Properties.find(id);
  if (found == mUInt32Properties.end() || ioSize == nullptr || *ioSize < 4) return kMirelonErr_InvalidProperty;
  std::memcpy(outData, &found->second, 4);
  *ioSize = 4;
  return 0;
}

int32_t CommandTestUnit::SetUnitProperty(uint32_t id, MirelonScope, uint32_t, const void* data, uint32_t size) {
  // Size alone tells an object reference from an integer, so the two must differ in size. The
  // object is retained because the caller may release it before the test looks.
  if (size == sizeof(QBTypeRef)) {
    QBTypeRef object = nullptr;
    std::memcpy(&object, data, sizeof object);
    mObjectWrites.emplace_back(id, TL::QB::ObjectRef(object, TL::QB::kRetain));
    return 0;
  }
  if (size != 4) return kMirelonErr_InvalidPropertyValue;
  // The first write creates the entry, and from then on the property can be queried.
  std::memcpy(&mUInt32Properties[id], data, 4);
  return 0;
}

void SetUpVolumeTests() {
  // A static initialiser runs once per process, so calling this from every SetUp registers the
  // types a single time.
  static const bool done = [] {
    for (const char* type : {"vrq2", "ylv1", "ldnm", "axtc"}) {
      mirelon::RegisterComponent(mirelon::EffectDescription(Code(type)), "Test Maker:  Volume Unit ",
                                 &MakeCommandUnit);
    }
    SetUpDSPTests();
    return true;
  }();
  (void)done;
}

TestProcessor MakeTestProcessor(uint32_t type) {
  TestProcessor made;
  // 'voli' is a built-in unit kind: its test processors are graph units, which commands reach
  // by instance ID all the same.
  if (type == kGraphSubType || type == Code("voli")) {
    type = kGraphSubType;
    SetUnitMaker(type, &MakeCommandUnit);
    made.instance = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(type, 0);
    // The maker is in place only during the creation above, so graph processors made elsewhere do
    // not get the test unit.
    SetUnitMaker(type, nullptr);
  } else {
    made.instance = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(type, 0);
  }
  // Right only if the creation above went through MakeCommandUnit, so other types must be among
  // those registered in SetUpVolumeTests.
  made.unit = sLastUnit;
  return made;
}

}  // namespace oxtest
