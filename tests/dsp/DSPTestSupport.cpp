/*
 * Ties components that are registered once per process to unit factories that tests can swap
 * later. The registered closure calls MakeUnit, which looks up the maker for its sub-type on every
 * creation, so SetUnitMaker needs no new registration. MakeInstance installs a maker for a single
 * creation and notes the unit it made. SetUpDSPTests has to come first: it registers the
 * components and fills the private preferences folder before logging is initialised and the
 * subscriptions reload.
 */
#include "DSPTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "dsp/DSPProcessorManager.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/PreferenceSubscriptions.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

namespace {

std::mutex sMakersMutex;
std::map<uint32_t, UnitMaker>& Makers() {
  static std::map<uint32_t, UnitMaker> makers;
  return makers;
}

std::unique_ptr<mirelon::Unit> MakeUnit(uint32_t subType) {
  UnitMaker maker;
  {
    // The lock covers the copy of the maker, not its call, so a maker may itself call SetUnitMaker
    // without deadlocking on this mutex. A sub-type without an entry gets an empty function here
    // and ends in the default unit below.
    std::lock_guard<std::mutex> lock(sMakersMutex);
    maker = Makers()[subType];
  }
  if (maker) return maker();
  return PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2))();
}

}  // namespace

void SetUnitMaker(uint32_t subType, UnitMaker maker) {
  std::lock_guard<std::mutex> lock(sMakersMutex);
  Makers()[subType] = std::move(maker);
}

UnitMaker PassThrough(uint32_t inputs, uint32_t outputs, const CorvailStreamBasicDescription& format,
                      const mirelon::Unit::Options& options) {
  return [=] { return std::unique_ptr<mirelon::Unit>(new mirelon::PassThroughUnit(inputs, outputs, format, options)); };
}

MadeInstance MakeInstance(UnitMaker maker, uint32_t flags, uint32_t subType) {
  MadeInstance made;
  mirelon::Unit** unit = &made.unit;
  // The closure writes through a pointer into the local result, so it must not outlive this call;
  // that is why the maker is set back to null before the return.
  SetUnitMaker(subType, [maker, unit] {
    std::unique_ptr<mirelon::Unit> u = maker();
    *unit = u.get();
    return u;
  });
  made.instance = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(subType, flags);
  SetUnitMaker(subType, nullptr);
  return made;
}

const std::string& DSPTestPreferencesFolder() {
  // Made fresh: a folder named after the process ID would hand a later process of the same ID
  // the keys an earlier one wrote.
  static const struct Folder {
    Folder() {
      path = (std::filesystem::temp_directory_path() / "orvex-dsp-XXXXXX").string();
      // mkdtemp replaces the six X characters in place, so afterwards path names the folder that
      // was made.
      if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } folder;
  return folder.path;
}

void SetUpDSPTests(bool inTestGraphComponent) {
  static const bool done = [inTestGraphComponent] {
    for (uint32_t subType : {kTestSubType, kGraphSubType}) {
      if (subType == kGraphSubType && !inTestGraphComponent) continue;
      mirelon::RegisterComponent(mirelon::EffectDescription(subType), "Test Maker:  Test Unit ",
                                 [subType] { return MakeUnit(subType); });
    }
    const std::string& folder = DSPTestPreferencesFolder();
    QBPreferencesSetDirectoryForTesting(folder.c_str());
    const TL::QB::DictionaryRef keys = TL::QB::MakeDictionary(
        std::map<std::string, TL::QB::ObjectRef>{{"tracedsp", TL::QB::MakeString("minutiae")}});
    if (!QBPropertyListWriteToFile(keys.get(), (folder + "/quarnell.corvail.plist").c_str(),
                                   kQBPropertyListXMLFormat_v1_0, nullptr)) {
      std::abort();
    }
    ox::InitializeLogging();
    ox::PreferenceSubscriptions::ReloadAll();
    logging::SetConfiguration("quarnell.corvail=debug");
    ox::AsyncExecutorImpl::InitializeShared();
    return true;
  }();
  (void)done;
}

}  // namespace oxtest
