#include "routing/model/DSPPropertyList.h"

#include <vector>

#include "mirelon/Mirelon.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

void SetGlobalProperty(IDSPProcessorManagedInstance& instance, uint32_t propertyID, const void* data,
                       uint32_t size) {
  instance.SetProperty(propertyID, data, size, kMirelonScope_Global, 0);
}

// Every item converted to the first item's kind, written as one array.
template <class T>
void WriteValueList(uint32_t key, const VariTypeList& list, T (VariType::*get)() const,
                    IDSPProcessorManagedInstance& instance) {
  std::vector<T> values;
  std::string text = "valuelist: ";
  for (const VariType& item : list) {
    values.push_back((item.*get)());
    text += VariTypeToString(item);
  }
  OX_LOG_DETAILS(kLogArea_DSP, "setting property %s = %s", FourCCToString(key).c_str(), text.c_str());
  SetGlobalProperty(instance, key, values.data(), static_cast<uint32_t>(values.size() * sizeof(T)));
}

void ApplyList(uint32_t key, const VariTypeList& list, IDSPProcessorManagedInstance& instance) {
  if (list.empty()) {
    OX_LOG_ERROR(kLogArea_DSP, "DSP property list is empty.");
    return;
  }
  const uint32_t kind = list.front().GetType();
  switch (kind) {
    case kVariTypeUInt32:
      WriteValueList<uint32_t>(key, list, &VariType::GetUInt32, instance);
      return;
    case kVariTypeFloat32:
      WriteValueList<float>(key, list, &VariType::GetFloat32, instance);
      return;
    case kVariTypeMap:
      for (const VariType& item : list) ApplyDSPPropertyList(item.GetMap(), instance);
      return;
    default:
      OX_LOG_ERROR(kLogArea_DSP, "DSP property list item type (%d) is not supported.", static_cast<int>(kind));
  }
}

}  // namespace

void ApplyDSPPropertyList(const VariTypeMap& propertyList, IDSPProcessorManagedInstance& instance) {
  for (const auto& entry : propertyList) {
    const uint32_t key = entry.first;
    const VariType& value = entry.second;
    OX_LOG_DETAILS(kLogArea_DSP, "Setting property %s = %s", FourCCToString(key).c_str(),
                   VariTypeToString(value).c_str());
    switch (value.GetType()) {
      case kVariTypeUInt32: {
        const uint32_t number = value.GetUInt32();
        SetGlobalProperty(instance, key, &number, sizeof(number));
        break;
      }
      case kVariTypeQBDictionary: {
        const QBDictionaryRef dictionary = value.GetQBDictionary();
        SetGlobalProperty(instance, key, &dictionary, sizeof(dictionary));
        break;
      }
      case kVariTypeQBString: {
        const QBStringRef string = value.GetQBString();
        SetGlobalProperty(instance, key, &string, sizeof(string));
        break;
      }
      case kVariTypeList:
        ApplyList(key, value.GetList(), instance);
        break;
      case kVariTypeMapGenerator: {
        const VariTypeMap generated = value.GetMapGenerator()();
        ApplyDSPPropertyList(generated, instance);
        break;
      }
      default:
        OX_LOG_ERROR(kLogArea_DSP, "DSP property type (%d) is not supported.", static_cast<int>(value.GetType()));
    }
  }
}

}  // namespace ox
