/*
 * Answers property requests for an audio device: existence, settable, size, get and set calls each
 * switch on a four-character selector under the device's state mutex, and selectors the device
 * does not handle itself go on to HP_Object. The answers are built from the two stream lists, the
 * current buffer frame size and the device's own Create and Get calls. Two further tables serve
 * the controls: one leads from a device-level address to a control and the selector it uses
 * itself, the other from a control to the device-level addresses it reports as changed. Initialize
 * must run before requests arrive and Teardown after the last one, since they set up and remove
 * the mutex, the IOProc lists and the property handlers.
 */
#include "hal/HP_Device.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "fennick/QBString.h"
#include "hal/HP_Control.h"
#include "hal/HP_DeviceFormatList.h"
#include "hal/HP_PreferredChannels.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_HPLayer;

constexpr CorvailPropertyScope kGlobal = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailPropertyScope kInput = kCorvailObjectPropertyScopeInput;
constexpr CorvailPropertyScope kOutput = kCorvailObjectPropertyScopeOutput;
constexpr CorvailPropertyScope kPlayThrough = kCorvailObjectPropertyScopePlayThrough;

// The array bound of 5 admits four characters plus the NUL, so a literal of another length does
// not compile; this is why 'uid ' carries its space. Being constexpr, the result can serve as a
// case label.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// The host's symbolic names, for the size-error messages.
struct SelectorName {
  CorvailPropertySelector mSelector;
  const char* mName;
};
// Besides naming selectors for messages, this table decides which selectors are the device's own.
// A row makes a selector read-only unless IsPropertySettable lists it, four bytes long unless
// GetPropertyDataSize lists it, and keeps its reads away from HP_Object. A new row therefore needs
// a look at those switches and at HasProperty, which does not consult the table.
constexpr SelectorName kSelectorNames[] = {
    {FC("akin"), "kCorvailDevicePropertyRelatedDevices"},
    {FC("asrt"), "kCorvailDevicePropertyActualSampleRate"},
    {FC("capp"), "kCorvailDevicePropertyConfigurationApplication"},
    {FC("clkd"), "kCorvailDevicePropertyClockDomain"},
    {FC("diff"), "kCorvailDevicePropertyDeviceHasChanged"},
    {FC("dflt"), "kCorvailDevicePropertyDeviceCanBeDefaultDevice"},
    {FC("sflt"), "kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice"},
    {FC("fsiz"), "kCorvailDevicePropertyBufferFrameSize"},
    {FC("fsz#"), "kCorvailDevicePropertyBufferFrameSizeRange"},
    {FC("goin"), "kCorvailDevicePropertyDeviceIsRunning"},
    {FC("gone"), "kCorvailDevicePropertyDeviceIsRunningSomewhere"},
    {FC("hidn"), "kCorvailDevicePropertyIsHidden"},
    {FC("hdnq"), "kCorvailDevicePropertyIsHiddenQuery"},
    {FC("icon"), "kCorvailDevicePropertyIcon"},
    {FC("lccn"), "kCorvailObjectPropertyElementCategoryName"},
    {FC("lchn"), "kCorvailObjectPropertyElementName"},
    {FC("lcnn"), "kCorvailObjectPropertyElementNumberName"},
    {FC("livn"), "kCorvailDevicePropertyDeviceIsAlive"},
    {FC("lmak"), "kCorvailObjectPropertyManufacturer"},
    {FC("lnam"), "kCorvailObjectPropertyName"},
    {FC("ltnc"), "kCorvailDevicePropertyLatency"},
    {FC("muid"), "kCorvailDevicePropertyModelUID"},
    {FC("oink"), "kCorvailDevicePropertyHogMode"},
    {FC("over"), "kCorvailDeviceProcessorOverload"},
    {FC("saft"), "kCorvailDevicePropertySafetyOffset"},
    {FC("slay"), "kCorvailDevicePropertyStreamConfiguration"},
    {FC("stm#"), "kCorvailDevicePropertyStreams"},
    {FC("suse"), "kCorvailDevicePropertyIOProcStreamUsage"},
    {FC("tran"), "kCorvailDevicePropertyTransportType"},
    {FC("uid "), "kCorvailDevicePropertyDeviceUID"},
};

// Null for selectors outside the device table.
const char* DeviceSelectorName(CorvailPropertySelector inSelector) {
  for (const SelectorName& row : kSelectorNames) {
    if (row.mSelector == inSelector) return row.mName;
  }
  return nullptr;
}

// Scopes other than 'inpt' come out false, so callers that turn this into a direction treat 'glob'
// and 'ptru' as the output side.
bool IsInputScope(CorvailPropertyScope inScope) { return inScope == kInput; }
bool IsDirectionScope(CorvailPropertyScope inScope) { return inScope == kInput || inScope == kOutput; }

// Takes the device's state mutex unless this thread holds it already; releases only what it took.
class StateLock {
 public:
  // If the device has no mutex to give, the optional stays empty and the call runs without a lock.
  // The const_cast is there because the getter is not const while the property reads are.
  explicit StateLock(const HP_Device& inDevice) {
    if (VLMutex* mutex = const_cast<HP_Device&>(inDevice).GetObjectStateMutex()) mLocker.emplace(*mutex);
  }

 private:
  std::optional<VLMutex::Locker> mLocker;
};

// Copying bytes spares the caller's buffer any alignment requirement. T has to be trivially
// copyable, and the buffer must already be known to hold sizeof(T) bytes.
template <class T>
void WriteValue(void* outData, const T& inValue) {
  std::memcpy(outData, &inValue, sizeof(T));
}

void WriteUInt32(void* outData, uint32_t inValue) { WriteValue(outData, inValue); }

