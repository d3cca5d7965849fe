/*
 * Answers the property requests that controls have in common and passes on the news when a control
 * changes. A control serves its scope, element, name and manufacturer itself and leaves other
 * properties to HP_Object. A change is turned into device addresses, sent to the owning device and
 * then, rewritten, to the stream that matches. In the other direction, HP_DeviceControlProperty
 * takes a request made to the device, finds the control it concerns and forwards it under the
 * control's own selector; item lookups arrive as a record of input and output buffers and are
 * unpacked first.
 */
#include "hal/HP_Control.h"

#include <cstdio>
#include <cstring>

#include "hal/HP_Device.h"
#include "hal/HP_Stream.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

constexpr CorvailPropertySelector kDataSourceNameForID = corvail::FourCC("lscn");
constexpr CorvailPropertySelector kClockSourceNameForID = corvail::FourCC("lcsn");
constexpr CorvailPropertySelector kNominalLineLevelNameForID = corvail::FourCC("lcnl");
constexpr CorvailPropertySelector kPlayThruDestinationNameForID = corvail::FourCC("mddc");
constexpr CorvailPropertySelector kClockSourceKindForID = corvail::FourCC("csck");

// The host's names of the control base's own properties, for the size messages.
const char* OwnPropertyName(CorvailPropertySelector inSelector) {
  // A null result also means "not one of the control's own", which IsPropertySettable and
  // GetPropertyData rely on. A selector added here becomes read-only and needs its own case in
  // both GetPropertyDataSize and GetPropertyData, whose default writes the manufacturer.
  switch (inSelector) {
    case kCorvailControlPropertyScope: return "kCorvailControlPropertyScope";
    case kCorvailControlPropertyElement: return "kCorvailControlPropertyElement";
    case kCorvailObjectPropertyName: return "kCorvailObjectPropertyName";
    case kCorvailObjectPropertyManufacturer: return "kCorvailObjectPropertyManufacturer";
    default: return nullptr;
  }
}

// The translation properties: item ID in, a name (or for the kind, a u32) out.
struct Translation {
  // The selector as the device receives it. mOutputSize is the exact size the caller's record must
  // state for its output buffer, and mName is used in error messages.
  CorvailPropertySelector mSelector;
  uint32_t mOutputSize;
  const char* mName;
};
constexpr Translation kTranslations[] = {
    {kDataSourceNameForID, sizeof(QBStringRef), "kCorvailDevicePropertyDataSourceNameForIDQBString"},
    {kClockSourceNameForID, sizeof(QBStringRef), "kCorvailDevicePropertyClockSourceNameForIDQBString"},
    {kNominalLineLevelNameForID, sizeof(QBStringRef), "kCorvailDevicePropertyNominalLineLevelNameForIDQBString"},
    {kPlayThruDestinationNameForID, sizeof(QBStringRef), "kCorvailDevicePropertyPlayThruDestinationNameForIDQBString"},
    {kClockSourceKindForID, sizeof(uint32_t), "kCorvailDevicePropertyClockSourceKindForID"},
};

// Null means the request is no lookup and can be forwarded with the caller's buffer as it is.
const Translation* FindTranslation(CorvailPropertySelector inSelector) {
  for (const Translation& translation : kTranslations) {
    if (translation.mSelector == inSelector) return &translation;
  }
  return nullptr;
}

const char* ScopeText(CorvailPropertyScope inScope) {
  switch (inScope) {
    case kCorvailObjectPropertyScopeOutput: return "Output";
    case kCorvailObjectPropertyScopeInput: return "Input";
    case kCorvailObjectPropertyScopePlayThrough: return "Play Through";
    default: return "Global";
  }
}

