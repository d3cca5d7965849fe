#include "volume/VolumeControl.h"

#include <cstring>

#include "fennick/QBDictionary.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"
#include "volume/ExternalHardwareVolumeHandler.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

}  // namespace

bool MatchesListedAddress(const std::vector<CorvailPropertyAddress>& inList, const CorvailPropertyAddress& inAddress) {
  for (const CorvailPropertyAddress& listed : inList) {
    if (IsCongruentPropertyAddress(listed, inAddress)) return true;
  }
  return false;
}

ExternalVolumeHandlerRecord ReadExternalVolumeHandler(uint32_t inDataSize, const void* inData) {
  OX_PRECONDITION(kArea, inData != nullptr && inDataSize >= sizeof(ExternalVolumeHandlerRecord));
  ExternalVolumeHandlerRecord record;
  std::memcpy(&record, inData, sizeof(record));
  if (record.IsEmpty()) return ExternalVolumeHandlerRecord();
  OX_THROW_STATUS_IF(kArea, record.Resolve() == nullptr, kCorvailHardwareIllegalOperationError,
                     "Attempt to register an external volume handler the host did not issue.");
  return record;
}

void CallExternalVolumeHandler(const ExternalVolumeHandlerRecord& inRecord, float inScalarVolume) {
  if (inRecord.IsEmpty()) return;
  const CorvailVolumeNotificationProc proc = inRecord.Resolve();
  if (proc == nullptr) return;
  proc(0, reinterpret_cast<void*>(static_cast<uintptr_t>(inRecord.mContext)), inScalarVolume);
}

void ApplyDuckingRequest(const std::shared_ptr<VolumeCommand>& inCommand, uint32_t inDataSize, const void* inData) {
  if (inCommand == nullptr) {
    OX_ASSERT(kArea, false, "Ducking is not supported!");
    return;
  }
  if (!inCommand->SupportsDucking()) OX_ASSERT(kArea, false, "Ducking is not supported!");
  OX_PRECONDITION(kArea, inData != nullptr && inDataSize == sizeof(QBDictionaryRef));
  QBTypeRef object = nullptr;
  std::memcpy(&object, inData, sizeof(object));
  // The reference is the only thing read from the client's data; it must be a dictionary.
  OX_THROW_STATUS_IF(kArea, object == nullptr || QBGetTypeID(object) != QBDictionaryGetTypeID(),
                     kCorvailHardwareIllegalOperationError, "kOrvexDevicePropertyDucking - a dictionary is required");
  const VLQBDictionary dictionary(static_cast<QBDictionaryRef>(QBRetain(object)));
  struct Key {
    const char* mText;
    const char* mMessage;
  };
  static constexpr Key kKeys[] = {
      {"ducking type", "kOrvexDevicePropertyDucking - kOrvexPlugInDuckingTypeKey is required"},
      {"ducking enable", "kOrvexDevicePropertyDucking - kOrvexPlugInDuckingEnableKey is required"},
      {"ducking gain", "kOrvexDevicePropertyDucking - kOrvexPlugInDuckingGainKey is required"},
      {"ducking time", "kOrvexDevicePropertyDucking - kOrvexPlugInDuckingTimeKey is required"},
  };
  for (const Key& key : kKeys) {
    const TL::QB::StringRef text = TL::QB::MakeString(key.mText);
    if (QBDictionaryContainsKey(dictionary.Get(), text.get())) continue;
    OX_THROW_STATUS(kArea, kCorvailHardwareIllegalOperationError, "%s", key.mMessage);
  }
  uint32_t type = 0;
  uint32_t enable = 0;
  float gain = 0.0f;
  float time = 0.0f;
  VLQBDictionary::GetUInt32(dictionary.Get(), TL::QB::MakeString(kKeys[0].mText).get(), type);
  VLQBDictionary::GetUInt32(dictionary.Get(), TL::QB::MakeString(kKeys[1].mText).get(), enable);
  VLQBDictionary::GetFloat32(dictionary.Get(), TL::QB::MakeString(kKeys[2].mText).get(), gain);
  VLQBDictionary::GetFloat32(dictionary.Get(), TL::QB::MakeString(kKeys[3].mText).get(), time);
  inCommand->SetDuck(type, enable, gain, time);
}

void ConvertOnCurve(const VLVolumeCurve& inCurve, CorvailPropertySelector inSelector, uint32_t& ioDataSize,
                    void* ioData) {
  const float value = ReadPropertyData<float>(ioDataSize, ioData);
  StorePropertyData<float>(
      inSelector == corvail::FourCC("v2db") ? inCurve.ConvertScalarToDB(value) : inCurve.ConvertDBToScalar(value),
      ioDataSize, ioData);
}

void SetSingleRange(VLVolumeCurve& ioCurve, uint32_t inTransferFunction, double inMinimumDB, double inMaximumDB) {
  const int32_t rawMinimum = ioCurve.GetMinimumRaw();
  const int32_t rawMaximum = ioCurve.GetMaximumRaw();
  ioCurve.SetTransferFunction(inTransferFunction);
  ioCurve.ClearRanges();
  ioCurve.AddRange(rawMinimum, rawMaximum, static_cast<float>(inMinimumDB), static_cast<float>(inMaximumDB));
}

CorvailStatus DeviceRelayLedger::Add(Object* inDevice, const CorvailPropertyAddress& inTrigger,
                                     ObjectRelayedListenerProc inProc, void* inClientData) {
  const CorvailStatus status = Object::AddListenerRelay(inDevice, inTrigger, inProc, inClientData);
  if (status != 0) return status;
  std::lock_guard<std::mutex> lock(mMutex);
  ++mCounts[Key{inTrigger.mSelector, inTrigger.mScope, inTrigger.mElement}];
  return 0;
}

void DeviceRelayLedger::Remove(Object* inDevice, const CorvailPropertyAddress& inTrigger,
                               ObjectRelayedListenerProc inProc, void* inClientData) {
  Object::RemoveListenerRelay(inDevice, inTrigger, inProc, inClientData);
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mCounts.find(Key{inTrigger.mSelector, inTrigger.mScope, inTrigger.mElement});
  if (found != mCounts.end() && --found->second == 0) mCounts.erase(found);
}

void DeviceRelayLedger::RemoveAll(Object* inDevice, ObjectRelayedListenerProc inProc, void* inClientData) {
  std::map<Key, uint32_t> counts;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    counts.swap(mCounts);
  }
  for (const auto& entry : counts) {
    const CorvailPropertyAddress address{std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first)};
    for (uint32_t i = 0; i < entry.second; ++i) Object::RemoveListenerRelay(inDevice, address, inProc, inClientData);
  }
}

void ThrowUnsupportedAddress() {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnknownPropertyError, "Unsupported selector, scope, or element");
}

void ThrowDataSizeInsufficient() {
  OX_THROW_STATUS(kArea, kCorvailHardwareBadPropertySizeError, "Data size insufficient.");
}

void ThrowNotSettable() {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnsupportedOperationError, "Property is not settable.");
}

}  // namespace ox