// Takes over a reference that was created just to learn whether the object exists; held gives it
// back at scope exit. A property tested this way exists exactly when its Create call returns
// non-null.
bool HasCreatedObject(QBTypeRef inObject) {
  TL::QB::ObjectRef held(inObject);
  return inObject != nullptr;
}

int32_t CurrentProcessID() {
  // Read once; racing first readers store the same value.
  static std::atomic<int32_t> sProcessID{-1};
  // The value -1 marks "not read yet". Relaxed ordering is enough because no other data is
  // published along with the number.
  int32_t pid = sProcessID.load(std::memory_order_relaxed);
  if (pid == -1) {
    pid = static_cast<int32_t>(getpid());
    sProcessID.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// An empty result means the stream has no format list. HasNonPCMStream counts such a stream as
// non-PCM, and GetNominalSampleRate turns it into 0.0.
Option<VLStreamBasicDescription> CurrentFormatOf(const HP_Stream* inStream) {
  const HP_FormatList* list = inStream->GetFormatList();
  if (list == nullptr) return {};
  return Option<VLStreamBasicDescription>(list->GetCurrentFormat());
}

uint32_t SumChannels(const std::vector<HP_Stream*>& inStreams) {
  uint32_t channels = 0;
  for (const HP_Stream* stream : inStreams) channels += stream->GetCurrentNumberChannels();
  return channels;
}

// ---------------------------------------------------------------------------------------------
// Device-level control properties.
struct ControlAddressRow {
  CorvailPropertySelector mSelector;
  CorvailClassID mClassID;
  // When set, the control is looked up in scope 'ptru' whatever scope the request names.
  bool mPlayThrough;
  // The selector under which the control itself answers. Addresses of different classes share it:
  // 'volm' and 'svlm' both become 'lcsv', and the class tells them apart.
  CorvailPropertySelector mControlSelector;
};
// Selectors are unique here, so the first match of the search is the sole one. 'volm' and 'mvsc'
// differ just in the play-through flag: both lead to a 'vlme' control and its 'lcsv', the first in
// the scope asked for, the second in 'ptru'.
constexpr ControlAddressRow kControlAddressRows[] = {
    {FC("volm"), FC("vlme"), false, FC("lcsv")}, {FC("vold"), FC("vlme"), false, FC("lcdv")},
    {FC("vdb#"), FC("vlme"), false, FC("lcdr")}, {FC("v2db"), FC("vlme"), false, FC("lcsd")},
    {FC("db2v"), FC("vlme"), false, FC("lcds")}, {FC("mvsc"), FC("vlme"), true, FC("lcsv")},
    {FC("mvdb"), FC("vlme"), true, FC("lcdv")},  {FC("mvd#"), FC("vlme"), true, FC("lcdr")},
    {FC("mv2d"), FC("vlme"), true, FC("lcsd")},  {FC("mv2s"), FC("vlme"), true, FC("lcds")},
    {FC("svlm"), FC("subv"), false, FC("lcsv")}, {FC("svld"), FC("subv"), false, FC("lcdv")},
    {FC("svd#"), FC("subv"), false, FC("lcdr")}, {FC("sv2d"), FC("subv"), false, FC("lcsd")},
    {FC("sd2v"), FC("subv"), false, FC("lcds")}, {FC("mute"), FC("mute"), false, FC("bcvl")},
    {FC("thru"), FC("mute"), true, FC("bcvl")},  {FC("solo"), FC("solo"), false, FC("bcvl")},
    {FC("thrs"), FC("solo"), true, FC("bcvl")},  {FC("smut"), FC("subm"), false, FC("bcvl")},
    {FC("jack"), FC("jack"), false, FC("bcvl")}, {FC("span"), FC("span"), false, FC("spcv")},
    {FC("spn#"), FC("span"), false, FC("spcc")}, {FC("mspn"), FC("span"), true, FC("spcv")},
    {FC("msp#"), FC("span"), true, FC("spcc")},  {FC("nlvl"), FC("nlvl"), false, FC("scci")},
    {FC("nlv#"), FC("nlvl"), false, FC("scai")}, {FC("lcnl"), FC("nlvl"), false, FC("scin")},
    {FC("ssrc"), FC("dsrc"), false, FC("scci")}, {FC("ssc#"), FC("dsrc"), false, FC("scai")},
    {FC("lscn"), FC("dsrc"), false, FC("scin")}, {FC("csrc"), FC("clck"), false, FC("scci")},
    {FC("csc#"), FC("clck"), false, FC("scai")}, {FC("lcsn"), FC("clck"), false, FC("scin")},
    {FC("csck"), FC("clck"), false, FC("clkk")}, {FC("mdds"), FC("dest"), true, FC("scci")},
    {FC("mdd#"), FC("dest"), true, FC("scai")},  {FC("mddc"), FC("dest"), true, FC("scin")},
};

const ControlAddressRow* FindControlAddressRow(CorvailPropertySelector inSelector) {
  for (const ControlAddressRow& row : kControlAddressRows) {
    if (row.mSelector == inSelector) return &row;
  }
  return nullptr;
}

// What a control of one class reports: up to four value and two range selectors. A play-through
// entry is reported only by a control of scope 'ptru', and then with scope 'inpt'.
struct ControlReportEntry {
  // Zero marks an unused place in the row.
  CorvailPropertySelector mSelector;
  bool mPlayThroughOnly;
};
struct ControlReportRow {
  CorvailClassID mClassID;
  ControlReportEntry mValues[4];
  ControlReportEntry mRanges[2];
};
// The position within a row matters, because GetValueSelector1 to 4 and GetRangeSelector1 and 2
// read fixed places. Moving an entry moves it to another getter, for the selector and the scope
// alike.
constexpr ControlReportRow kControlReportRows[] = {
    {FC("vlme"),
     {{FC("volm"), false}, {FC("vold"), false}, {FC("mvsc"), true}, {FC("mvdb"), true}},
     {{FC("vdb#"), false}, {FC("mvd#"), true}}},
    {FC("subv"), {{FC("svlm"), false}, {FC("svld"), false}, {0, false}, {0, false}}, {{FC("svd#"), false}, {0, false}}},
    {FC("mute"), {{FC("mute"), false}, {FC("thru"), true}, {0, false}, {0, false}}, {{0, false}, {0, false}}},
    {FC("solo"), {{FC("solo"), false}, {FC("thrs"), true}, {0, false}, {0, false}}, {{0, false}, {0, false}}},
    {FC("span"),
     {{FC("span"), false}, {FC("mspn"), true}, {0, false}, {0, false}},
     {{FC("spn#"), false}, {FC("msp#"), true}}},
    {FC("subm"), {{FC("smut"), false}, {0, false}, {0, false}, {0, false}}, {{0, false}, {0, false}}},
    {FC("nlvl"), {{FC("nlvl"), false}, {0, false}, {0, false}, {0, false}}, {{FC("nlv#"), false}, {0, false}}},
    {FC("jack"), {{FC("jack"), false}, {0, false}, {0, false}, {0, false}}, {{0, false}, {0, false}}},
    {FC("dsrc"), {{FC("ssrc"), false}, {0, false}, {0, false}, {0, false}}, {{FC("ssc#"), false}, {0, false}}},
    {FC("dest"), {{FC("mdds"), false}, {0, false}, {0, false}, {0, false}}, {{FC("mdd#"), false}, {0, false}}},
    {FC("clck"), {{FC("csrc"), false}, {0, false}, {0, false}, {0, false}}, {{FC("csc#"), false}, {0, false}}},
};

const ControlReportRow* FindControlReportRow(CorvailClassID inClassID) {
  for (const ControlReportRow& row : kControlReportRows) {
    if (row.mClassID == inClassID) return &row;
  }
  return nullptr;
}

enum class Report { kValue, kRange };

// Null when the class reports nothing at that place.
const ControlReportEntry* FindReportEntry(Report inReport, size_t inIndex, const HP_Control& inControl) {
  const ControlReportRow* row = FindControlReportRow(inControl.GetClassID());
  if (row == nullptr) return nullptr;
  // The index is not checked: it must stay below 4 for values and below 2 for ranges, which the
  // constants passed by the getters below respect. The pointer returned refers to the static table
  // and stays valid.
  const ControlReportEntry& entry = inReport == Report::kValue ? row->mValues[inIndex] : row->mRanges[inIndex];
  return entry.mSelector != 0 ? &entry : nullptr;
}

// Zero means "nothing to report here": the class has no row, the place is unused, or a
// play-through entry meets a control of another scope.
CorvailPropertySelector ReportSelector(Report inReport, size_t inIndex, const HP_Control& inControl) {
  const ControlReportEntry* found = FindReportEntry(inReport, inIndex, inControl);
  if (found == nullptr) return 0;
  const ControlReportEntry& entry = *found;
  if (entry.mPlayThroughOnly && inControl.GetScope() != kPlayThrough) return 0;
  return entry.mSelector;
}

// Returns 0 in the same cases as ReportSelector, so selector and scope of one place are either
// both usable or both zero. The two tests have to change together.
CorvailPropertyScope ReportScope(Report inReport, size_t inIndex, const HP_Control& inControl) {
  const ControlReportEntry* found = FindReportEntry(inReport, inIndex, inControl);
  if (found == nullptr) return 0;
  const ControlReportEntry& entry = *found;
  const CorvailPropertyScope scope = inControl.GetScope();
  if (!entry.mPlayThroughOnly) return scope;
  // Example for a 'vlme' control of scope 'ptru': 'volm' is reported with scope 'ptru' by the line
  // above, 'mvsc' with 'inpt' by this one. With scope 'outp' the same control reports 'volm' at
  // 'outp' and gets 0 for 'mvsc'.
  return scope == kPlayThrough ? kInput : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
HP_Device::HP_Device(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn)
    : HP_Object(inObjectID, inClassID, inPlugIn), mName(), mPlugIn(inPlugIn) {}

// Deletes neither the handlers nor the mutex, which are held as raw pointers. Teardown does that
// and has to run before destruction.
HP_Device::~HP_Device() = default;

// The mutex comes first, so that it exists by the time the IOProc lists and handlers are built.
void HP_Device::Initialize() {
  CreateStateMutex();
  CreateIOProcLists();
  // The unique_ptr frees the handler if its setup or registration throws. After registration,
  // release() hands it to the device, and Teardown deletes it.
  auto preferredChannels = std::make_unique<HP_PreferredChannels>(this);
  preferredChannels->Initialize();
  AddPropertyHandler(preferredChannels.get());
  mPreferredChannels = preferredChannels.release();
  auto formatList = std::make_unique<HP_DeviceFormatList>(this);
  AddPropertyHandler(formatList.get());
  mDeviceFormatList = formatList.release();

  QBStringRef name = CreateNameString();
  if (name != nullptr) {
    // Releases the created string once its text has been copied into mName.
    TL::QB::ObjectRef held(name);
    size_t room = sizeof(mName) - 1;  // 254 bytes of text and the NUL
    QBStringCopyUTF8(name, mName, &room);
  } else {
    std::snprintf(mName, sizeof(mName), "%s", "Unknown");
  }
}

// Undoes Initialize in reverse order. The null checks let it cope with a device whose Initialize
// stopped halfway, and resetting the pointers keeps a second call from deleting a handler twice.
void HP_Device::Teardown() {
  if (mDeviceFormatList != nullptr) {
    // Unregistering comes before the delete, so that the handler list does not keep a pointer to a
    // freed handler.
    RemovePropertyHandler(mDeviceFormatList);
    mDeviceFormatList->Teardown();
    delete mDeviceFormatList;
    mDeviceFormatList = nullptr;
  }
  if (mPreferredChannels != nullptr) {
    RemovePropertyHandler(mPreferredChannels);
    mPreferredChannels->Teardown();
    delete mPreferredChannels;
    mPreferredChannels = nullptr;
  }
  DestroyIOProcLists();
  // The mutex goes last, after the handlers and lists that were set up under its cover.
  DestroyStateMutex();
}

void HP_Device::CreateStateMutex() {
  // An existing mutex is kept, so calling this again neither leaks it nor swaps it while a thread
  // may hold it.
  if (mStateMutex == nullptr) mStateMutex = new VLMutex("DeviceStateMutex");
}

void HP_Device::DestroyStateMutex() {
  delete mStateMutex;
  mStateMutex = nullptr;
}

void HP_Device::ClearStoredChannelDefaults() {
  // Before Initialize and after Teardown there is no handler, and the call does nothing.
  if (mPreferredChannels != nullptr) mPreferredChannels->ClearDefault();
}

QBStringRef HP_Device::CreateConfigurationAppID() const {
  // Each call creates a new string, which the caller has to release.
  return QBStringCreateWithCString(kQBAllocatorDefault, "quarnell.audio.Zelkor", kQBStringEncodingUTF8);
}

bool HP_Device::IsUSBTransport() const { return GetTransportType() == kCorvailDeviceTransportTypeUSB; }

// The caller must provide room for one description per channel of the chosen direction, because
// the loop does not check the capacity. Streams of 2 and 6 channels, for instance, need 8
// descriptions, and each gets the unknown label and zero coordinates.
void HP_Device::BuildDefaultChannelLayout(bool inIsInput, CorvailChannelLayout& ioLayout) const {
  const uint32_t channels = SumChannels(GetStreams(inIsInput));
  ioLayout.mChannelLayoutTag = 0;
  ioLayout.mChannelBitmap = 0;
  ioLayout.mNumberChannelDescriptions = channels;
  const CorvailChannelDescription unknown{kCorvailChannelLabelUnknown, 0, {0.0f, 0.0f, 0.0f}};
  for (uint32_t i = 0; i < channels; ++i) ioLayout.mChannelDescriptions[i] = unknown;
}

// ---------------------------------------------------------------------------------------------
bool HP_Device::IsValidIOBufferFrameSize(uint32_t inSize) const {
  // Both limits are themselves valid sizes. While a non-PCM stream is present the two limits
  // coincide, and the current size is the one size accepted.
  return GetMinimumIOBufferFrameSize() <= inSize && inSize <= GetMaximumIOBufferFrameSize();
}

namespace {
// One stream on either side is enough to answer true for the whole device. A stream without a
// known format counts as non-PCM, so the frame size range stays closed when in doubt.
bool HasNonPCMStream(const HP_Device& inDevice) {
  for (bool isInput : {true, false}) {
    for (const HP_Stream* stream : inDevice.GetStreams(isInput)) {
      const Option<VLStreamBasicDescription> format = CurrentFormatOf(stream);
      if (!format.HasValue() || format.Value().mFormatID != kCorvailFormatLinearPCM) return true;
    }
  }
  return false;
}
}  // namespace

uint32_t HP_Device::GetMinimumIOBufferFrameSize() const {
  // Minimum and maximum both return the current size here, which shrinks the range to a single
  // value.
  if (HasNonPCMStream(*this)) return mIOBufferFrameSize;
  // Rounding up keeps the limit a whole number of frames. At 48000 Hz the product is 14.4, giving
  // 15 frames; at 44100 Hz it is 13.23, giving 14.
  return static_cast<uint32_t>(std::ceil(GetNominalSampleRate() * 0.0003));
}

uint32_t HP_Device::GetMaximumIOBufferFrameSize() const {
  if (HasNonPCMStream(*this)) return mIOBufferFrameSize;
  // At 48000 Hz this gives 12000 frames, at 44100 Hz 11025.
  return static_cast<uint32_t>(std::ceil(GetNominalSampleRate() * 0.25));
}

double HP_Device::GetNominalSampleRate() const {
  // The first input stream decides, and output streams count just for a device without inputs. As
  // AddStream keeps the lists sorted, "first" means the lowest starting channel.
  const std::vector<HP_Stream*>& streams = mInputStreams.empty() ? mOutputStreams : mInputStreams;
  // A device without streams has rate 0.0, which makes both frame size limits 0 as well.
  if (streams.empty()) return 0.0;
  const Option<VLStreamBasicDescription> format = CurrentFormatOf(streams.front());
  return format.HasValue() ? format.Value().mSampleRate : 0.0;
}

// Nothing is measured: the nominal rate stands in while the engine runs, and a stopped device
// answers 0.0.
double HP_Device::GetActualSampleRate() const { return IsIOEngineRunning() ? GetNominalSampleRate() : 0.0; }

// ---------------------------------------------------------------------------------------------
HP_Stream* HP_Device::FindStreamForAddress(const CorvailPropertyAddress& inAddress) const {
  const std::vector<HP_Stream*>* streams = nullptr;
  if (inAddress.mScope == kOutput) {
    streams = &mOutputStreams;
  } else if (inAddress.mScope == kInput) {
    streams = &mInputStreams;
  } else if (inAddress.mScope == kGlobal) {
    // The global scope prefers the output side and turns to the inputs when there are no outputs.
    streams = !mOutputStreams.empty() ? &mOutputStreams : &mInputStreams;
  } else {
    // Other scopes, 'ptru' among them, belong to no stream list.
    return nullptr;
  }
  for (HP_Stream* stream : *streams) {
    // The sum is taken in 64 bits so that a large starting channel cannot wrap around. Testing the
    // end alone suffices because the list is sorted by starting channel. With two-channel streams
    // starting at 1 and 3 the ends are 3 and 5: elements 0 to 2 find the first stream, 3 and 4 the
    // second, and 5 finds none.
    const uint64_t end = uint64_t{stream->GetStartingChannel()} + stream->GetCurrentNumberChannels();
    if (inAddress.mElement < end) return stream;
  }
  return nullptr;
}

void HP_Device::AddStream(HP_Stream* inStream) {
  std::vector<HP_Stream*>& streams = inStream->IsInput() ? mInputStreams : mOutputStreams;
  // Keeps the list sorted by starting channel, which FindStreamForAddress and GetNominalSampleRate
  // rely on. A stream whose starting channel equals that of another goes behind it. The order is
  // not renewed later, so a starting channel must not change in a way that breaks it while the
  // stream is listed.
  const auto at = std::upper_bound(
      streams.begin(), streams.end(), inStream,
      [](const HP_Stream* a, const HP_Stream* b) { return a->GetStartingChannel() < b->GetStartingChannel(); });
  streams.insert(at, inStream);
}

void HP_Device::RemoveStream(HP_Stream* inStream) {
  // Both lists are searched, so removal does not ask the stream for its direction. A stream that
  // is not listed changes nothing, and the stream object is not deleted.
  for (std::vector<HP_Stream*>* streams : {&mInputStreams, &mOutputStreams}) {
    streams->erase(std::remove(streams->begin(), streams->end(), inStream), streams->end());
  }
}

// The order of adding counts: FindControlByAddress returns the first control that matches.
void HP_Device::AddControl(HP_Control* inControl) { mControls.push_back(inControl); }

void HP_Device::RemoveControl(HP_Control* inControl) {
  mControls.erase(std::remove(mControls.begin(), mControls.end(), inControl), mControls.end());
}

// ---------------------------------------------------------------------------------------------
bool HP_Device::HasProperty(const CorvailPropertyAddress& inAddress) const {
  StateLock lock(*this);
  const CorvailPropertyScope scope = inAddress.mScope;
  // False for the global scope even if the device has streams, so 'ltnc', 'saft' and 'suse' exist
  // solely at 'inpt' or 'outp', and there just with at least one stream.
  const bool hasStreamsOfScope =
      (scope == kInput && !mInputStreams.empty()) || (scope == kOutput && !mOutputStreams.empty());
  switch (inAddress.mSelector) {
    case FC("akin"):
    case FC("asrt"):
    case FC("clkd"):
    case FC("diff"):
    case FC("fsiz"):
    case FC("fsz#"):
    case FC("goin"):
    case FC("gone"):
    case FC("hidn"):
    case FC("hdnq"):
    case FC("livn"):
    case FC("oink"):
    case FC("over"):
    case FC("tran"):
      // These exist at whatever scope and element the request names.
      return true;
    case FC("capp"):
      // Whether the object exists is found out by creating it, here and in the similar cases
      // below, so the answer agrees with what a read would deliver.
      return HasCreatedObject(CreateConfigurationAppID());
    case FC("dflt"):
    case FC("slay"):
      return IsDirectionScope(scope);
    case FC("sflt"):
      return scope == kOutput;
    case FC("icon"):
      return HasCreatedObject(CreateIconReference());
    case FC("lccn"):
      return HasCreatedObject(CreateElementCategoryNameString(inAddress));
    case FC("lchn"):
      return HasCreatedObject(CreateElementNameString(inAddress));
    case FC("lcnn"):
      return HasCreatedObject(CreateElementNumberNameString(inAddress));
    case FC("lmak"):
      return HasCreatedObject(CreateManufacturerString());
    case FC("lnam"):
      return HasCreatedObject(CreateNameString());
    case FC("muid"):
      return HasCreatedObject(CreateModelUIDString());
    case FC("uid "):
      return HasCreatedObject(CreateUIDString());
    case FC("ltnc"):
    case FC("saft"):
    case FC("suse"):
      return hasStreamsOfScope;
    case FC("stm#"):
      // The list also exists for a direction without streams; a read then returns zero bytes.
      return scope == kGlobal || IsDirectionScope(scope);
    default:
      return HP_Object::HasProperty(inAddress);
  }
}

bool HP_Device::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  StateLock lock(*this);
  switch (inAddress.mSelector) {
    case FC("oink"):
    case FC("fsiz"):
    case FC("goin"):
    case FC("suse"):
      // These four must match the selectors SetPropertyData handles itself.
      return true;
    default:
      // The device's other selectors are read-only. Just those outside the table are put to the
      // base object.
      if (DeviceSelectorName(inAddress.mSelector) != nullptr) return false;
      return HP_Object::IsPropertySettable(inAddress);
  }
}

uint32_t HP_Device::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData) const {
  StateLock lock(*this);
  const bool isInput = IsInputScope(inAddress.mScope);
  // For a scope other than 'inpt' this is the output count; 'stm#' at the global scope therefore
  // does its own sum below.
  const uint32_t streams = GetNumberStreams(isInput);
  switch (inAddress.mSelector) {
    case FC("asrt"):
    case FC("capp"):
    case FC("icon"):
    case FC("lccn"):
    case FC("lchn"):
    case FC("lcnn"):
    case FC("lmak"):
    case FC("lnam"):
    case FC("muid"):
    case FC("uid "):
      // Eight bytes hold either the double of 'asrt' or one object reference.
      return 8;
    case FC("fsz#"):
      // Two doubles, the minimum and the maximum.
      return 16;
    case FC("slay"):
      // An 8-byte head with the count, then 16 bytes per stream: two streams need 40 bytes, none
      // needs 8.
      return static_cast<uint32_t>(8 + 16 * streams);
    case FC("stm#"):
      if (inAddress.mScope == kGlobal) return 4 * (GetNumberStreams(true) + GetNumberStreams(false));
      return 4 * streams;
    case FC("suse"):
      return static_cast<uint32_t>(CorvailStreamUsageSize(streams));
    default:
      // The table's remaining selectors carry a single 32-bit value. GetPropertyData and
      // SetPropertyData check the caller's size against this result, so a selector with a wider
      // value needs its own case above.
      if (DeviceSelectorName(inAddress.mSelector) != nullptr) return 4;
      return HP_Object::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void HP_Device::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  StateLock lock(*this);
  const CorvailPropertySelector selector = inAddress.mSelector;
  const char* name = DeviceSelectorName(selector);
  if (name == nullptr) {
    HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  const bool isInput = IsInputScope(inAddress.mScope);
  // This call builds a StateLock of its own on the same device, which is why that class must cope
  // with a thread that already holds the mutex.
  const uint32_t needed = GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  // These two fit their answer to the room given and report the length written, instead of
  // refusing an unexpected size.
  const bool sizeIsExempt = selector == FC("akin") || selector == FC("stm#");
  // A stream configuration may come with a larger buffer, and the used length is reported back.
  // With two streams, 64 bytes are accepted and come back as 40, while 39 are refused. Other
  // selectors need the exact size.
  const bool sizeIsWrong = selector == FC("slay") ? ioDataSize < needed : ioDataSize != needed;
  OX_THROW_STATUS_IF(kArea, !sizeIsExempt && sizeIsWrong, kCorvailHardwareBadPropertySizeError,
                     "wrong data size for %s", name);

  switch (selector) {
    case FC("akin"):
      // The device names just itself as related. Room for less than one ID is zeroed and reported
      // as 0 bytes; a larger buffer gets the ID and the length 4.
      if (ioDataSize < 4) {
        if (ioDataSize > 0) std::memset(outData, 0, ioDataSize);
        ioDataSize = 0;
      } else {
        WriteUInt32(outData, GetObjectID());
        ioDataSize = 4;
      }
      return;
    case FC("asrt"):
      WriteValue(outData, GetActualSampleRate());
      return;
    case FC("capp"):
      // The created reference goes to the caller, who has to release it; it is deliberately not
      // held here. The same goes for the icon and the strings below, and a failed creation is
      // written as null.
      WriteValue(outData, CreateConfigurationAppID());
      return;
    case FC("clkd"):
    case FC("diff"):
    case FC("over"):
      WriteUInt32(outData, 0);
      return;
    case FC("dflt"):
      // The second argument separates the two questions: false asks about the default device, true
      // about the system default of 'sflt'.
      WriteUInt32(outData, CanBeDefault(isInput, false) ? 1 : 0);
      return;
    case FC("sflt"):
      WriteUInt32(outData, CanBeDefault(isInput, true) ? 1 : 0);
      return;
    case FC("fsiz"):
      WriteUInt32(outData, mIOBufferFrameSize);
      // The explicit load() is needed because an atomic object cannot be passed through a
      // printf-style argument list.
      OX_LOG(kLogLevel_Minutiae, kArea, "Client request to get buffer frame size (%u) on OXT %s.", mIOBufferFrameSize.load(),
             GetDescription().c_str());
      return;
    case FC("fsz#"): {
      // The limits are whole frame counts but travel as doubles: at 48000 Hz with PCM streams the
      // answer is 15.0 and 12000.0.
      const double range[2] = {static_cast<double>(GetMinimumIOBufferFrameSize()),
                               static_cast<double>(GetMaximumIOBufferFrameSize())};
      std::memcpy(outData, range, sizeof(range));
      return;
    }
    case FC("goin"):
      WriteUInt32(outData, IsIOEngineRunning() ? 1 : 0);
      return;
    case FC("gone"):
      WriteUInt32(outData, IsIOEngineRunningSomewhere() ? 1 : 0);
      return;
    case FC("hidn"):
    case FC("hdnq"):
      WriteUInt32(outData, IsHidden() ? 1 : 0);
      return;
    case FC("icon"):
      WriteValue(outData, CreateIconReference());
      return;
    case FC("lccn"):
      WriteValue(outData, CreateElementCategoryNameString(inAddress));
      return;
    case FC("lchn"):
      WriteValue(outData, CreateElementNameString(inAddress));
      return;
    case FC("lcnn"):
      WriteValue(outData, CreateElementNumberNameString(inAddress));
      return;
    case FC("livn"):
      WriteUInt32(outData, IsAlive() ? 1 : 0);
      return;
    case FC("lmak"):
      WriteValue(outData, CreateManufacturerString());
      return;
    case FC("lnam"):
      WriteValue(outData, CreateNameString());
      return;
    case FC("ltnc"):
      WriteUInt32(outData, GetLatency(isInput));
      return;
    case FC("muid"):
      WriteValue(outData, CreateModelUIDString());
      return;
    case FC("oink"):
      // No owner is stored. The answer is the ID of the process this code runs in, and a write of
      // 'oink' does not change it.
      WriteValue(outData, CurrentProcessID());
      return;
    case FC("saft"):
      WriteUInt32(outData, GetSafetyOffset(isInput));
      return;
    case FC("slay"): {
      const std::vector<HP_Stream*>& streams = GetStreams(isInput);
      auto* bytes = static_cast<uint8_t*>(outData);
      // Clearing all 8 bytes also covers the 4 after the count, which would otherwise keep
      // whatever the caller's buffer held.
      std::memset(bytes, 0, 8);
      WriteUInt32(bytes, static_cast<uint32_t>(streams.size()));
      for (size_t i = 0; i < streams.size(); ++i) {
        const HP_FormatList* list = streams[i]->GetFormatList();
        // Describes the layout without any audio memory, hence the null data pointer. The byte
        // size is that of one buffer at the current frame size, or 0 for a stream without a format
        // list.
        CorvailBuffer buffer{streams[i]->GetCurrentNumberChannels(),
                             list != nullptr ? list->GetBufferSizeForFrames(mIOBufferFrameSize) : 0, nullptr};
        // Records start behind the 8-byte head, so stream 0 lies at offset 8 and stream 1 at 24.
        // The stride must agree with the 16 bytes per stream in GetPropertyDataSize.
        std::memcpy(bytes + 8 + 16 * i, &buffer, sizeof(buffer));
      }
      ioDataSize = needed;
      return;
    }
    case FC("stm#"): {
      // Works on a copy, because the global scope joins both lists and the device's own must stay
      // as they are.
      std::vector<HP_Stream*> streams = GetStreams(isInput);
      if (inAddress.mScope == kGlobal) {
        // Inputs come before outputs in the joined list.
        streams = mInputStreams;
        streams.insert(streams.end(), mOutputStreams.begin(), mOutputStreams.end());
      }
      // Writes whole IDs as far as the room goes: with three streams and 10 bytes, two IDs are
      // written and the length becomes 8.
      const size_t count = std::min<size_t>(streams.size(), ioDataSize / 4);
      auto* bytes = static_cast<uint8_t*>(outData);
      for (size_t i = 0; i < count; ++i) WriteUInt32(bytes + 4 * i, streams[i]->GetObjectID());
      ioDataSize = static_cast<uint32_t>(4 * count);
      return;
    }
    case FC("suse"):
      // The buffer is input as well as output here: the caller puts the IOProc in front, and the
      // flags are filled in behind it.
      GetStreamUsage(inAddress, outData);
      return;
    case FC("tran"):
      WriteUInt32(outData, GetTransportType());
      return;
    case FC("uid "):
      WriteValue(outData, CreateUIDString());
      return;
    default:
      // Every selector in the table has a case above, so this is reached just by a row added to
      // the table without one.
      HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
  }
}

void HP_Device::GetStreamUsage(const CorvailPropertyAddress& inAddress, void* outData) const {
  const bool isInput = IsInputScope(inAddress.mScope);
  const uint32_t streams = GetNumberStreams(isInput);
  // GetPropertyData has already matched the buffer size to the stream count, so the writes below
  // stay inside it.
  auto* bytes = static_cast<uint8_t*>(outData);
  // The client's IOProc value is only compared with the entries, never followed.
  CorvailDeviceIOProcID proc = nullptr;
  std::memcpy(&proc, bytes, sizeof(proc));
  const IOProcEntry* entry = nullptr;
  // The plain list is searched before the clocked one, and the first entry found is used. A list
  // that does not exist is passed over.
  for (const HP_IOProcList* list : {mIOProcList, mClockedIOProcList}) {
    if (entry == nullptr && list != nullptr) entry = list->Find(proc);
  }
  WriteUInt32(bytes + offsetof(CorvailStreamUsage, mNumberStreams), streams);
  for (uint32_t i = 0; i < streams; ++i) {
    uint32_t isOn = 0;
    if (entry != nullptr) {
      const std::vector<bool>& usage = isInput ? entry->mInputStreamUsage : entry->mOutputStreamUsage;
      // Streams beyond the stored flags count as on. With stored flags {false} and three streams
      // the answer is 0, 1, 1; an IOProc found in neither list gets 0 for each stream.
      isOn = (i >= usage.size() || usage[i]) ? 1 : 0;
    }
    WriteUInt32(bytes + offsetof(CorvailStreamUsage, mStreamIsOn) + 4 * size_t{i}, isOn);
  }
}

void HP_Device::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                const CorvailTimeStamp* inWhen) {
  StateLock lock(*this);
  const CorvailPropertySelector selector = inAddress.mSelector;
  const bool isSetBySelf =
      selector == FC("oink") || selector == FC("fsiz") || selector == FC("goin") || selector == FC("suse");
  // The device's read-only selectors take this way too, so the reply to an attempt to write them
  // is left to the base object.
  if (!isSetBySelf) {
    HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
    return;
  }
  const bool isInput = IsInputScope(inAddress.mScope);
  const uint32_t needed = GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  OX_THROW_STATUS_IF(kArea, inDataSize != needed, kCorvailHardwareBadPropertySizeError, "wrong data size for %s",
                     DeviceSelectorName(selector));
  uint32_t word = 0;
  // The three selectors with a 32-bit value share this read. 'suse' parses its record itself and
  // does not use word.
  if (inDataSize == 4) std::memcpy(&word, inData, 4);
  switch (selector) {
    case FC("fsiz"):
      OX_LOG(kLogLevel_Note, kArea, "Client request to set buffer frame size to %u on OXT %u.", word, GetObjectID());
      SetIOBufferFrameSize(word);
      return;
    case FC("goin"):
      // Any nonzero value starts and zero stops, both with a null IOProc, because the request
      // names no client callback.
      if (word != 0) {
        StartIOProc(nullptr);
      } else {
        StopIOProc(nullptr);
      }
      return;
    case FC("suse"): {
      const auto* bytes = static_cast<const uint8_t*>(inData);
      CorvailDeviceIOProcID proc = nullptr;
      uint32_t count = 0;
      // The fields are copied out byte by byte, so the client's record need not be aligned.
      std::memcpy(&proc, bytes, sizeof(proc));
      std::memcpy(&count, bytes + offsetof(CorvailStreamUsage, mNumberStreams), sizeof(count));
      // The record's own count may claim more flags than the data carries.
      count = std::min(count, GetNumberStreams(isInput));
      std::vector<uint32_t> flags(count);
      // The test avoids a memcpy on an empty vector, whose data() may be null.
      if (count > 0) std::memcpy(flags.data(), bytes + offsetof(CorvailStreamUsage, mStreamIsOn), 4 * size_t{count});
      SetIOProcStreamUsage(proc, isInput, count, flags.data());
      return;
    }
    default:  // 'oink': accepted, no effect
      return;
  }
}

// ---------------------------------------------------------------------------------------------
void HP_Device::Show() const {
  // The name as 'lnam' answers it: empty for a nameless device, whose name buffer says "Unknown".
  const std::string name = CopyNameForShow();
  const char* kind = GetClassID() == kCorvailAggregateDeviceClassID ? "Aggregate Device" : "Audio Device";
  std::printf(
      "CorvailObjectID:\t0x%X\n\tClass:\t\t\t%s\n\tName:\t\t\t%s\n\tInput Channels:\t\t%u\n"
      "\tOutput Channels:\t%u\n",
      GetObjectID(), kind, name.c_str(), SumChannels(mInputStreams), SumChannels(mOutputStreams));
}

// ---------------------------------------------------------------------------------------------
HP_Control* HP_Device::FindControlByAddress(const CorvailPropertyAddress& inAddress) const {
  // The zero matters: MapControlPropertyAddress leaves the class untouched for an unknown
  // selector, and 0 then means "no control property".
  CorvailClassID classID = 0;
  CorvailPropertyScope scope = 0;
  CorvailPropertyElement element = 0;
  MapControlPropertyAddress(inAddress, classID, scope, element);
  if (classID == 0) return nullptr;
  // A clock control on element 0 is found whatever its scope, so 'csrc' at 'glob' also finds one
  // published at 'outp'. For other elements, and for other classes, the scope has to match.
  const bool anyScope = classID == FC("clck") && element == 0;
  for (HP_Control* control : mControls) {
    if (control->GetClassID() != classID || control->GetElement() != element) continue;
    if (anyScope || control->GetScope() == scope) return control;
  }
  return nullptr;
}

// Translates an address into what a control is searched by: 'mvdb' at 'inpt', element 1, becomes
// class 'vlme', scope 'ptru', element 1. An unknown selector passes scope and element through and
// does not write outClassID, so callers must set that beforehand.
void HP_Device::MapControlPropertyAddress(const CorvailPropertyAddress& inAddress, CorvailClassID& outClassID,
                                          CorvailPropertyScope& outScope, CorvailPropertyElement& outElement) const {
  outScope = inAddress.mScope;
  outElement = inAddress.mElement;
  const ControlAddressRow* row = FindControlAddressRow(inAddress.mSelector);
  if (row == nullptr) return;
  outClassID = row->mClassID;
  if (row->mPlayThrough) outScope = kPlayThrough;
}

// Gives the selector to use on the control once FindControlByAddress has found it: 'mv2d' becomes
// 'lcsd'. Zero means the selector is not a control property.
CorvailPropertySelector HP_Device::GetControlPropertySelector(CorvailPropertySelector inDeviceSelector) const {
  const ControlAddressRow* row = FindControlAddressRow(inDeviceSelector);
  return row != nullptr ? row->mControlSelector : 0;
}

// The four value getters read places 0 to 3 of the control's row. For a 'vlme' control of scope
// 'ptru' they give 'volm', 'vold', 'mvsc' and 'mvdb'; with scope 'outp' the last two are 0.
CorvailPropertySelector HP_Device::GetValueSelector1(const HP_Control& inControl) const {
  return ReportSelector(Report::kValue, 0, inControl);
}
CorvailPropertySelector HP_Device::GetValueSelector2(const HP_Control& inControl) const {
  return ReportSelector(Report::kValue, 1, inControl);
}
CorvailPropertySelector HP_Device::GetValueSelector3(const HP_Control& inControl) const {
  return ReportSelector(Report::kValue, 2, inControl);
}
CorvailPropertySelector HP_Device::GetValueSelector4(const HP_Control& inControl) const {
  return ReportSelector(Report::kValue, 3, inControl);
}
// The scope getters pair with the selector getters of the same number. The 'ptru' control of that
// example gets 'ptru' twice and then 'inpt' twice.
CorvailPropertyScope HP_Device::GetValueScope1(const HP_Control& inControl) const {
  return ReportScope(Report::kValue, 0, inControl);
}
CorvailPropertyScope HP_Device::GetValueScope2(const HP_Control& inControl) const {
  return ReportScope(Report::kValue, 1, inControl);
}
CorvailPropertyScope HP_Device::GetValueScope3(const HP_Control& inControl) const {
  return ReportScope(Report::kValue, 2, inControl);
}
CorvailPropertyScope HP_Device::GetValueScope4(const HP_Control& inControl) const {
  return ReportScope(Report::kValue, 3, inControl);
}
// The range getters work the same way on places 0 and 1: a 'vlme' control of scope 'ptru' gives
// 'vdb#' and 'mvd#', while a 'mute' control has no range and gives 0 for both.
CorvailPropertySelector HP_Device::GetRangeSelector1(const HP_Control& inControl) const {
  return ReportSelector(Report::kRange, 0, inControl);
}
CorvailPropertySelector HP_Device::GetRangeSelector2(const HP_Control& inControl) const {
  return ReportSelector(Report::kRange, 1, inControl);
}
// For that 'vlme' control the range scopes are 'ptru' for 'vdb#' and 'inpt' for 'mvd#'.
CorvailPropertyScope HP_Device::GetRangeScope1(const HP_Control& inControl) const {
  return ReportScope(Report::kRange, 0, inControl);
}
CorvailPropertyScope HP_Device::GetRangeScope2(const HP_Control& inControl) const {
  return ReportScope(Report::kRange, 1, inControl);
}

}  // namespace ox
