/*
 * Answers a device's preferred stereo pair and preferred channel layout per direction, keeping the
 * user's choices in the host's preferences. Initialize builds one preference key per property and
 * direction from the device's UID and loads the stored values into members. The getters start from
 * a default and overlay the loaded value as far as it fits the channels the streams have at that
 * moment. The setter checks the size, writes the preference, reloads the member from it, then
 * tells the host and posts a notification named after the key. Keys and values are references the
 * handler owns until Teardown or destruction, so the setter and ClearDefault need a completed
 * Initialize.
 */
#include "hal/HP_PreferredChannels.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "hal/HP_Device.h"
#include "hal/HP_Stream.h"
#include "notify/Notify.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_HPLayer;

constexpr CorvailPropertySelector kStereoSelector = kCorvailDevicePropertyPreferredChannelsForStereo;
constexpr CorvailPropertySelector kLayoutSelector = kCorvailDevicePropertyPreferredChannelLayout;
// The layout without the user's choice: GetChannelLayout skips the stored overlay for it, and it
// can't be set.
constexpr CorvailPropertySelector kDefaultLayoutSelector = corvail::FourCC("srdd");
constexpr uint32_t kStereoPairSize = 2 * sizeof(uint32_t);
// The three 32-bit words ahead of the descriptions: layout tag, channel bitmap, number of
// descriptions. MakeLayoutDictionary reads them in that order.
constexpr uint32_t kLayoutHeaderSize = 12;
constexpr uint32_t kDescriptionSize = sizeof(CorvailChannelDescription);
constexpr uint32_t kNumberCoordinates = 3;

// These texts are part of the saved format. MakeLayoutDictionary writes them and ApplyStoredLayout
// looks them up, so a changed text leaves layouts saved earlier unread.
const QBStringRef kLayoutTagKey = QBSTR("channel layout tag");
const QBStringRef kBitmapKey = QBSTR("channel bitmap");
const QBStringRef kNumberChannelsKey = QBSTR("number channels");
const QBStringRef kDescriptionsKey = QBSTR("channel descriptions");
const QBStringRef kLabelKey = QBSTR("channel label");
const QBStringRef kFlagsKey = QBSTR("channel flags");
const QBStringRef kCoordinatesKey = QBSTR("coordinates");

// Names in the size-error messages.
constexpr const char* kStereoName = "kCorvailDevicePropertyPreferredChannelsForStereo";
constexpr const char* kLayoutName = "kCorvailDevicePropertyPreferredChannelLayout";
constexpr const char* kDefaultLayoutName = "'srdd'";

// The size must match exactly; a larger buffer is refused too. The copies that follow rely on this
// and do no bounds check of their own.
void CheckDataSize(uint32_t inDataSize, uint32_t inExpectedSize, const char* inPropertyName) {
  OX_THROW_STATUS_IF(kArea, inDataSize != inExpectedSize, kCorvailHardwareBadPropertySizeError,
                     "wrong data size for %s", inPropertyName);
}

// The callers take whatever is not input as output, the global scope included. IsActive is where
// other scopes are turned away, through IsDirectionScope.
bool IsInputScope(CorvailPropertyScope inScope) { return inScope == kCorvailObjectPropertyScopeInput; }
bool IsDirectionScope(CorvailPropertyScope inScope) {
  return inScope == kCorvailObjectPropertyScopeInput || inScope == kCorvailObjectPropertyScopeOutput;
}

std::string Text(QBStringRef inString) { return QBStringToStdString(inString); }

// Null when the key cannot be made.
QBStringRef MakeKey(QBStringRef inFormat, const char* inDirection, QBStringRef inUID) {
  // The caller owns the new string. Initialize puts it in a member, and ReleaseAll gives it back.
  return QBStringCreateWithFormat(kQBAllocatorDefault, nullptr, inFormat, inDirection, inUID);
}

// A channel layout record in 4-byte aligned storage, room for at least the fixed record.
class LayoutBuffer {
 public:
  // With no channels the layout is 12 bytes, but the storage still spans a whole
  // CorvailChannelLayout, so Layout() refers to a complete record. The byte count is rounded up to
  // full words, and the words start at zero, so whatever nobody fills in reaches the host as zero.
  explicit LayoutBuffer(uint32_t inSize)
      : mSize(inSize),
        mWords((std::max<size_t>(inSize, sizeof(CorvailChannelLayout)) + sizeof(uint32_t) - 1) / sizeof(uint32_t)) {}
  CorvailChannelLayout& Layout() { return *reinterpret_cast<CorvailChannelLayout*>(mWords.data()); }
  // Copies the requested size, not the storage size, which may be larger because of the minimum
  // and the rounding.
  void CopyTo(void* outData) const { std::memcpy(outData, mWords.data(), mSize); }

