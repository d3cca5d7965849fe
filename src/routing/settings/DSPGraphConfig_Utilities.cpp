/*
 * Locates and reads the property list that describes the graph configurations and turns it into a
 * GraphConfigMap. LoadGraphConfigMap reads the root dictionary and fills the common data first,
 * then parses and checks the configurations one by one, since the file checks need the common
 * folders and prefix. A failure in one of them abandons the whole map: the exception is logged and
 * thrown again with the file's path in front. Values found in the dictionaries are borrowed from
 * the root, which stays held until the map is complete.
 */
#include "routing/settings/DSPGraphConfig_Utilities.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"
#include "corvail/FourCC.h"
#include "dsp/DSPGraphConfigData.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/TuningFiles.h"
#include "utilities/Log.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr auto kArea = kLogArea_RoutingUtilities;

// Null counts as no kind, so a missing value and one of the wrong type fail the same test.
bool IsKind(QBTypeRef inValue, QBTypeID inType) { return inValue != nullptr && QBGetTypeID(inValue) == inType; }

// The result is null for an absent key and is not owned by the caller; code that keeps the object
// wraps it with kRetain.
QBTypeRef Find(QBDictionaryRef inDictionary, const char* inKey) { return GetDictionaryValueForKey(inDictionary, inKey); }

std::string RequiredString(QBDictionaryRef inDictionary, const char* inKey) {
  QBTypeRef value = Find(inDictionary, inKey);
  OX_PRECONDITION(kArea, value != nullptr);
  return TL::QB::ConvertToStdString(value);
}

// A present key must hold the container kind; "Could not construct" otherwise.
template <class Ref>
Ref OptionalContainer(QBDictionaryRef inDictionary, const char* inKey) {
  // An absent key yields an empty Ref, which callers must test before using it.
  QBTypeRef value = Find(inDictionary, inKey);
  return value == nullptr ? Ref() : Ref(value, TL::QB::kRetain);
}

// [first, second] of exactly two numbers: "Could not convert" for another kind of element, a
// failed precondition for another count.
std::pair<uint32_t, uint32_t> NumberPair(QBTypeRef inValue) {
  if (!IsKind(inValue, QBArrayGetTypeID())) throw TL::QB::MakeConvertError();
  const TL::QB::ArrayRef array(inValue, TL::QB::kRetain);
  std::vector<uint32_t> numbers;
  for (QBIndex i = 0; i < array.size(); ++i) numbers.push_back(TL::QB::convert_to_UInt32(array.at(i).get()));
  // The count is tested after the conversions, so [2, 1] gives {2, 1}, [2] fails here, and a list
  // holding a non-number fails earlier whatever its length.
  OX_PRECONDITION(kArea, numbers.size() == 2);
  return {numbers[0], numbers[1]};
}

// A folder given relative to the tuning root, as files shipped beside their tunings name them.
std::string UnderTuningRoot(const std::string& inFolder) {
  // An absolute folder passes through unchanged and is left for RequireInsideTuningRoot to judge.
  // With a root of /r, the folder a becomes /r/a.
  const std::filesystem::path folder(inFolder);
  if (folder.is_absolute()) return inFolder;
  return (std::filesystem::path(kTuningRootPath.c_str()) / folder).string();
}

