/*
 * Finds and reads the property list that describes the DSP graphs of a product. The path is put
 * together from the tuning root, the acoustic ID and one of two file names; loading turns the file
 * into a map with the common data and one parsed entry per named configuration. A value that
 * cannot be converted raises an exception, which the loader logs with the path and passes on, so a
 * caller gets a whole map or none.
 */
#include "product/DSPGraphConfig_Utilities.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "corvail/FourCC.h"
#include "dsp/DSPGraphConfigData.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/DSPChainUtilities.h"
#include "utilities/Log.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr auto kArea = kLogArea_RoutingUtilities;

// False for null too, so an absent key and a value of the wrong kind look the same to callers;
// those that must tell them apart test for null first.
bool IsKind(QBTypeRef inValue, QBTypeID inType) { return inValue != nullptr && QBGetTypeID(inValue) == inType; }

QBTypeRef Find(QBDictionaryRef inDictionary, const char* inKey) { return GetDictionaryValueForKey(inDictionary, inKey); }

std::string RequiredString(QBDictionaryRef inDictionary, const char* inKey) {
  QBTypeRef value = Find(inDictionary, inKey);
  // Missing keys are caught here, before the conversion sees a null.
  OX_PRECONDITION(kArea, value != nullptr);
  return TL::QB::ConvertToStdString(value);
}

// A present key must hold the container kind; "Could not construct" otherwise.
template <class Ref>
Ref OptionalContainer(QBDictionaryRef inDictionary, const char* inKey) {
  QBTypeRef value = Find(inDictionary, inKey);
  // An empty Ref stands for a missing key, so callers test it before use.
  return value == nullptr ? Ref() : Ref(value, TL::QB::kRetain);
}

// [first, second] of exactly two numbers: "Could not convert" for another kind of element, a
// failed precondition for another count.
std::pair<uint32_t, uint32_t> NumberPair(QBTypeRef inValue) {
  if (!IsKind(inValue, QBArrayGetTypeID())) throw TL::QB::MakeConvertError();
  const TL::QB::ArrayRef array(inValue, TL::QB::kRetain);
  std::vector<uint32_t> numbers;
  for (QBIndex i = 0; i < array.size(); ++i) numbers.push_back(TL::QB::convert_to_UInt32(array.at(i).get()));
  OX_PRECONDITION(kArea, numbers.size() == 2);
  return {numbers[0], numbers[1]};
}

// A folder given relative to the tuning root, as files shipped beside their tunings name them.
std::string UnderTuningRoot(const std::string& inFolder) {
  // An absolute folder passes unchanged; with a root of /r, the folder a/b becomes /r/a/b.
  const std::filesystem::path folder(inFolder);
  if (folder.is_absolute()) return inFolder;
  return (std::filesystem::path(kTuningRootPath.c_str()) / folder).string();
}

}  // namespace

std::string GetGraphConfigMapPath() {
  const char* const fileName = IsNembraDuckingForSpeakerEnabled()
                                   ? "nospp_graph_configurations.plist"
                                   : "graph_configurations.plist";
  return (std::filesystem::path(kTuningRootPath.c_str()) / GetAcousticIDString() / "OXT" / fileName).string();
}