 private:
  uint32_t mSize;
  std::vector<uint32_t> mWords;
};

TL::QB::ObjectRef MakeFloatArray(const float* inValues, uint32_t inCount) {
  TL::QB::ObjectRef array(QBArrayCreateMutable(kQBAllocatorDefault, 0, &kQBTypeArrayCallBacks));
  if (!array) return array;
  for (uint32_t i = 0; i < inCount; ++i) {
    // The local reference ends with each pass; the array's type callbacks are what keep the number
    // alive in it.
    TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat32Type, &inValues[i]));
    if (number) QBArrayAppendValue(static_cast<QBMutableArrayRef>(const_cast<void*>(array.get())), number.get());
  }
  return array;
}

// A null value leaves the key out, so callers can pass the result of a failed creation straight
// in. The const_cast is valid just for dictionaries made with CreateMutable, as both callers' are.
void SetDictionaryValue(const VLQBDictionary& ioDictionary, QBStringRef inKey, QBTypeRef inValue) {
  if (ioDictionary.Get() == nullptr || inValue == nullptr) return;
  QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(ioDictionary.Get()), inKey, inValue);
}

VLQBDictionary MakeDescriptionDictionary(const CorvailChannelDescription& inDescription) {
  VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  dictionary.AddUInt32(kLabelKey, inDescription.mChannelLabel);
  dictionary.AddUInt32(kFlagsKey, inDescription.mChannelFlags);
  // The temporary array lives until the end of this statement, so the bare pointer stays valid for
  // the whole call.
  SetDictionaryValue(dictionary, kCoordinatesKey, MakeFloatArray(inDescription.mCoordinates, kNumberCoordinates).get());
  return dictionary;
}

// The record's descriptions are read only as far as the data holds them.
VLQBDictionary MakeLayoutDictionary(uint32_t inDataSize, const void* inData) {
  const auto* bytes = static_cast<const uint8_t*>(inData);
  uint32_t header[3];
  // Copied out rather than read through a cast, since the caller's data need not be aligned for
  // 32-bit access.
  std::memcpy(header, bytes, sizeof(header));
  const uint32_t tag = header[0];
  const uint32_t namedDescriptions = header[2];

  VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  dictionary.AddUInt32(kLayoutTagKey, tag);
  dictionary.AddUInt32(kBitmapKey, header[1]);
  // Keeps the number the caller named, even if fewer descriptions get stored. ApplyStoredLayout
  // does not read it back; it goes by the length of the stored array.
  dictionary.AddUInt32(kNumberChannelsKey, namedDescriptions);
  // Descriptions count just for tag 0. For another tag they are not saved, and ApplyStoredLayout
  // stops at the same point.
  if (tag != 0) return dictionary;

  // Unsigned subtraction: below 12 bytes it would wrap to a huge count and let the loop read past
  // the data.
  const uint32_t heldDescriptions = (inDataSize - kLayoutHeaderSize) / kDescriptionSize;
  // A record that names 8 descriptions in data sized for 2 gives min(8, 2) = 2.
  const uint32_t count = std::min(namedDescriptions, heldDescriptions);
  TL::QB::ObjectRef descriptions(QBArrayCreateMutable(kQBAllocatorDefault, count, &kQBTypeArrayCallBacks));
  if (!descriptions) return dictionary;
  for (uint32_t i = 0; i < count; ++i) {
    CorvailChannelDescription description;
    std::memcpy(&description, bytes + kLayoutHeaderSize + size_t{i} * kDescriptionSize, sizeof(description));
    const VLQBDictionary item = MakeDescriptionDictionary(description);
    if (item.Get() != nullptr) {
      QBArrayAppendValue(static_cast<QBMutableArrayRef>(const_cast<void*>(descriptions.get())), item.Get());
    }
  }
  SetDictionaryValue(dictionary, kDescriptionsKey, descriptions.get());
  return dictionary;
}

