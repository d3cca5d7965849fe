// Where the tuning files lie and which loader reads which kind into the tuning manager.
#include <filesystem>
#include <string>

#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {

const char* const kTuningHALFolderName = "HAL";

namespace {

std::string TextOf(QBStringRef string) { return TL::QB::StringToStdString(string); }

// Hands the three components to the manager; true when the file loaded.
bool Load(TuningPListMgr& manager, QBStringRef first, const char* second, const char* fileName, uint32_t kind) {
  // The two string holders must stay alive until LoadPListFile returns, because only their raw
  // references are passed on. A null file name is sent as an empty string, and the manager's
  // status of 0 becomes true.
  const TL::QB::StringRef secondString = TL::QB::MakeString(second);
  const TL::QB::StringRef nameString = TL::QB::MakeString(fileName != nullptr ? fileName : "");
  return manager.LoadPListFile(first, secondString.get(), nameString.get(), kind) == 0;
}

bool Load(TuningPListMgr& manager, const char* first, const char* second, const char* fileName, uint32_t kind) {
  const TL::QB::StringRef firstString = TL::QB::MakeString(first);
  return Load(manager, firstString.get(), second, fileName, kind);
}

// Passing null to a %s format is undefined, so the log calls send file names through here. The
// dictionary lookups do too, which gives them the same empty name that Load used.
const char* NameText(const char* fileName) { return fileName != nullptr ? fileName : ""; }

}  // namespace

// Like the other loaders, reports success by handing back the manager it was given and failure by
// null, so a caller can chain the result or test it. It logs nothing itself; the wrappers add a
// warning that fits their kind of file.
TuningPListMgr* LoadGenericTuningFile(TuningPListMgr* manager, const char* folder, const char* fileName,
                                      uint32_t kind) {
  if (manager == nullptr) return nullptr;
  return Load(*manager, "Generic", folder, fileName, kind) ? manager : nullptr;
}

TuningPListMgr* LoadGenericStripFile(TuningPListMgr* manager, const char* fileName) {
  if (manager == nullptr) return nullptr;
  if (LoadGenericTuningFile(manager, "OXT", fileName, TuningPListMgr::kKind_UnitStrip) != nullptr) return manager;
  OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find strips file Generic/%s/%s", "OXT", NameText(fileName));
  return nullptr;
}

// Differs from the generic loader in taking the first path component from the caller. The file is
// read from the OXT subfolder as unit strips, and a null manager returns null without a warning.
TuningPListMgr* LoadModelStripFile(TuningPListMgr* manager, const char* fileName, QBStringRef modelFolder) {
  if (manager == nullptr) return nullptr;
  if (Load(*manager, modelFolder, "OXT", fileName, TuningPListMgr::kKind_UnitStrip)) return manager;
  OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find strips file %s/%s/%s", TextOf(modelFolder).c_str(), "OXT",
                 NameText(fileName));
  return nullptr;
}

TuningPListMgr* LoadHeadphonesPresetFile(TuningPListMgr* manager, const char* fileName) {
  if (manager == nullptr) return nullptr;
  if (LoadGenericTuningFile(manager, "Headphones", fileName, TuningPListMgr::kKind_UnitPreset) != nullptr) {
    return manager;
  }
  OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find preset file %s/%s/%s", "Generic", "Headphones",
                 NameText(fileName));
  return nullptr;
}

// The caller chooses the kind here, whereas the strip and preset loaders fix it. The subfolder is
// always MR.
TuningPListMgr* LoadModelTuningFile(TuningPListMgr* manager, const char* fileName, QBStringRef modelFolder,
                                    uint32_t kind) {
  if (manager == nullptr) return nullptr;
  if (Load(*manager, modelFolder, "MR", fileName, kind)) return manager;
  OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find preset file %s/%s/%s", TextOf(modelFolder).c_str(), "MR",
                 NameText(fileName));
  return nullptr;
}

TuningPListMgr* LoadGenericPresetFile(TuningPListMgr* manager, const char* fileName) {
  if (manager == nullptr) return nullptr;
  if (LoadGenericTuningFile(manager, "OXT", fileName, TuningPListMgr::kKind_UnitPreset) != nullptr) return manager;
  OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find preset file %s/%s/%s", "Generic", "OXT", NameText(fileName));
  return nullptr;
}

// Loads the file, then asks the manager for the dictionary by the same name and kind. Null can
// mean three things: no manager (silent), a file that did not load (warning), or a loaded file
// without the dictionary (error).
QBDictionaryRef GetANCDictionary(const char* name, QBStringRef modelFolder, TuningPListMgr* manager) {
  if (manager == nullptr) return nullptr;
  if (!Load(*manager, modelFolder, "ANC", name, TuningPListMgr::kKind_PropertyList)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find strips file %s/%s/%s", TextOf(modelFolder).c_str(), "ANC",
                   NameText(name));
    return nullptr;
  }
  // The kind has to equal the one used for loading just above. GetSidetoneDictionary follows the
  // same rule with unit presets instead of property lists.
  QBDictionaryRef dictionary = manager->GetStripDictionary(NameText(name), TuningPListMgr::kKind_PropertyList);
  if (dictionary == nullptr) OX_LOG_ERROR(kLogArea_RoutingUtilities, "Failed to get ANC dictionary from disk tunings");
  return dictionary;
}

QBDictionaryRef GetSidetoneDictionary(const char* name, QBStringRef modelFolder, TuningPListMgr* manager) {
  if (manager == nullptr) return nullptr;
  if (!Load(*manager, modelFolder, "Sidetone", name, TuningPListMgr::kKind_UnitPreset)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Cannot find preset file %s/%s/%s", TextOf(modelFolder).c_str(),
                   "Sidetone", NameText(name));
    return nullptr;
  }
  QBDictionaryRef dictionary = manager->GetStripDictionary(NameText(name), TuningPListMgr::kKind_UnitPreset);
  if (dictionary == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Failed to get sidetone dictionary from sidetone preset file");
  }
  return dictionary;
}

// The result ends in a slash, so a file name can be appended directly: folder F gives the tuning
// root followed by /F/OXT/.
std::string GetTuningDirectoryPath(QBStringRef folder) {
  return std::string(kTuningRootPath) + "/" + TextOf(folder) + "/OXT/";
}

// The extension is always added, so the file must be named without it; "a.plist" would become
// "a.plist.plist".
std::string GetFIRCoefficientsPath(QBStringRef modelFolder, const std::string& file) {
  return std::string(kTuningRootPath) + "/" + TextOf(modelFolder) + "/MR/" + file + ".plist";
}

std::string GetSiblingFilePath(const std::string& graphPath, const std::string& name, const std::string& suffix) {
  // The suffix is added only when it is non-empty and occurs nowhere in the name. With graph path
  // /a/b/g.x, name "ir" and suffix ".wav" the result is /a/b/ir.wav, and "ir.wav" gives the same
  // path.
  const std::string fileName = suffix.empty() || name.find(suffix) != std::string::npos ? name : name + suffix;
  return (std::filesystem::path(graphPath).parent_path() / fileName).string();
}

}  // namespace ox