// Whether a path, taken as written ("a/../b" is b), lies inside the tuning root.
bool InsideTuningRoot(const std::string& inPath) {
  // Normalising first matters: with root /r, the path /r/a/../../b becomes /b, whose relative form
  // ../b starts with ".." and is refused. Unnormalised, the relative form would begin with a and
  // pass. The root itself gives ".", which counts as inside; an empty result, as between a
  // relative and an absolute path, does not.
  const std::filesystem::path root = std::filesystem::path(kTuningRootPath.c_str()).lexically_normal();
  const std::filesystem::path path = std::filesystem::path(inPath).lexically_normal();
  const std::filesystem::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

void RequireInsideTuningRoot(const std::string& inWhat, const std::string& inPath) {
  if (InsideTuningRoot(inPath)) return;
  throw std::runtime_error(inWhat + " " + inPath + " leaves the tuning root " + kTuningRootPath.c_str());
}

// A configuration is refused when a file it names lies outside the tuning root, or when its
// graph file is not there to run.
void CheckConfigurationFiles(const std::string& inName, const DSPGraphConfigData& inConfiguration,
                             const DSPGraphConfigCommonData& inCommonData) {
  const std::string what = "configuration \"" + inName + "\": the";
  const std::filesystem::path tuning(inCommonData.tuningPath);
  const std::string& prefix = inCommonData.tuningFilePrefix;
  // With prefix x_ and graph g, the file is x_g.dspg in the tuning folder; strip and preset names
  // get the prefix but no extension. If the joined name is absolute, operator/ drops the folder,
  // so the full path is what has to be tested.
  const std::string graph = (tuning / (prefix + inConfiguration.graph + ".dspg")).string();
  RequireInsideTuningRoot(what + " graph", graph);
  for (const std::string* strip : {&inConfiguration.mrstrip, &inConfiguration.propstrip}) {
    if (!strip->empty()) RequireInsideTuningRoot(what + " strip", (tuning / (prefix + *strip)).string());
  }
  for (const auto& preset : inConfiguration.presets) {
    RequireInsideTuningRoot(what + " preset",
                            (std::filesystem::path(inCommonData.presetPath) / (prefix + preset.second)).string());
  }
  // The error_code overload does not throw on a failed lookup, which leaves the two tests below to
  // report it with the configuration's name. Existence is tested for the graph file alone; strips
  // and presets are checked for their location.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(graph, error);
  if (!std::filesystem::exists(status)) throw std::runtime_error(what + " graph file " + graph + " is missing");
  if (!std::filesystem::is_regular_file(status)) {
    throw std::runtime_error(what + " graph file " + graph + " is not a regular file");
  }
}

// The root dictionary of the file; what is wrong with it otherwise.
TL::QB::DictionaryRef ReadRootDictionary(const std::string& inPath) {
  const TL::QB::DataRef data = TuningFiles::ReadFileToData(inPath);
  QBStringRef parseError = nullptr;
  const TL::QB::ObjectRef root(
      QBPropertyListCreateWithData(kQBAllocatorDefault, data.get(), kQBPropertyListImmutable, nullptr, &parseError));
  // Takes over the error string, which the parser hands back owned, so that it is released on
  // every way out; parseError stays usable until then.
  const TL::QB::ObjectRef heldError(parseError);
  if (!root) {
    const std::string why = parseError != nullptr ? TL::QB::StringToStdString(parseError) : std::string();
    throw std::runtime_error("not a property list: " + why);
  }
  if (!IsKind(root.get(), QBDictionaryGetTypeID())) throw std::runtime_error("its root is not a dictionary");
  // The added retain keeps the dictionary alive after root lets go of its own at the end of the
  // function.
  return TL::QB::DictionaryRef(root.get(), TL::QB::kRetain);
}

// The start-up's failure names the file; the kind of the failure stays.
[[noreturn]] void ThrowNamingFile(const std::string& inPath, const std::exception& inError) {
  // Derived kinds collapse: a std::out_of_range leaves as std::logic_error, and whatever is not a
  // logic_error leaves as std::runtime_error.
  const std::string text = inPath + ": " + inError.what();
  if (dynamic_cast<const std::logic_error*>(&inError) != nullptr) throw std::logic_error(text);
  throw std::runtime_error(text);
}

}  // namespace

// The speaker ducking switch picks between two files in the same folder, which is the tuning root,
// then the acoustic ID, then OXT.
std::string GetGraphConfigMapPath() {
  const char* const fileName = IsNembraDuckingForSpeakerEnabled()
                                   ? "nospp_graph_configurations.plist"
                                   : "graph_configurations.plist";
  return (std::filesystem::path(kTuningRootPath.c_str()) / GetAcousticIDString() / "OXT" / fileName).string();
}

