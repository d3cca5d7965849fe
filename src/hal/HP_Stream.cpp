/*
 * Answers the property requests made of a stream. Each request first takes the owning device's
 * state mutex. Queries then look the selector up in a small table of identity properties: a hit is
 * answered here, a miss goes to HP_Object, with which the format list is registered between
 * Initialize and Teardown. Writes go straight to HP_Object. Most names are asked of the owning
 * device, the element names after the stream's element has been mapped to a device channel.
 */
#include "hal/HP_Stream.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "hal/HP_Device.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

constexpr CorvailPropertySelector kElementCategoryNameSelector = corvail::FourCC("lccn");
constexpr CorvailPropertySelector kElementNumberNameSelector = corvail::FourCC("lcnn");

// The identity properties the stream answers itself, with the host's names for the size message.
struct OwnSelector {
  CorvailPropertySelector mSelector;
  // Also serves as the type tag: a row as wide as a QBStringRef is treated as a string, any other
  // as a uint32_t. This relies on pointers being wider than four bytes.
  uint32_t mSize;
  const char* mName;
};
constexpr OwnSelector kOwnSelectors[] = {
    {kCorvailObjectPropertyName, sizeof(QBStringRef), "kCorvailObjectPropertyName"},
    {kCorvailObjectPropertyManufacturer, sizeof(QBStringRef), "kCorvailObjectPropertyManufacturer"},
    {kCorvailObjectPropertyElementName, sizeof(QBStringRef), "kCorvailObjectPropertyElementName"},
    {kElementCategoryNameSelector, sizeof(QBStringRef), "kCorvailObjectPropertyElementCategoryName"},
    {kElementNumberNameSelector, sizeof(QBStringRef), "kCorvailObjectPropertyElementNumberName"},
    {kCorvailStreamPropertyDirection, sizeof(uint32_t), "kCorvailStreamPropertyDirection"},
    {kCorvailStreamPropertyTerminalType, sizeof(uint32_t), "kCorvailStreamPropertyTerminalType"},
    {kCorvailStreamPropertyStartingChannel, sizeof(uint32_t), "kCorvailStreamPropertyStartingChannel"},
    {kCorvailStreamPropertyLatency, sizeof(uint32_t), "kCorvailStreamPropertyLatency"},
};

// The answer points into the static table and stays valid for good. Null tells the caller to pass
// the request on to HP_Object.
const OwnSelector* FindOwnSelector(CorvailPropertySelector selector) {
  for (const OwnSelector& own : kOwnSelectors) {
    if (own.mSelector == selector) return &own;
  }
  return nullptr;
}

bool IsStringSelector(CorvailPropertySelector selector) {
  const OwnSelector* own = FindOwnSelector(selector);
  return own != nullptr && own->mSize == sizeof(QBStringRef);
}

// Holds the device's state mutex for one property operation, unless the caller holds it already.
class DeviceStateHold {
 public:
  explicit DeviceStateHold(VLMutex* mutex) {
    // The locker cannot exist without a mutex, hence the optional: for a stream without a device
    // it stays empty and the operation runs unlocked.
    if (mutex != nullptr) mLocker.emplace(*mutex);
  }

 private:
  std::optional<VLMutex::Locker> mLocker;
};

}  // namespace

HP_Stream::HP_Stream(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn,
                     HP_Device* inOwningDevice, bool inIsInput, uint32_t inStartingChannel)
    : HP_Object(inObjectID, inClassID, inPlugIn),
      mOwningDevice(inOwningDevice),
      mIsInput(inIsInput),
      mStartingChannel(inStartingChannel) {}

HP_Stream::~HP_Stream() = default;

void HP_Stream::Initialize() {
  mFormatList = std::make_unique<HP_FormatList>(this);
  // The base gets a plain pointer while mFormatList keeps the ownership, so the list has to stay
  // alive until RemovePropertyHandler has run.
  AddPropertyHandler(mFormatList.get());
}

void HP_Stream::Teardown() {
  // Makes a second Teardown, or one without Initialize, do nothing.
  if (mFormatList == nullptr) return;
  // Unregistering comes before the reset, otherwise the base would be left with a pointer to a
  // destroyed handler.
  RemovePropertyHandler(mFormatList.get());
  mFormatList.reset();
}

VLMutex* HP_Stream::GetObjectStateMutex() { return GetDeviceStateMutex(); }

VLMutex* HP_Stream::GetDeviceStateMutex() const {
  return mOwningDevice != nullptr ? mOwningDevice->GetObjectStateMutex() : nullptr;
}

uint32_t HP_Stream::GetCurrentNumberChannels() const {
  return mFormatList != nullptr ? mFormatList->GetCurrentFormat().mChannelsPerFrame : 0;
}

// The scope of the incoming address is ignored and replaced by the stream's direction. With
// starting channel 3, stream element 1 becomes device element 3 and element 2 becomes 2 + 3 - 1 =
// 4.
CorvailPropertyAddress HP_Stream::MapAddressToDevice(const CorvailPropertyAddress& inAddress) const {
  CorvailPropertyAddress mapped = inAddress;
  mapped.mScope = mIsInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput;
  // The master element stands for the whole stream, not a channel, so it must not be shifted: with
  // starting channel 3 it would turn into channel 2.
  if (inAddress.mElement != kCorvailObjectPropertyElementMaster) {
    mapped.mElement = inAddress.mElement + mStartingChannel - 1;
  }
  return mapped;
}

// The inverse of MapAddressToDevice: with starting channel 3, device element 4 gives 4 - 3 + 1 =
// 2. The arithmetic is unsigned, so a channel passed in must not lie below the starting channel.
uint32_t HP_Stream::MapDeviceElementToStream(uint32_t inDeviceElement) const {
  if (inDeviceElement == kCorvailObjectPropertyElementMaster) return kCorvailObjectPropertyElementMaster;
  return inDeviceElement - mStartingChannel + 1;
}