// Copies as many bytes as T has, so callers name uint32_t where the property is four bytes wide.
// The bytewise copy also serves an unaligned buffer.
template <class T>
void Put(const T& inValue, void* outData) {
  if (outData != nullptr) std::memcpy(outData, &inValue, sizeof(inValue));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
HP_Control::HP_Control(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn,
                       HP_Device* inOwningDevice)
    : HP_Object(inObjectID, inClassID, inPlugIn), mOwningDevice(inOwningDevice) {}

HP_Control::~HP_Control() = default;

VLMutex* HP_Control::GetObjectStateMutex() {
  // The control shares its device's lock, so one lock guards both. Without a device there is none,
  // and callers get null.
  return mOwningDevice != nullptr ? mOwningDevice->GetObjectStateMutex() : nullptr;
}

QBStringRef HP_Control::CopyManufacturer() const {
  // Creates a string, so the receiver must release it; GetPropertyData hands it on to its caller.
  return mOwningDevice != nullptr ? mOwningDevice->CreateManufacturerString() : nullptr;
}

void HP_Control::CheckDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t inDataSize, const char* inPropertyName) const {
  // The expected size comes from the virtual GetPropertyDataSize, so a subclass's own properties
  // are measured by its override. The match is exact: 8 bytes offered for a 4-byte scope are
  // refused, not partly filled.
  OX_THROW_STATUS_IF(kArea, inDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     kCorvailHardwareBadPropertySizeError, "wrong data size for %s", inPropertyName);
}

void HP_Control::CheckSettable(const CorvailPropertyAddress& inAddress) const {
  OX_THROW_STATUS_IF(kArea, !IsPropertySettable(inAddress), kCorvailHardwareIllegalOperationError,
                     "address isn't settable");
}

// ---------------------------------------------------------------------------------------------
bool HP_Control::HasProperty(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case kCorvailControlPropertyScope:
    case kCorvailControlPropertyElement:
    case kHPObjectPropertyListenerAdded:
    case kHPObjectPropertyListenerRemoved:
      return true;
    // Present just when a string can be made: a control without a name, or without a device to ask
    // for the manufacturer, reports that property as missing.
    case kCorvailObjectPropertyName:
    case kCorvailObjectPropertyManufacturer: {
      const QBStringRef text =
          inAddress.mSelector == kCorvailObjectPropertyName ? CopyControlName() : CopyManufacturer();
      QBRelease(text);
      return text != nullptr;
    }
    default:
      return FindPropertyHandler(inAddress) != nullptr;
  }
}

bool HP_Control::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (OwnPropertyName(inAddress.mSelector) != nullptr) return false;
  return HP_Object::IsPropertySettable(inAddress);
}