// Overlays what the stored layout holds on the default answer, one description per channel.
void ApplyStoredLayout(QBDictionaryRef inStored, CorvailChannelLayout& ioLayout) {
  VLQBDictionary::GetUInt32(inStored, kLayoutTagKey, ioLayout.mChannelLayoutTag);
  VLQBDictionary::GetUInt32(inStored, kBitmapKey, ioLayout.mChannelBitmap);
  // Tests the tag after the overlay, so a stored tag other than 0 leaves the default descriptions
  // as they were built. If no tag was stored, the default's own tag decides.
  if (ioLayout.mChannelLayoutTag != 0) return;
  QBArrayRef storedDescriptions = nullptr;
  if (!VLQBDictionary::GetArray(inStored, kDescriptionsKey, storedDescriptions)) return;

  const VLQBArray descriptions(storedDescriptions, false);
  // The default's count is the upper limit and is not changed here, which keeps the writes inside
  // its descriptions. With 6 stored and 2 in the default, 2 are overlaid; with 2 stored and 6 in
  // the default, the last 4 keep their default.
  const uint32_t count = std::min(static_cast<uint32_t>(QBArrayGetCount(storedDescriptions)),
                                  ioLayout.mNumberChannelDescriptions);
  for (uint32_t i = 0; i < count; ++i) {
    QBDictionaryRef item = nullptr;
    // An entry that is not a dictionary is passed over, and its channel keeps the default
    // description; the later entries still match their channels by index.
    if (!descriptions.GetDictionary(i, item)) continue;
    CorvailChannelDescription& description = ioLayout.mChannelDescriptions[i];
    VLQBDictionary::GetUInt32(item, kLabelKey, description.mChannelLabel);
    VLQBDictionary::GetUInt32(item, kFlagsKey, description.mChannelFlags);
    QBArrayRef storedCoordinates = nullptr;
    if (!VLQBDictionary::GetArray(item, kCoordinatesKey, storedCoordinates)) continue;
    const VLQBArray coordinates(storedCoordinates, false);
    for (uint32_t c = 0; c < kNumberCoordinates; ++c) coordinates.GetFloat32(c, description.mCoordinates[c]);
  }
}

// "<head> <key>: <one-line text>." for a value that exists.
void LogStoredValue(const char* inHead, QBStringRef inKey, QBTypeRef inValue) {
  if (inValue == nullptr) return;
  OX_LOG_NOTE(kArea, "%s %s: %s.", inHead, Text(inKey).c_str(), QBObjectToString(inValue).c_str());
}

// What the setter stores: channels of the direction, 1-based and at most its count. A stored
// pair with any other channel is not a choice for the device as it is now.
bool IsChannelOf(uint32_t inChannel, uint32_t inNumberChannels) {
  return inChannel >= 1 && inChannel <= inNumberChannels;
}

