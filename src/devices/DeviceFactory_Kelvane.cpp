/*
 * Holds the parts of the device factory that do not depend on a particular device kind: the UID
 * comparison, the ownership of new devices and the sub-port policy tables. Adopt ties
 * DestroyDevice to the shared reference, so the last release goes through the destruction manager
 * while there is one. Each policy builder passes two literal tables to MakePolicy, and
 * MakeConfiguration turns their text into four-character codes. The two tables are written out
 * separately, one from port type to data sources and one from data source to port types, and
 * neither is derived from the other.
 */
#include "devices/DeviceFactory_Kelvane.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "physical/PhysicalDevice.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// The rows are written as text; FourCC takes only literals.
uint32_t Code(const char* inCode) {
  // The first character lands in the top byte: "pmbi" is 0x70, 0x6D, 0x62, 0x69 and gives
  // 0x706D6269. Going through unsigned char keeps a byte above 0x7F from sign-extending over its
  // neighbours. Four characters are read with no length check, so a shorter key in a table would
  // read beyond its text.
  return (static_cast<uint32_t>(static_cast<unsigned char>(inCode[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(inCode[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(inCode[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(inCode[3]));
}

// One key's entries, appended in order.
struct PolicyRow {
  // Both fields refer to storage made by the caller's braces. A row therefore has to be used up
  // during the call and cannot be kept.
  const char* mKey;
  std::initializer_list<const char*> mValues;
};

SubPortPolicyConfiguration MakeConfiguration(std::initializer_list<PolicyRow> inPortTypes,
                                             std::initializer_list<PolicyRow> inDataSources) {
  SubPortPolicyConfiguration configuration;
  // The address of the function is stored, not its result, so building a policy does not fetch the
  // database here.
  configuration.mTransducerDatabase = &DeviceSettingsFactory::GetTransducerDatabase;
  for (const PolicyRow& row : inPortTypes) {
    for (const char* dataSource : row.mValues) {
      // The row {"pmbi", {"imic", "imi1"}} makes two calls, first with 'imic' and then with
      // 'imi1'.
      configuration.AddDataSourceForPortType(Code(row.mKey), Code(dataSource));
    }
  }
  // The reverse direction is filled from its own table: {"emic", {"pmwi", "ptti"}} gives 'emic'
  // two port types. A source missing here gets no port type, even if the first table names it.
  for (const PolicyRow& row : inDataSources) {
    for (const char* portType : row.mValues) {
      configuration.AddPortTypeForDataSource(Code(row.mKey), Code(portType));
    }
  }
  return configuration;
}

std::unique_ptr<SubPortPolicy> MakePolicy(CorvailObjectID inObjectID, std::initializer_list<PolicyRow> inPortTypes,
                                          std::initializer_list<PolicyRow> inDataSources) {
  return std::make_unique<SubPortPolicy>(inObjectID, MakeConfiguration(inPortTypes, inDataSources));
}

}  // namespace

bool DeviceFactory_Kelvane::UIDMatchesAny(QBStringRef inUID, const char* inFirst, const char* inSecond,
                                          const char* inThird) {
  // Without this a null UID would reach the string conversion; it matches no name.
  if (inUID == nullptr) return false;
  const std::string uid = QBStringToStdString(inUID);
  for (const char* name : {inFirst, inSecond, inThird}) {
    // Null names are unused slots, which lets callers with one or two names share this method.
    if (name != nullptr && uid == name) return true;
  }
  return false;
}

void DeviceFactory_Kelvane::DestroyDevice(PhysicalDevice* inDevice) {
  // A deleter must not throw: a reference dropped after the managers went deletes at once.
  const SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  // Looked up on each call and allowed to be null, since a device can outlive the manager.
  ObjectDestructionManager* const destruction = ObjectDestructionManager::FindInstance();
  if (destruction == nullptr) {
    OX_LOG_ERROR(kLogArea_Device, "No ObjectDestructionManager: deleting device %p at once.",
                 static_cast<void*>(inDevice));
    delete inDevice;
    return;
  }
  // Deferral needs both the settings manager and a valid serialization context; if either is
  // missing, the destruction manager is told not to defer.
  const bool deferred = settings != nullptr && settings->IsSerializationContextValid();
  ObjectList objects{inDevice};
  destruction->DestroyObjects(objects, deferred);
}

std::shared_ptr<PhysicalDevice> DeviceFactory_Kelvane::Adopt(PhysicalDevice* inDevice) {
  // A failed control-block allocation hands the device to the deleter before it rethrows.
  return std::shared_ptr<PhysicalDevice>(inDevice, &DeviceFactory_Kelvane::DestroyDevice);
}

// The tables are not mirror images: 'pmbi' lists two sources, while seven sources lead back to it.
std::unique_ptr<SubPortPolicy> DeviceFactory_Kelvane::MakeCodecSubPortPolicy(CorvailObjectID inObjectID) {
  return MakePolicy(inObjectID, {{"pmbi", {"imic", "imi1"}}, {"pmwi", {"emic"}}, {"ptti", {"emic"}}},
                    {{"emic", {"pmwi", "ptti"}},
                     {"imic", {"pmbi"}},
                     {"imi1", {"pmbi"}},
                     {"smic", {"pmbi"}},
                     {"imi2", {"pmbi"}},
                     {"lmic", {"pmbi"}},
                     {"fmic", {"pmbi"}},
                     {"beam", {"pmbi"}}});
}

// The codec's tables without 'emic' and its two port types, 'pmwi' and 'ptti'.
std::unique_ptr<SubPortPolicy> DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy(CorvailObjectID inObjectID) {
  return MakePolicy(inObjectID, {{"pmbi", {"imic", "imi1"}}},
                    {{"imic", {"pmbi"}},
                     {"imi1", {"pmbi"}},
                     {"smic", {"pmbi"}},
                     {"imi2", {"pmbi"}},
                     {"lmic", {"pmbi"}},
                     {"fmic", {"pmbi"}},
                     {"beam", {"pmbi"}}});
}

// Adds 'puln' and 'pref' to the codec's set. 'refM' leads back to 'pref' although the forward row
// lists just 'refL' and 'refR'.
std::unique_ptr<SubPortPolicy> DeviceFactory_Kelvane::MakeVoiceSubPortPolicy(CorvailObjectID inObjectID) {
  return MakePolicy(inObjectID,
                    {{"pmbi", {"imic", "imi1"}},
                     {"pmwi", {"emic"}},
                     {"ptti", {"emic"}},
                     {"puln", {"vceL", "vceR"}},
                     {"pref", {"refL", "refR"}}},
                    {{"emic", {"pmwi", "ptti"}},
                     {"imic", {"pmbi"}},
                     {"imi1", {"pmbi"}},
                     {"smic", {"pmbi"}},
                     {"imi2", {"pmbi"}},
                     {"fmic", {"pmbi"}},
                     {"lmic", {"pmbi"}},
                     {"vceL", {"puln"}},
                     {"vceR", {"puln"}},
                     {"refL", {"pref"}},
                     {"refR", {"pref"}},
                     {"refM", {"pref"}},
                     {"beam", {"pmbi"}}});
}

// Here one source can serve two port types: 'imic' leads to 'pmbi' and then 'panc', in that order
// of insertion. 'lmic' and 'beam' stay with 'pmbi' alone.
std::unique_ptr<SubPortPolicy> DeviceFactory_Kelvane::MakeReferenceSubPortPolicy(CorvailObjectID inObjectID) {
  return MakePolicy(
      inObjectID,
      {{"pmbi", {"imic", "imi1"}},
       {"pmwi", {"emic"}},
       {"ptti", {"emic"}},
       {"puln", {"vceL", "vceR"}},
       {"pspr", {"spV0", "spI0", "spP0", "spB0", "spF0"}},
       {"pref", {"refL", "refR"}},
       {"panc", {"ANCm", "ANCp"}}},
      {{"emic", {"pmwi", "ptti"}}, {"imic", {"pmbi", "panc"}}, {"imi1", {"pmbi", "panc"}}, {"smic", {"pmbi", "panc"}},
       {"imi2", {"pmbi", "panc"}}, {"fmic", {"pmbi", "panc"}}, {"lmic", {"pmbi"}},         {"vceL", {"puln"}},
       {"vceR", {"puln"}},         {"spV0", {"pspr"}},         {"spI0", {"pspr"}},         {"spP0", {"pspr"}},
       {"spB0", {"pspr"}},         {"spF0", {"pspr"}},         {"refL", {"pref", "panc"}}, {"refR", {"pref", "panc"}},
       {"refM", {"pref", "panc"}}, {"ANCm", {"panc"}},         {"ANCp", {"panc"}},         {"beam", {"pmbi"}}});
}

// 'ANCm' and 'ANCM' differ in the case of the last letter and so are two separate codes; the
// forward row holds the first of them.
std::unique_ptr<SubPortPolicy> DeviceFactory_Kelvane::MakeExtendedHapticDebugSubPortPolicy(CorvailObjectID inObjectID) {
  return MakePolicy(inObjectID, {{"panc", {"ANCm", "ANCp"}}},
                    {{"imic", {"panc"}},
                     {"smic", {"panc"}},
                     {"fmic", {"panc"}},
                     {"ANCm", {"panc"}},
                     {"ANCM", {"panc"}},
                     {"ANCp", {"panc"}}});
}

}  // namespace ox