// graph is the one top-level key that must be present. The optional keys leave the preset's
// defaults when absent, except chainType, which gets 'dflt'.
DSPGraphConfigData ParseDSPGraphConfigData(QBDictionaryRef inConfiguration) {
  DSPGraphConfigData preset;
  preset.graph = RequiredString(inConfiguration, "graph");
  if (QBTypeRef strip = Find(inConfiguration, "mrstrip")) preset.mrstrip = TL::QB::ConvertToStdString(strip);
  if (QBTypeRef strip = Find(inConfiguration, "propstrip")) {
    preset.propstrip = TL::QB::ConvertToStdString(strip);
  }

  if (QBTypeRef properties = Find(inConfiguration, "properties")) {
    if (!IsKind(properties, QBArrayGetTypeID())) throw TL::QB::MakeConvertError();
    const TL::QB::ArrayRef array(properties, TL::QB::kRetain);
    for (QBIndex i = 0; i < array.size(); ++i) {
      const TL::QB::DictionaryRef property(array.at(i).get(), TL::QB::kRetain);
      QBTypeRef identifier = Find(property.get(), "ID");
      OX_THROW_IF(kArea, identifier == nullptr, std::logic_error, "Property dictionary requires ID");
      QBTypeRef info = Find(property.get(), "Info");
      TL::QB::ObjectRef infoRef;
      // Info is optional and lenient: absent or not a dictionary, it becomes an empty reference
      // and the property is still added, whereas a missing ID ends the parse.
      if (IsKind(info, QBDictionaryGetTypeID())) infoRef = TL::QB::ObjectRef(info, TL::QB::kRetain);
      preset.properties.emplace_back(ToFourCC(identifier), std::move(infoRef));
    }
  }

  const auto presets = OptionalContainer<TL::QB::DictionaryRef>(inConfiguration, "presets");
  if (presets) {
    const QBIndex count = QBDictionaryGetCount(presets.get());
    // The two arrays are parallel: keys[i] belongs to values[i]. They hold plain pointers without
    // a retain, so presets has to stay alive until the strings are copied out.
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    QBDictionaryGetKeysAndValues(presets.get(), keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!IsKind(keys[i], QBStringGetTypeID()) || !IsKind(values[i], QBStringGetTypeID())) {
        throw TL::QB::MakeConvertError();
      }
      preset.presets[TL::QB::ConvertToStdString(keys[i])] = TL::QB::ConvertToStdString(values[i]);
    }
  }

  const auto commands = OptionalContainer<TL::QB::ArrayRef>(inConfiguration, "volumeCommands");
  // commands is tested in the condition so that size() is not asked of an empty reference.
  for (QBIndex i = 0; commands && i < commands.size(); ++i) preset.volumeCommands.push_back(ToFourCC(commands.at(i).get()));

  const auto volumeInfo = OptionalContainer<TL::QB::DictionaryRef>(inConfiguration, "volumeInfo");
  if (volumeInfo) preset.volumeInfo = volumeInfo;

  const auto channelCounts = OptionalContainer<TL::QB::ArrayRef>(inConfiguration, "busChannelCounts");
  for (QBIndex i = 0; channelCounts && i < channelCounts.size(); ++i) {
    // Each entry is its own pair, in file order; a list entry such as [2, 1] becomes {2, 1}, and
    // one with three numbers fails.
    preset.busChannelCounts.push_back(NumberPair(channelCounts.at(i).get()));
  }

  if (QBTypeRef busCount = Find(inConfiguration, "busCount")) {
    preset.busCount = NumberPair(busCount);
  }

  QBTypeRef chainType = Find(inConfiguration, "chainType");
  preset.chainType = chainType != nullptr ? ToFourCC(chainType) : corvail::FourCC("dflt");
  return preset;
}

GraphConfigMap LoadGraphConfigMap(const std::string& inPath) {
  try {
    const TL::QB::DataRef data = DSPChainUtilities::ReadFileToData(inPath);
    const VLQBDictionary root = DictionaryFromPropertyListData(data);
    if (root.Get() == nullptr) {
      const std::string message = "Failed to load QBDictionary from path " + inPath;
      OX_LOG_ERROR(kArea, "EXCEPTION (std::logic_error): %s", message.c_str());
      throw std::logic_error(message);
    }
    QBTypeRef common = Find(root.Get(), "CommonData");
    OX_THROW_IF(kArea, !IsKind(common, QBDictionaryGetTypeID()), std::logic_error,
                "Unable to find CommonData dictionary");
    // Borrowed from root, which must outlive each use; the strings in the map are copies.
    const auto commonData = static_cast<QBDictionaryRef>(common);

    GraphConfigMap map;
    map.commonData.tuningPath = UnderTuningRoot(RequiredString(commonData, "tuningPath"));
    map.commonData.presetPath = UnderTuningRoot(RequiredString(commonData, "presetPath"));
    if (QBTypeRef prefix = Find(commonData, "tuningFilePrefix")) {
      map.commonData.tuningFilePrefix = TL::QB::ConvertToStdString(prefix);
    }

    QBTypeRef configurations = Find(root.Get(), "Configurations");
    // Unlike CommonData, this part may be missing: absent or of another kind, it leaves
    // configurations empty and the load succeeds.
    if (IsKind(configurations, QBDictionaryGetTypeID())) {
      const auto dictionary = static_cast<QBDictionaryRef>(configurations);
      const QBIndex count = QBDictionaryGetCount(dictionary);
      std::vector<const void*> keys(static_cast<size_t>(count));
      std::vector<const void*> values(static_cast<size_t>(count));
      QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
      for (size_t i = 0; i < keys.size(); ++i) {
        if (!IsKind(keys[i], QBStringGetTypeID())) throw TL::QB::MakeConvertError();
        if (!IsKind(values[i], QBDictionaryGetTypeID())) throw TL::QB::MakeConstructError();
        // An exception from one entry leaves the loop and the function, so a single malformed
        // configuration fails the load of all of them.
        map.configurations[TL::QB::ConvertToStdString(keys[i])] =
            ParseDSPGraphConfigData(static_cast<QBDictionaryRef>(values[i]));
      }
    }
    return map;
  } catch (const std::exception& error) {
    OX_LOG_ERROR(kArea, "Exception getting configuration data from %s : %s", inPath.c_str(), error.what());
    // A bare throw passes on the original exception with its type, so callers can still tell a
    // logic_error from other kinds.
    throw;
  }
}

}  // namespace ox