// Takes over the caller's reference without retaining it, so the new value must be one the caller
// owns, such as the result of a Copy call, or null. Both arguments must have the same type for Ref
// to be deduced, hence the typed nulls in ReleaseAll.
template <class Ref>
void Replace(Ref& ioField, Ref inValue) {
  if (ioField != nullptr) QBRelease(ioField);
  ioField = inValue;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
VLTokenMap<HP_PreferredChannels>& HP_PreferredChannels::GetTokenMap() {
  // Allocated once and never deleted, so a handler destroyed late in process exit can still remove
  // its mapping.
  static VLTokenMap<HP_PreferredChannels>* const sMap = new VLTokenMap<HP_PreferredChannels>();
  return *sMap;
}

// Keeps the bare device pointer, so the device has to outlive the handler. The handler is in the
// token map from here on, before Initialize has made its keys.
HP_PreferredChannels::HP_PreferredChannels(HP_Device* inOwningDevice)
    : mOwningDevice(inOwningDevice), mToken(GetTokenMap().MapObject(this)) {}

HP_PreferredChannels::~HP_PreferredChannels() {
  // Goes first, so that the token no longer leads to a handler whose references are being
  // released.
  GetTokenMap().RemoveMapping(mToken);
  // A handler whose Initialize failed may never see Teardown.
  ReleaseAll();
}

// Assigns the keys without releasing earlier ones, so a second run needs a Teardown before it.
// When a key can't be made it throws, and the keys made so far stay in their members until
// ReleaseAll.
void HP_PreferredChannels::Initialize() {
  const TL::QB::ObjectRef uid(mOwningDevice->CreateUIDString());
  const auto uidString = static_cast<QBStringRef>(uid.get());
  const QBStringRef stereoFormat = QBSTR("quarnell.audio.Corvail.PreferredStereoChannels.%s.%@");
  const QBStringRef layoutFormat = QBSTR("quarnell.audio.Corvail.PreferredChannelLayout.%s.%@");

  // The key reads "...PreferredStereoChannels.Input.<UID>", which gives each device and direction
  // its own setting. Another format or UID means a choice saved before is not found.
  mInputStereoPrefsKey = MakeKey(stereoFormat, "Input", uidString);
  OX_THROW_STATUS_IF_NULL(kArea, mInputStereoPrefsKey, kCorvailHardwareIllegalOperationError,
                          "couldn't create the input stereo prefs key");
  mOutputStereoPrefsKey = MakeKey(stereoFormat, "Output", uidString);
  OX_THROW_STATUS_IF_NULL(kArea, mOutputStereoPrefsKey, kCorvailHardwareIllegalOperationError,
                          "couldn't create the output stereo prefs key");
  mInputChannelLayoutPrefsKey = MakeKey(layoutFormat, "Input", uidString);
  OX_THROW_STATUS_IF_NULL(kArea, mInputChannelLayoutPrefsKey, kCorvailHardwareIllegalOperationError,
                          "couldn't create the input channel layout prefs key");
  mOutputChannelLayoutPrefsKey = MakeKey(layoutFormat, "Output", uidString);
  OX_THROW_STATUS_IF_NULL(kArea, mOutputChannelLayoutPrefsKey, kCorvailHardwareIllegalOperationError,
                          "couldn't create the output channel layout prefs key");

  // Has to come last, as the lookups use all four keys.
  ReadStoredValues();
}

// Can run again at any time between Initialize and Teardown, since Replace releases the previous
// values. A null result is stored as it is; the getters take it as no choice made, and the log
// skips it.
void HP_PreferredChannels::ReadStoredValues() {
  Replace(mInputStereoPair, VLQBPreferences::CopyArrayValue(mInputStereoPrefsKey));
  LogStoredValue("Default", mInputStereoPrefsKey, mInputStereoPair);
  Replace(mOutputStereoPair, VLQBPreferences::CopyArrayValue(mOutputStereoPrefsKey));
  LogStoredValue("Default", mOutputStereoPrefsKey, mOutputStereoPair);
  Replace(mInputChannelLayout, VLQBPreferences::CopyDictionaryValue(mInputChannelLayoutPrefsKey));
  LogStoredValue("Default", mInputChannelLayoutPrefsKey, mInputChannelLayout);
  Replace(mOutputChannelLayout, VLQBPreferences::CopyDictionaryValue(mOutputChannelLayoutPrefsKey));
  LogStoredValue("Default", mOutputChannelLayoutPrefsKey, mOutputChannelLayout);
}

void HP_PreferredChannels::Teardown() { ReleaseAll(); }

// Leaves every field null, so running it again, as when the destructor follows Teardown, releases
// nothing twice.
void HP_PreferredChannels::ReleaseAll() {
  Replace(mInputStereoPair, QBArrayRef{nullptr});
  Replace(mOutputStereoPair, QBArrayRef{nullptr});
  Replace(mInputChannelLayout, QBDictionaryRef{nullptr});
  Replace(mOutputChannelLayout, QBDictionaryRef{nullptr});
  Replace(mInputStereoPrefsKey, QBStringRef{nullptr});
  Replace(mOutputStereoPrefsKey, QBStringRef{nullptr});
  Replace(mInputChannelLayoutPrefsKey, QBStringRef{nullptr});
  Replace(mOutputChannelLayoutPrefsKey, QBStringRef{nullptr});
}

// ---------------------------------------------------------------------------------------------
uint32_t HP_PreferredChannels::GetNumberChannels(bool inIsInput) const {
  // Summed afresh on every call, so a changed stream format shows at once in the layout size, the
  // stereo check and IsActive. Two streams of 2 channels give 4.
  uint32_t channels = 0;
  for (const HP_Stream* stream : mOwningDevice->GetStreams(inIsInput)) {
    channels = CheckedAdd(channels, stream->GetCurrentNumberChannels());
  }
  return channels;
}

uint32_t HP_PreferredChannels::GetLayoutSize(bool inIsInput) const {
  // Two channels take 12 + 2 * kDescriptionSize bytes; none take 12. Both steps use checked
  // arithmetic because a wrapped size would make the buffer too small for the layout.
  return CheckedAdd(kLayoutHeaderSize, CheckedMultiply(kDescriptionSize, GetNumberChannels(inIsInput)));
}

// Follows the streams as they are now. A direction with a single mono stream has a layout but no
// stereo pair, since a pair needs more than one channel. The element is not looked at.
bool HP_PreferredChannels::IsActive(const CorvailPropertyAddress& inAddress) const {
  if (!IsDirectionScope(inAddress.mScope)) return false;
  const bool isInput = IsInputScope(inAddress.mScope);
  switch (inAddress.mSelector) {
    case kStereoSelector:
      return GetNumberChannels(isInput) > 1;
    case kLayoutSelector:
    case kDefaultLayoutSelector:
      return mOwningDevice->GetNumberStreams(isInput) != 0;
    default:
      return false;
  }
}

bool HP_PreferredChannels::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return inAddress.mSelector == kStereoSelector || inAddress.mSelector == kLayoutSelector;
}