// The graph is the one required key at this level; absent optional keys leave their members at the
// default, and chainType falls back to 'dflt'. Properties, volume commands and bus channel counts
// keep the order of the file.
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
      // A missing Info, or one that is not a dictionary, is accepted and leaves the reference
      // empty, the same form that built-in actions without parameters have.
      TL::QB::ObjectRef infoRef;
      if (IsKind(info, QBDictionaryGetTypeID())) infoRef = TL::QB::ObjectRef(info, TL::QB::kRetain);
      preset.properties.emplace_back(ToFourCC(identifier), std::move(infoRef));
    }
  }

  const auto presets = OptionalContainer<TL::QB::DictionaryRef>(inConfiguration, "presets");
  if (presets) {
    const QBIndex count = QBDictionaryGetCount(presets.get());
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    // Fills both arrays in step, so keys[i] belongs to values[i]; they have to be sized to the
    // count beforehand.
    QBDictionaryGetKeysAndValues(presets.get(), keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!IsKind(keys[i], QBStringGetTypeID()) || !IsKind(values[i], QBStringGetTypeID())) {
        throw TL::QB::MakeConvertError();
      }
      preset.presets[TL::QB::ConvertToStdString(keys[i])] = TL::QB::ConvertToStdString(values[i]);
    }
  }

  const auto commands = OptionalContainer<TL::QB::ArrayRef>(inConfiguration, "volumeCommands");
  for (QBIndex i = 0; commands && i < commands.size(); ++i) preset.volumeCommands.push_back(ToFourCC(commands.at(i).get()));

  const auto volumeInfo = OptionalContainer<TL::QB::DictionaryRef>(inConfiguration, "volumeInfo");
  if (volumeInfo) preset.volumeInfo = volumeInfo;

  const auto channelCounts = OptionalContainer<TL::QB::ArrayRef>(inConfiguration, "busChannelCounts");
  for (QBIndex i = 0; channelCounts && i < channelCounts.size(); ++i) {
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
    const TL::QB::DictionaryRef root = ReadRootDictionary(inPath);
    QBTypeRef common = Find(root.get(), "CommonData");
    // Covers a missing CommonData as well as one of another kind, and so makes the cast below
    // valid.
    OX_THROW_IF(kArea, !IsKind(common, QBDictionaryGetTypeID()), std::logic_error,
                "Unable to find CommonData dictionary");
    const auto commonData = static_cast<QBDictionaryRef>(common);

    GraphConfigMap map;
    map.commonData.tuningPath = UnderTuningRoot(RequiredString(commonData, "tuningPath"));
    map.commonData.presetPath = UnderTuningRoot(RequiredString(commonData, "presetPath"));
    RequireInsideTuningRoot("the tuning path", map.commonData.tuningPath);
    RequireInsideTuningRoot("the preset path", map.commonData.presetPath);
    if (QBTypeRef prefix = Find(commonData, "tuningFilePrefix")) {
      map.commonData.tuningFilePrefix = TL::QB::ConvertToStdString(prefix);
    }

    QBTypeRef configurations = Find(root.get(), "Configurations");
    // A missing Configurations, or one that is not a dictionary, yields a map with common data and
    // no configurations instead of an error.
    if (IsKind(configurations, QBDictionaryGetTypeID())) {
      const auto dictionary = static_cast<QBDictionaryRef>(configurations);
      const QBIndex count = QBDictionaryGetCount(dictionary);
      std::vector<const void*> keys(static_cast<size_t>(count));
      std::vector<const void*> values(static_cast<size_t>(count));
      QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
      for (size_t i = 0; i < keys.size(); ++i) {
        if (!IsKind(keys[i], QBStringGetTypeID())) throw TL::QB::MakeConvertError();
        if (!IsKind(values[i], QBDictionaryGetTypeID())) throw TL::QB::MakeConstructError();
        const std::string name = TL::QB::ConvertToStdString(keys[i]);
        DSPGraphConfigData configuration = ParseDSPGraphConfigData(static_cast<QBDictionaryRef>(values[i]));
        // The check has to precede the move, which gives the contents of configuration away; a
        // refused configuration never enters the map.
        CheckConfigurationFiles(name, configuration, map.commonData);
        map.configurations[name] = std::move(configuration);
      }
    }
    return map;
  } catch (const std::exception& error) {
    OX_LOG_ERROR(kArea, "Exception getting configuration data from %s : %s", inPath.c_str(), error.what());
    ThrowNamingFile(inPath, error);
  }
}

}  // namespace ox