// ---------------------------------------------------------------------------------------------
QBStringRef HP_Stream::CopyName() const { return nullptr; }

QBStringRef HP_Stream::CopyManufacturerName() const {
  return mOwningDevice != nullptr ? mOwningDevice->CreateManufacturerString() : nullptr;
}

QBStringRef HP_Stream::CopyElementName(const CorvailPropertyAddress& inAddress) const {
  return mOwningDevice != nullptr ? mOwningDevice->CreateElementNameString(MapAddressToDevice(inAddress)) : nullptr;
}

QBStringRef HP_Stream::CopyElementCategoryName(const CorvailPropertyAddress& inAddress) const {
  return mOwningDevice != nullptr ? mOwningDevice->CreateElementCategoryNameString(MapAddressToDevice(inAddress))
                                  : nullptr;
}

QBStringRef HP_Stream::CopyElementNumberName(const CorvailPropertyAddress& inAddress) const {
  return mOwningDevice != nullptr ? mOwningDevice->CreateElementNumberNameString(MapAddressToDevice(inAddress))
                                  : nullptr;
}

// ---------------------------------------------------------------------------------------------
namespace {

// The string answer of one of the five string selectors (+1, may be null).
QBStringRef CopyStringFor(const HP_Stream& stream, const CorvailPropertyAddress& address) {
  // The Copy methods are virtual, so a subclass that supplies a name changes both HasProperty and
  // GetPropertyData through this one switch.
  switch (address.mSelector) {
    case kCorvailObjectPropertyName:
      return stream.CopyName();
    case kCorvailObjectPropertyManufacturer:
      return stream.CopyManufacturerName();
    case kCorvailObjectPropertyElementName:
      return stream.CopyElementName(address);
    case kElementCategoryNameSelector:
      return stream.CopyElementCategoryName(address);
    case kElementNumberNameSelector:
      return stream.CopyElementNumberName(address);
    default:
      return nullptr;
  }
}

}  // namespace

bool HP_Stream::HasProperty(const CorvailPropertyAddress& inAddress) const {
  DeviceStateHold hold(GetDeviceStateMutex());
  if (IsStringSelector(inAddress.mSelector)) {
    // A string property exists only while there is a string to give, so the answer is found by
    // making the string. The base stream, whose CopyName is null, therefore reports no name
    // property.
    TL::QB::ObjectRef text(CopyStringFor(*this, inAddress));
    return static_cast<bool>(text);
  }
  if (FindOwnSelector(inAddress.mSelector) != nullptr) return true;
  return HP_Object::HasProperty(inAddress);
}

bool HP_Stream::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  DeviceStateHold hold(GetDeviceStateMutex());
  // No identity property can be set, whether or not its string exists at the moment.
  if (FindOwnSelector(inAddress.mSelector) != nullptr) return false;
  return HP_Object::IsPropertySettable(inAddress);
}

uint32_t HP_Stream::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData) const {
  DeviceStateHold hold(GetDeviceStateMutex());
  // The size comes from the table alone, so a string property has one even when HasProperty denies
  // it.
  if (const OwnSelector* own = FindOwnSelector(inAddress.mSelector)) return own->mSize;
  return HP_Object::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void HP_Stream::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceStateHold hold(GetDeviceStateMutex());
  const OwnSelector* own = FindOwnSelector(inAddress.mSelector);
  if (own == nullptr) {
    HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // The size must match exactly; a larger buffer is refused too. The nested call takes the state
  // mutex again, which the locker allows to a thread that owns it. ioDataSize is already right
  // once this check has passed, so it is not written below.
  OX_THROW_STATUS_IF(kArea, ioDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     kCorvailHardwareBadPropertySizeError, "wrong data size for %s", own->mName);
  if (own->mSize == sizeof(QBStringRef)) {
    const QBStringRef text = CopyStringFor(*this, inAddress);  // the reference passes to the caller
    // What is copied is the reference itself, not the characters. A missing string is delivered as
    // a null reference without an error.
    std::memcpy(outData, &text, sizeof(text));
    return;
  }
  uint32_t value = 0;
  switch (inAddress.mSelector) {
    case kCorvailStreamPropertyDirection:
      value = mIsInput ? 1 : 0;
      break;
    case kCorvailStreamPropertyTerminalType:
      value = GetTerminalType();
      break;
    case kCorvailStreamPropertyStartingChannel:
      value = mStartingChannel;
      break;
    // A new uint32_t row in kOwnSelectors needs its own case above, or it would be answered with
    // the latency.
    default:  // latency
      value = GetLatency();
      break;
  }
  // Copying bytes asks no particular alignment of the caller's buffer.
  std::memcpy(outData, &value, sizeof(value));
}

void HP_Stream::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                const CorvailTimeStamp* inWhen) {
  DeviceStateHold hold(GetDeviceStateMutex());
  // Identity selectors are not singled out here; the base decides what happens to a write.
  HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

// ---------------------------------------------------------------------------------------------
void HP_Stream::Show() const {
  const std::string name = CopyNameForShow();
  // The channel count is 0 before Initialize and after Teardown, when there is no format list to
  // ask.
  std::printf("Object ID:\t\t0x%X\n\tClass:\t\tAudio Stream\n\tName:\t\t%s\n\tDirection:\t%s\n\tChannels:\t%u\n",
              GetObjectID(), name.c_str(), mIsInput ? "Input" : "Output", GetCurrentNumberChannels());
}

}  // namespace ox