uint32_t HP_Control::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData) const {
  switch (inAddress.mSelector) {
    case kCorvailControlPropertyScope:
    case kCorvailControlPropertyElement:
      return sizeof(uint32_t);
    case kCorvailObjectPropertyName:
    case kCorvailObjectPropertyManufacturer:
      // The size of the reference, not of the text.
      return sizeof(QBStringRef);
    default:
      return HP_Object::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void HP_Control::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  const char* name = OwnPropertyName(inAddress.mSelector);
  if (name == nullptr) {
    HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckDataSize(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, name);
  // Nothing is copied for a caller without a buffer: the reference would leak.
  if (outData == nullptr) return;
  switch (inAddress.mSelector) {
    case kCorvailControlPropertyScope: Put<uint32_t>(GetScope(), outData); break;
    case kCorvailControlPropertyElement: Put<uint32_t>(GetElement(), outData); break;
    // The reference made by CopyControlName goes to the caller, who must release it.
    case kCorvailObjectPropertyName: Put(CopyControlName(), outData); break;
    default: Put(CopyManufacturer(), outData); break;
  }
}

// ---------------------------------------------------------------------------------------------
void HP_Control::Show() const {
  const std::string name = CopyNameForShow();
  const CorvailClassID classID = GetClassID();
  // The class ID is printed as its four bytes, highest first, so 0x746F676C shows as 'togl'.
  std::printf("CorvailObjectID:\t0x%X\n\tCorvailClassID:\t'%c%c%c%c'\n\tName:\t\t\t%s\n\tScope:\t\t\t%s\n"
              "\tChannel:\t\t%u\n",
              GetObjectID(), static_cast<char>(classID >> 24), static_cast<char>(classID >> 16),
              static_cast<char>(classID >> 8), static_cast<char>(classID), name.c_str(), ScopeText(GetScope()),
              GetElement());
}

// ---------------------------------------------------------------------------------------------
void HP_Control::AnnounceValueChange() {
  std::vector<CorvailPropertyAddress> addresses;
  // The list is built first and sent afterwards. It is empty when the device has no selector for
  // this control, and then nothing goes out.
  GatherValueChangeAddresses(addresses);
  SendChangedAddresses(addresses);
}

void HP_Control::AnnounceRangeChange() {
  std::vector<CorvailPropertyAddress> addresses;
  GatherRangeChangeAddresses(addresses);
  SendChangedAddresses(addresses);
}

void HP_Control::GatherValueChangeAddresses(std::vector<CorvailPropertyAddress>& ioAddresses) const {
  ioAddresses.clear();
  if (mOwningDevice == nullptr) return;
  const HP_Device& device = *mOwningDevice;
  // The device can know one value under up to four selectors, each with its own scope, and
  // listeners on any of them must hear of the change.
  const std::pair<CorvailPropertySelector, CorvailPropertyScope> entries[] = {
      {device.GetValueSelector1(*this), device.GetValueScope1(*this)},
      {device.GetValueSelector2(*this), device.GetValueScope2(*this)},
      {device.GetValueSelector3(*this), device.GetValueScope3(*this)},
      {device.GetValueSelector4(*this), device.GetValueScope4(*this)},
  };
  for (const auto& entry : entries) {
    // A selector of 0 marks an unused slot. Each slot is tested, so A, 0, B, 0 gives two
    // addresses, both with the control's element.
    if (entry.first != 0) ioAddresses.push_back({entry.first, entry.second, GetElement()});
  }
}

void HP_Control::GatherRangeChangeAddresses(std::vector<CorvailPropertyAddress>& ioAddresses) const {
  ioAddresses.clear();
  if (mOwningDevice == nullptr) return;
  const HP_Device& device = *mOwningDevice;
  // A range has two slots, against four for a value; zero slots are skipped in the same way.
  const std::pair<CorvailPropertySelector, CorvailPropertyScope> entries[] = {
      {device.GetRangeSelector1(*this), device.GetRangeScope1(*this)},
      {device.GetRangeSelector2(*this), device.GetRangeScope2(*this)},
  };
  for (const auto& entry : entries) {
    if (entry.first != 0) ioAddresses.push_back({entry.first, entry.second, GetElement()});
  }
}

void HP_Control::SendChangedAddresses(const std::vector<CorvailPropertyAddress>& inAddresses) {
  if (inAddresses.empty() || mOwningDevice == nullptr) return;
  mOwningDevice->PropertiesChanged(static_cast<uint32_t>(inAddresses.size()), inAddresses.data(), true);
  // The first address alone picks the stream, and the full list then goes to it. Finding no stream
  // is no error; the device has been told already.
  HP_Stream* stream = mOwningDevice->FindStreamForAddress(inAddresses.front());
  if (stream == nullptr) return;
  std::vector<CorvailPropertyAddress> streamAddresses = inAddresses;
  for (CorvailPropertyAddress& address : streamAddresses) {
    // The stream is told in its own terms: global scope, with the element renumbered by the
    // stream. Working on a copy keeps the device's list unchanged.
    address.mScope = kCorvailObjectPropertyScopeGlobal;
    address.mElement = stream->MapDeviceElementToStream(address.mElement);
  }
  stream->PropertiesChanged(static_cast<uint32_t>(streamAddresses.size()), streamAddresses.data(), true);
}

// ---------------------------------------------------------------------------------------------
bool HP_DeviceControlProperty::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  HP_Object* control = mOwningDevice->FindControlByAddress(inAddress);
  // Lookups only translate an ID, so they are read-only whatever the control says.
  if (control == nullptr || FindTranslation(inAddress.mSelector) != nullptr) return false;
  // Scope and element have done their work in finding the control. The control itself is addressed
  // by its own selector at global scope, element 0; the other methods here build the same address.
  const CorvailPropertyAddress controlAddress{mOwningDevice->GetControlPropertySelector(inAddress.mSelector),
                                              kCorvailObjectPropertyScopeGlobal, 0};
  return control->IsPropertySettable(controlAddress);
}

uint32_t HP_DeviceControlProperty::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                       uint32_t inQualifierDataSize,
                                                       const void* inQualifierData) const {
  HP_Object* control = mOwningDevice->FindControlByAddress(inAddress);
  if (control == nullptr) return 0;
  // The caller passes the record, so its size counts here, not that of the result it points to.
  if (FindTranslation(inAddress.mSelector) != nullptr) return sizeof(CorvailValueTranslation);
  const CorvailPropertyAddress controlAddress{mOwningDevice->GetControlPropertySelector(inAddress.mSelector),
                                              kCorvailObjectPropertyScopeGlobal, 0};
  return control->GetPropertyDataSize(controlAddress, inQualifierDataSize, inQualifierData);
}

