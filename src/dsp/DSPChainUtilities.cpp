/*
 * Looks up values in the nested maps, lists and dictionaries of a chain's configuration. The two
 * readers that take a block list return references into that list, or to one shared empty map, so
 * the blocks must outlive the result. The other functions return retained objects that stay usable
 * after the tree is gone. A missing key gives an empty result, not an error.
 */
#include "dsp/DSPChainUtilities.h"

#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"

namespace DSPChainUtilities {

namespace {

using corvail::FourCC;

const ox::VariType* Find(const ox::VariTypeMap& map, uint32_t key) {
  const auto found = map.find(key);
  return found != map.end() ? &found->second : nullptr;
}

const ox::VariTypeMap& EmptyMap() {
  // Allocated once and never freed, so references to it stay valid even during static destruction
  // at exit.
  static const ox::VariTypeMap* const sEmpty = new ox::VariTypeMap;
  return *sEmpty;
}

TL::QB::DictionaryRef FindInDictionary(QBDictionaryRef dictionary) {
  OX_PRECONDITION(ox::kLogArea_Utilities, dictionary != nullptr);
  const QBTypeRef id = TL::QB::FindValue(dictionary, "ID");
  // A missing or different ID lets a search go on, but an ID that is not a number throws and ends
  // the whole search.
  if (id == nullptr) return {};
  if (QBGetTypeID(id) != QBNumberGetTypeID()) throw TL::QB::MakeConvertError();
  if (TL::QB::convert_to_UInt32(id) != FourCC("spts")) return {};
  return TL::QB::DictionaryRef(dictionary, TL::QB::kRetain);
}

}  // namespace

const ox::VariTypeMap& GetFirstChainConfiguration(const ox::DSPBlockList& inBlocks) {
  OX_PRECONDITION(ox::kLogArea_Utilities, !inBlocks.empty());
  OX_PRECONDITION(ox::kLogArea_Utilities, !inBlocks.front().empty() && inBlocks.front().front() != nullptr);
  return *inBlocks.front().front();
}

const ox::VariTypeMap& GetDSPPropertyMap(const ox::DSPBlockList& inBlocks) {
  const ox::VariType* properties = Find(GetFirstChainConfiguration(inBlocks), FourCC("dprp"));
  if (properties == nullptr) return EmptyMap();
  OX_PRECONDITION(ox::kLogArea_Utilities, properties->GetType() == ox::kVariTypeMap);
  return properties->GetMap();
}

TL::QB::StringRef CopyDSPGraph(const ox::VariTypeMap& inMap) {
  const ox::VariType* graph = Find(inMap, FourCC("dspg"));
  if (graph == nullptr) return {};
  return TL::QB::StringRef(graph->GetQBString(), TL::QB::kRetain);
}

TL::QB::DictionaryRef CopyObjectForKey(const ox::VariTypeMap& inMap, uint32_t inKey) {
  const ox::VariType* value = Find(inMap, inKey);
  if (value == nullptr) return {};
  if (value->GetType() == ox::kVariTypeMapGenerator) {
    // The generated map is a local, so the dictionary has to be retained before this scope ends.
    const ox::VariTypeMap generated = value->GetMapGenerator()();
    return CopyObjectForKey(generated, inKey);
  }
  return TL::QB::DictionaryRef(value->GetQBDictionary(), TL::QB::kRetain);
}

TL::QB::DictionaryRef FindTaggedDictionary(const ox::VariType& inValue, uint32_t inKey) {
  switch (inValue.GetType()) {
    case ox::kVariTypeMap: {
      // Entries under other keys are not looked at. With a list of two maps under inKey, each
      // holding a dictionary under inKey, the second is returned if only its ID is 'spts'.
      const ox::VariType* entry = Find(inValue.GetMap(), inKey);
      return entry != nullptr ? FindTaggedDictionary(*entry, inKey) : TL::QB::DictionaryRef();
    }
    case ox::kVariTypeList:
      for (const ox::VariType& element : inValue.GetList()) {
        OX_PRECONDITION(ox::kLogArea_Utilities, element.GetType() == ox::kVariTypeMap);
        TL::QB::DictionaryRef found = FindTaggedDictionary(element, inKey);
        if (found) return found;
      }
      return {};
    case ox::kVariTypeQBDictionary:
      return FindInDictionary(inValue.GetQBDictionary());
    default:
      return {};
  }
}

}  // namespace DSPChainUtilities