uint32_t HP_PreferredChannels::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                   uint32_t /*inQualifierDataSize*/,
                                                   const void* /*inQualifierData*/) const {
  switch (inAddress.mSelector) {
    case kStereoSelector:
      return kStereoPairSize;
    case kLayoutSelector:
    case kDefaultLayoutSelector:
      return GetLayoutSize(IsInputScope(inAddress.mScope));
    default:
      return 0;
  }
}

// Leaves ioDataSize as it came: the getters accept just the exact size, so the value passed in is
// already the size written.
void HP_PreferredChannels::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t /*inQualifierDataSize*/,
                                           const void* /*inQualifierData*/, uint32_t& ioDataSize,
                                           void* outData) const {
  const bool isInput = IsInputScope(inAddress.mScope);
  switch (inAddress.mSelector) {
    case kStereoSelector:
      GetStereoPair(isInput, ioDataSize, outData);
      break;
    case kLayoutSelector:
      GetChannelLayout(isInput, true, ioDataSize, outData);
      break;
    case kDefaultLayoutSelector:
      GetChannelLayout(isInput, false, ioDataSize, outData);
      break;
    default:
      break;
  }
}

void HP_PreferredChannels::GetStereoPair(bool inIsInput, uint32_t inDataSize, void* outData) const {
  CheckDataSize(inDataSize, kStereoPairSize, kStereoName);
  uint32_t channels[2] = {1, 2};
  QBArrayRef storedPair = inIsInput ? mInputStereoPair : mOutputStereoPair;
  if (storedPair != nullptr) {
    // Each stored number replaces its default; the pair counts only when both are channels.
    uint32_t stored[2] = {channels[0], channels[1]};
    const VLQBArray array(storedPair, false);
    array.GetUInt32(0, stored[0]);
    array.GetUInt32(1, stored[1]);
    const uint32_t numberChannels = GetNumberChannels(inIsInput);
    // One bad channel rejects the whole pair. A stored {3, 4} on a direction that now has 2
    // channels answers {1, 2}; the stored pair is kept and applies again once there are 4
    // channels.
    if (IsChannelOf(stored[0], numberChannels) && IsChannelOf(stored[1], numberChannels)) {
      std::memcpy(channels, stored, sizeof(channels));
    }
  }
  std::memcpy(outData, channels, sizeof(channels));
}

void HP_PreferredChannels::GetChannelLayout(bool inIsInput, bool inWithPreference, uint32_t inDataSize,
                                            void* outData) const {
  const uint32_t layoutSize = GetLayoutSize(inIsInput);
  CheckDataSize(inDataSize, layoutSize, inWithPreference ? kLayoutName : kDefaultLayoutName);
  // The layout is put together here and copied out at the end, so outData needs no particular
  // alignment and is not touched if an earlier step throws.
  LayoutBuffer buffer(layoutSize);
  mOwningDevice->BuildDefaultChannelLayout(inIsInput, buffer.Layout());
  QBDictionaryRef stored = inIsInput ? mInputChannelLayout : mOutputChannelLayout;
  if (inWithPreference && stored != nullptr) ApplyStoredLayout(stored, buffer.Layout());
  buffer.CopyTo(outData);
}