void HP_DeviceControlProperty::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t& ioDataSize,
                                               void* outData) const {
  HP_Object* control = mOwningDevice->FindControlByAddress(inAddress);
  // Without a control the call returns with the size and the buffer untouched; GetPropertyDataSize
  // gives 0 in that case.
  if (control == nullptr) return;
  const CorvailPropertyAddress controlAddress{mOwningDevice->GetControlPropertySelector(inAddress.mSelector),
                                              kCorvailObjectPropertyScopeGlobal, 0};
  const Translation* translation = FindTranslation(inAddress.mSelector);
  if (translation == nullptr) {
    control->GetPropertyData(controlAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  const char* name = translation->mName;
  OX_THROW_STATUS_IF(kArea, ioDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     kCorvailHardwareBadPropertySizeError, "wrong data size for %s", name);
  if (outData == nullptr) return;
  // The record may sit anywhere in the caller's memory: copied out rather than cast.
  CorvailValueTranslation record;
  std::memcpy(&record, outData, sizeof(record));
  const CorvailValueTranslation* theTranslationData = &record;
  OX_THROW_STATUS_IF(kArea, theTranslationData->mInputDataSize != sizeof(uint32_t),
                     kCorvailHardwareBadPropertySizeError, "wrong input data size for %s", name);
  OX_THROW_STATUS_IF_NULL(kArea, theTranslationData->mInputData, kCorvailHardwareBadPropertySizeError,
                          "wrong input data buffer for %s", name);
  // Compared with the table, so a caller that made room for a 4-byte kind can't have an 8-byte
  // name reference written past its buffer.
  OX_THROW_STATUS_IF(kArea, theTranslationData->mOutputDataSize != translation->mOutputSize,
                     kCorvailHardwareBadPropertySizeError, "wrong output data size for %s", name);
  OX_THROW_STATUS_IF_NULL(kArea, theTranslationData->mOutputData, kCorvailHardwareBadPropertySizeError,
                          "wrong output data buffer for %s", name);
  // A local copy, since the control takes the size by reference; a change to it doesn't reach the
  // caller's record.
  uint32_t outputSize = translation->mOutputSize;
  // The item ID travels as the qualifier. On a 64-bit host a name lookup passes 4 bytes of ID in
  // and offers 8 bytes at mOutputData for the reference; the record itself is not written back.
  control->GetPropertyData(controlAddress, sizeof(uint32_t), theTranslationData->mInputData, outputSize,
                           theTranslationData->mOutputData);
}

void HP_DeviceControlProperty::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                               const CorvailTimeStamp* inWhen) {
  HP_Object* control = mOwningDevice->FindControlByAddress(inAddress);
  // A write for which no control is found is dropped without an error.
  if (control == nullptr) return;
  const CorvailPropertyAddress controlAddress{mOwningDevice->GetControlPropertySelector(inAddress.mSelector),
                                              kCorvailObjectPropertyScopeGlobal, 0};
  // Nothing is checked here: whether the write is allowed and its size is right is left to the
  // control, as HP_BooleanControl does for its value.
  control->SetPropertyData(controlAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

}  // namespace ox