// ---------------------------------------------------------------------------------------------
void HP_PreferredChannels::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t /*inQualifierDataSize*/,
                                           const void* /*inQualifierData*/, uint32_t inDataSize, const void* inData,
                                           const CorvailTimeStamp* /*inWhen*/) {
  const bool isStereo = inAddress.mSelector == kStereoSelector;
  if (!isStereo && inAddress.mSelector != kLayoutSelector) return;
  // Must come before inData is read, since both setters copy from it on the strength of this size.
  CheckDataSize(inDataSize, GetPropertyDataSize(inAddress, 0, nullptr), isStereo ? kStereoName : kLayoutName);
  const bool isInput = IsInputScope(inAddress.mScope);
  const QBStringRef key = isStereo ? SetStereoPair(isInput, inData) : SetChannelLayout(isInput, inDataSize, inData);
  // The member already holds the new value here, so a listener that reads the property while being
  // told gets the new answer.
  mOwningDevice->PropertiesChanged(1, &inAddress, true);
  notify::post(Text(key).c_str());
}

QBStringRef HP_PreferredChannels::SetStereoPair(bool inIsInput, const void* inData) {
  uint32_t channels[2];
  std::memcpy(channels, inData, sizeof(channels));
  const uint32_t numberChannels = GetNumberChannels(inIsInput);
  // Each channel is clamped on its own. On a 2-channel direction {0, 5} becomes {1, 2}, and {7, 9}
  // becomes {2, 2}, so both sides may end on the same channel.
  for (uint32_t& channel : channels) {
    if (channel == 0) channel = 1;
    if (channel > numberChannels) channel = numberChannels;
  }

  QBStringRef key = inIsInput ? mInputStereoPrefsKey : mOutputStereoPrefsKey;
  const VLQBArray pair = VLQBArray::FromUInt32Vector({channels[0], channels[1]});
  StoreValue(key, pair.Get());
  LogStoredValue("Set default", key, pair.Get());
  // Reloaded from the preferences instead of kept from pair, so the getter answers from the same
  // source as after Initialize. The copy also supplies the owned reference Replace needs.
  Replace(inIsInput ? mInputStereoPair : mOutputStereoPair, VLQBPreferences::CopyArrayValue(key));
  return key;
}

// Saves the tag, bitmap and descriptions as given, without comparing them to the device; fitting
// them to the current channels is left to ApplyStoredLayout. The returned key still belongs to the
// member, so the caller must not release it.
QBStringRef HP_PreferredChannels::SetChannelLayout(bool inIsInput, uint32_t inDataSize, const void* inData) {
  QBStringRef key = inIsInput ? mInputChannelLayoutPrefsKey : mOutputChannelLayoutPrefsKey;
  const VLQBDictionary layout = MakeLayoutDictionary(inDataSize, inData);
  StoreValue(key, layout.Get());
  LogStoredValue("Set default", key, layout.Get());
  Replace(inIsInput ? mInputChannelLayout : mOutputChannelLayout, VLQBPreferences::CopyDictionaryValue(key));
  return key;
}

// Saves for any application and any user on the current host, so the choice is not private to the
// process that made it. The set and the synchronize must name the same domain, or the new value is
// not the one written out.
bool HP_PreferredChannels::StoreValue(QBStringRef inKey, QBPropertyListRef inValue) {
  QBPreferencesSetValue(inKey, inValue, kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
  if (QBPreferencesSynchronize(kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost)) {
    return true;
  }
  OX_LOG_ERROR(kArea, "The preference %s was not saved: the preferences could not be written.", Text(inKey).c_str());
  return false;
}

// ---------------------------------------------------------------------------------------------
uint32_t HP_PreferredChannels::GetNumberAddressesImplemented() const { return 3; }

void HP_PreferredChannels::GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const {
  // Must have as many entries as GetNumberAddressesImplemented returns. The wildcards register
  // each selector for every scope and element, and IsActive narrows that to input and output.
  static constexpr CorvailPropertySelector kSelectors[] = {kStereoSelector, kLayoutSelector, kDefaultLayoutSelector};
  // An index past the end leaves ioAddress as it arrived.
  if (inIndex >= std::size(kSelectors)) return;
  ioAddress = {kSelectors[inIndex], kCorvailObjectPropertyScopeWildcard, kCorvailObjectPropertyElementWildcard};
}

// Deletes the saved choices and writes that out once for all four keys; the result is that of the
// write. The loaded members stay as they are, so the getters follow after the next
// ReadStoredValues.
bool HP_PreferredChannels::ClearDefault() {
  for (QBStringRef key :
       {mInputStereoPrefsKey, mOutputStereoPrefsKey, mInputChannelLayoutPrefsKey, mOutputChannelLayoutPrefsKey}) {
    VLQBPreferences::DeleteValue(key);
    OX_LOG_NOTE(kArea, "Cleared default %s.", Text(key).c_str());
  }
  return QBPreferencesSynchronize(kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
}

}  // namespace ox
