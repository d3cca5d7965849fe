// In its program with the device IO tests: one host with a base plug-in serves every case.
#include <gtest/gtest.h>

#include "CallChecks.h"
#include "BasePlugInHost.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "fennick/QBUUID.h"
#include "hal/HP_BooleanControl.h"
#include "hal/HP_Control.h"
#include "hal/HP_Device.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_LevelControl.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

// The status expected when a data size is wrong, and also when a translation record carries a
// wrong inner size or a null buffer.
constexpr CorvailStatus kBadSize = kCorvailHardwareBadPropertySizeError;
// The status expected for a write to a property that is not settable, including one on a read-only
// control, and for a write with null data of the right size.
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;

// Taking arrays of exactly five characters limits the arguments to four-letter literals plus the
// terminating zero, so a code of another length does not compile. The defaults give the global
// scope and element 0.
CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {FourCC(selector), FourCC(scope), element};
}

// Turns a list of addresses into text such as "volm/outp/4 vold/outp/4 ", so that a failed
// comparison prints readable codes and the order of the addresses counts.
std::string Show(const std::vector<CorvailPropertyAddress>& addresses) {
  std::string text;
  for (const auto& a : addresses) {
    text += corvail::FourCCToString(a.mSelector) + "/" + corvail::FourCCToString(a.mScope) + "/" +
            std::to_string(a.mElement) + " ";
  }
  return text;
}

// The caller owns the one reference of the new string and has to release it or pass it on.
QBStringRef MakeString(const char* text) {
  return QBStringCreateWithCString(kQBAllocatorDefault, text, kQBStringEncodingUTF8);
}

using oxtest::StatusOf;

// ---------------------------------------------------------------------------------------------
// Test objects over the bases.
class TestDevice : public ox::HP_Device {
 public:
  using HP_Device::AddControl;
  using HP_Device::AddStream;
  using HP_Device::HP_Device;
  bool IsIOEngineRunning() const override { return false; }
  QBStringRef CreateManufacturerString() const override { return MakeString("Makers"); }
};

class TestStream : public ox::HP_Stream {
 public:
  // The stream covers the device channels from startingChannel up to startingChannel + channels -
  // 1. The fixture's 3 and 2 give channels 3 and 4, which is what the change announcements use to
  // turn a device channel into a stream element.
  TestStream(CorvailObjectID id, ox::HP_Device* device, uint32_t startingChannel, uint32_t channels)
      : HP_Stream(id, kCorvailStreamClassID, device->GetPlugIn(), device, false, startingChannel) {
    Initialize();
    ox::VLStreamBasicDescription format{};
    format.mSampleRate = 48000.0;
    format.mFormatID = kCorvailFormatLinearPCM;
    format.mChannelsPerFrame = channels;
    GetFormatList()->SetCurrentFormat(format);
  }
  // Tearing down here, not in a base destructor, means that virtual calls made by Teardown still
  // reach this class.
  ~TestStream() override { Teardown(); }
  // Accepts whatever format it is given without storing it or touching hardware.
  bool ApplyPhysicalFormat(const ox::VLStreamBasicDescription&) override { return true; }
};

// A level control whose answers come from public fields, so a test can change scope, name or
// read-only state between calls. The value setters count their calls, which lets a test tell a
// refused write from one that stored the same value.
class TestLevel : public ox::HP_LevelControl {
 public:
  TestLevel(CorvailObjectID id, ox::HP_HardwarePlugIn* plugIn, ox::HP_Device* device, CorvailClassID classID,
            CorvailPropertyScope scope, CorvailPropertyElement element)
      : HP_LevelControl(id, classID, plugIn, device), mScope(scope), mElement(element) {}

  // An empty mName means the control has no name and gives null; otherwise the caller gets a new
  // string that it owns. With mNameThrows set it fails instead, to test how callers cope.
  QBStringRef CopyControlName() const override {
    if (mNameThrows) throw std::runtime_error("no name");
    return mName.empty() ? nullptr : MakeString(mName.c_str());
  }
  CorvailPropertyScope GetScope() const override { return mScope; }
  CorvailPropertyElement GetElement() const override { return mElement; }
  bool IsReadOnly() const override { return mReadOnly; }
  // Both range ends are exactly representable in binary, as float and as double, so tests can
  // compare them bit for bit after widening.
  float GetMinimumDecibels() const override { return -96.5f; }
  float GetMaximumDecibels() const override { return 6.25f; }
  float GetDecibels() const override { return mDecibels; }
  // The comma makes this two expressions: store the value, then count the call. SetScalar adds to
  // the same counter.
  void SetDecibels(float value) override { mDecibels = value, ++mSets; }
  float GetScalar() const override { return mScalar; }
  // Leaves mDecibels alone, as SetDecibels leaves mScalar alone, so a test can see which of the
  // two setters a write reached.
  void SetScalar(float value) override { mScalar = value, ++mSets; }
  // A real conversion, independent of the stored values: a scalar of 0.5 gives about -6.02 dB, and
  // -20 dB gives 0.1 in the other direction.
  float ScalarToDecibels(float scalar) const override { return 20.0f * std::log10(scalar); }
  float DecibelsToScalar(float decibels) const override { return std::pow(10.0f, decibels / 20.0f); }

  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
  std::string mName;
  bool mNameThrows = false;
  bool mReadOnly = false;
  float mDecibels = -12.0f;
  float mScalar = 0.25f;
  int mSets = 0;
};

// The on/off counterpart of TestLevel: a mute control on element 0 with a settable scope,
// read-only flag and write counter.
class TestBoolean : public ox::HP_BooleanControl {
 public:
  TestBoolean(CorvailObjectID id, ox::HP_HardwarePlugIn* plugIn, ox::HP_Device* device, CorvailPropertyScope scope)
      : HP_BooleanControl(id, kCorvailMuteControlClassID, plugIn, device), mScope(scope) {}
  CorvailPropertyScope GetScope() const override { return mScope; }
  CorvailPropertyElement GetElement() const override { return 0; }
  bool IsReadOnly() const override { return mReadOnly; }
  bool GetBooleanValue() const override { return mValue; }
  void SetBooleanValue(bool value) override { mValue = value, ++mSets; }

  CorvailPropertyScope mScope;
  bool mReadOnly = false;
  bool mValue = false;
  int mSets = 0;
};

// A clock source control: the item-kind and item-name properties answer for the item ID given as
// qualifier (kind = ID + 100, name "item <ID>").
class TestClockControl : public ox::HP_Control {
 public:
  // It has no object ID and no plug-in, since the test reaches it only through the device's
  // control lookup and never through the host.
  explicit TestClockControl(ox::HP_Device* device) : HP_Control(0, FourCC("clck"), nullptr, device) {}
  CorvailClassID GetBaseClass() const override { return FourCC("slct"); }
  CorvailPropertyScope GetScope() const override { return FourCC("outp"); }
  CorvailPropertyElement GetElement() const override { return 0; }
  // Stands in for the control side of a translation: the device handler is expected to pass the
  // input item as the qualifier and the output buffer as outData. The sizes received are kept so
  // that the test can check what was passed on.
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                       uint32_t& ioDataSize, void* outData) const override {
    mLastQualifierSize = qualifierSize;
    mLastDataSize = ioDataSize;
    uint32_t item = 0;
    // Without a qualifier the item stays 0. Otherwise four bytes are read whatever qualifierSize
    // says, so callers must supply at least that many.
    if (qualifier != nullptr) std::memcpy(&item, qualifier, sizeof(item));
    if (address.mSelector == FourCC("clkk")) {
      const uint32_t kind = item + 100;
      std::memcpy(outData, &kind, sizeof(kind));
    } else if (address.mSelector == FourCC("scin")) {
      // The new string's reference goes to the caller along with the pointer; nothing here
      // releases it.
      const QBStringRef name = MakeString(("item " + std::to_string(item)).c_str());
      std::memcpy(outData, &name, sizeof(name));
    } else {
      // Other selectors, such as the scope and element, keep the answers of the base class.
      HP_Control::GetPropertyData(address, qualifierSize, qualifier, ioDataSize, outData);
    }
  }
  // Mutable because the const getter records into them.
  mutable uint32_t mLastQualifierSize = 0, mLastDataSize = 0;
};

// Makes the device's control property handler usable on its own. The tests call it directly, so it
// lists no implemented addresses and ties being active to whether the device finds a control for
// the address.
class TestDeviceControlProperty : public ox::HP_DeviceControlProperty {
 public:
  using HP_DeviceControlProperty::HP_DeviceControlProperty;
  bool IsActive(const CorvailPropertyAddress& address) const override {
    return GetOwningDevice()->FindControlByAddress(address) != nullptr;
  }
  uint32_t GetNumberAddressesImplemented() const override { return 0; }
  void GetImplementedAddressByIndex(uint32_t, CorvailPropertyAddress&) const override {}
};

// Listener calls of one object, as the host's listener thread delivers them.
class Recorder {
 public:
  // The data pointer given at registration is the Recorder. The addresses are copied because the
  // array belongs to the caller, and one entry is stored per call, so tests can check which
  // addresses were reported together.
  static CorvailStatus Proc(CorvailObjectID, uint32_t count, const CorvailPropertyAddress addresses[], void* data) {
    auto* self = static_cast<Recorder*>(data);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mCalls.emplace_back(addresses, addresses + count);
    return 0;
  }
  // Returns a copy made under the lock, so the test can walk through it while the listener thread
  // may still add calls.
  std::vector<std::vector<CorvailPropertyAddress>> Calls() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }

 private:
  // Guards mCalls, which the listener thread fills and the test thread reads.
  std::mutex mMutex;
  std::vector<std::vector<CorvailPropertyAddress>> mCalls;
};

// ---------------------------------------------------------------------------------------------
// One host and one loaded plug-in for the program.
using oxtest::gHost;
using oxtest::gPlugIn;
using oxtest::gPlugInID;

// Asks the host for an object ID under the given owner. A failure is recorded with EXPECT because
// ASSERT cannot be used in a function that returns a value, so the test carries on with whatever
// id then holds.
CorvailObjectID NewID(CorvailObjectID owner, CorvailClassID classID) {
  CorvailObjectID id = 0;
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), owner, classID, &id), 0);
  return id;
}

// A published device with an output stream on channels 3 and 4, and its controls.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created first, so that messages logged while the device and stream are set up are captured
    // too.
    sink = std::make_unique<logging::CaptureSink>();
    device = std::make_unique<TestDevice>(NewID(gPlugInID, kCorvailDeviceClassID), kCorvailDeviceClassID, gPlugIn);
    // The device is initialized before the stream is built on it and added to it.
    device->Initialize();
    // The stream's ID is owned by the device's ID, so the device must have its own first.
    stream = std::make_unique<TestStream>(NewID(device->GetObjectID(), kCorvailStreamClassID), device.get(), 3, 2);
    device->AddStream(stream.get());
  }
  void TearDown() override { device->Teardown(); }

  // Creates a level control with an ID owned by the device and adds it there. The device gets a
  // plain pointer; the returned unique_ptr keeps ownership with the test.
  std::unique_ptr<TestLevel> MakeLevel(CorvailPropertyScope scope, CorvailPropertyElement element,
                                       CorvailClassID classID = kCorvailVolumeControlClassID) {
    auto level = std::make_unique<TestLevel>(NewID(device->GetObjectID(), classID), gPlugIn, device.get(), classID,
                                             scope, element);
    device->AddControl(level.get());
    return level;
  }
  std::unique_ptr<TestBoolean> MakeBoolean(CorvailPropertyScope scope) {
    auto control = std::make_unique<TestBoolean>(NewID(device->GetObjectID(), kCorvailMuteControlClassID), gPlugIn,
                                                 device.get(), scope);
    device->AddControl(control.get());
    return control;
  }
  bool Logged(const std::string& text) const { return sink->FindContaining(text).has_value(); }

  // Members are destroyed in reverse order: the stream goes before the device it points to, and
  // the sink goes last.
  std::unique_ptr<logging::CaptureSink> sink;
  std::unique_ptr<TestDevice> device;
  std::unique_ptr<TestStream> stream;
};

// ---------------------------------------------------------------------------------------------
TEST_F(ControlTest, PropertyTablesOfTheKinds) {
  auto level = MakeLevel(FourCC("outp"), 0);
  auto toggle = MakeBoolean(FourCC("outp"));
  // For each selector, whether the control has it, whether it can be written while not read-only,
  // and its size in bytes. Size 8 is a string reference, 16 is a range of two doubles, and the
  // other values take 4.
  const struct {
    const ox::HP_Control* control;
    CorvailPropertyAddress address;
    bool has, settable;
    uint32_t size;
  } cases[] = {
      {level.get(), Addr("cscp"), true, false, 4},  {level.get(), Addr("celm"), true, false, 4},
      {level.get(), Addr("lmak"), true, false, 8},  {level.get(), Addr("lcsv"), true, true, 4},
      {level.get(), Addr("lcdv"), true, true, 4},   {level.get(), Addr("lcdr"), true, false, 16},
      {level.get(), Addr("lcsd"), true, false, 4},  {level.get(), Addr("lcds"), true, false, 4},
      {toggle.get(), Addr("bcvl"), true, true, 4},  {toggle.get(), Addr("cscp"), true, false, 4},
      {toggle.get(), Addr("lcsv"), false, false, 0},
  };
  for (const auto& c : cases) {
    const std::string what = corvail::FourCCToString(c.address.mSelector) + " of " +
                             corvail::FourCCToString(c.control->GetBaseClass());
    EXPECT_EQ(c.control->HasProperty(c.address), c.has) << what;
    // Asking the size of an unknown property must fail with a status rather than answer 0. The
    // settable and size columns mean nothing for such a row, so it ends here.
    if (!c.has) {
      EXPECT_EQ(StatusOf([&] { c.control->GetPropertyDataSize(c.address, 0, nullptr); }),
                kCorvailHardwareUnknownPropertyError)
          << what;
      continue;
    }
    EXPECT_EQ(c.control->IsPropertySettable(c.address), c.settable) << what;
    EXPECT_EQ(c.control->GetPropertyDataSize(c.address, 0, nullptr), c.size) << what;
  }
  // Whether the name property exists depends on CopyControlName at the time of the call: null
  // hides it, and setting mName makes it appear on the same control.
  EXPECT_FALSE(level->HasProperty(Addr("lnam")));  // no name
  level->mName = "Volume";
  EXPECT_TRUE(level->HasProperty(Addr("lnam")));
  // The same selectors that were settable in the table must now report false, so the answer has to
  // follow the control's current state.
  level->mReadOnly = toggle->mReadOnly = true;
  EXPECT_FALSE(level->IsPropertySettable(Addr("lcsv")));
  EXPECT_FALSE(level->IsPropertySettable(Addr("lcdv")));
  EXPECT_FALSE(toggle->IsPropertySettable(Addr("bcvl")));
  EXPECT_EQ(level->GetBaseClass(), FourCC("levl"));
  EXPECT_EQ(toggle->GetBaseClass(), FourCC("togl"));
}

TEST_F(ControlTest, GetsAnswerTheValuesAndRefuseAnyOtherSizeUntouched) {
  auto level = MakeLevel(FourCC("inpt"), 2);
  auto toggle = MakeBoolean(FourCC("outp"));
  toggle->mValue = true;
  // The expected bytes are in little-endian order: 'inpt' is stored as t, p, n, i, 0.25f is
  // 0x3E800000 and -12.0f is 0xC1400000. The range is two doubles, -96.5 (0xC058200000000000) and
  // 6.25 (0x4019000000000000), although the control answers in floats.
  const struct {
    const ox::HP_Control* control;
    CorvailPropertySelector selector;
    uint32_t size;
    const char* name;  // of the size message
    std::vector<uint8_t> expected;
  } cases[] = {
      {level.get(), FourCC("cscp"), 4, "kCorvailControlPropertyScope", {'t', 'p', 'n', 'i'}},
      {level.get(), FourCC("celm"), 4, "kCorvailControlPropertyElement", {2, 0, 0, 0}},
      {level.get(), FourCC("lcsv"), 4, "kCorvailLevelControlPropertyScalarValue", {0, 0, 0x80, 0x3E}},
      {level.get(), FourCC("lcdv"), 4, "kCorvailLevelControlPropertyDecibelValue", {0, 0, 0x40, 0xC1}},
      {level.get(), FourCC("lcdr"), 16, "kCorvailLevelControlPropertyDecibelRange",
       {0, 0, 0, 0, 0, 0x20, 0x58, 0xC0, 0, 0, 0, 0, 0, 0, 0x19, 0x40}},
      {toggle.get(), FourCC("bcvl"), 4, "kCorvailBooleanControlPropertyValue", {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const CorvailPropertyAddress address{c.selector, FourCC("glob"), 0};
    const std::string what = corvail::FourCCToString(c.selector);
    // One step too small and one too large: 0 and 8 for the four-byte values, 12 and 20 for the
    // range. Larger sizes are refused as well, not cut down to fit.
    for (uint32_t wrong : {c.size - 4, c.size + 4}) {
      // Cleared for each attempt, so the message found below comes from this call and not from the
      // previous row.
      sink->Clear();
      // The 24 bytes hold even the largest wrong size, 20, and the 0xAA fill shows whether a
      // refused call wrote anything.
      std::vector<uint8_t> buffer(24, 0xAA);
      uint32_t size = wrong;
      EXPECT_EQ(StatusOf([&] { c.control->GetPropertyData(address, 0, nullptr, size, buffer.data()); }), kBadSize)
          << what << " size " << wrong;
      EXPECT_EQ(buffer, std::vector<uint8_t>(24, 0xAA)) << what;
      EXPECT_EQ(size, wrong);
      EXPECT_TRUE(Logged(std::string("wrong data size for ") + c.name)) << what;
    }
    // With the exact size the buffer is overwritten completely and the size comes back unchanged.
    std::vector<uint8_t> buffer(c.size, 0xAA);
    uint32_t size = c.size;
    c.control->GetPropertyData(address, 0, nullptr, size, buffer.data());
    EXPECT_EQ(buffer, c.expected) << what;
    EXPECT_EQ(size, c.size);
  }
  // The scope and element with a null buffer: nothing written, no failure.
  uint32_t size = 4;
  EXPECT_EQ(StatusOf([&] { level->GetPropertyData(Addr("cscp"), 0, nullptr, size, nullptr); }), 0);
  EXPECT_EQ(StatusOf([&] { level->GetPropertyData(Addr("celm"), 0, nullptr, size, nullptr); }), 0);
}

TEST_F(ControlTest, TranslationsConvertInPlace) {
  auto level = MakeLevel(FourCC("outp"), 0);
  // The same four-byte variable is input and output. A scalar of 0.5 becomes about -6.02 dB, and
  // -20 dB becomes 10^(-20/20) = 0.1.
  const struct {
    CorvailPropertySelector selector;
    float in, out;
  } cases[] = {{FourCC("lcsd"), 0.5f, 20.0f * std::log10(0.5f)}, {FourCC("lcds"), -20.0f, 0.1f}};
  for (const auto& c : cases) {
    float value = c.in;
    uint32_t size = 4;
    level->GetPropertyData({c.selector, FourCC("glob"), 0}, 0, nullptr, size, &value);
    EXPECT_FLOAT_EQ(value, c.out) << corvail::FourCCToString(c.selector);
    EXPECT_EQ(size, 4u);
  }
}

TEST_F(ControlTest, NameAndManufacturerAreRetainedForTheCaller) {
  auto level = MakeLevel(FourCC("outp"), 0);
  const TL::QB::ObjectRef junk(MakeString("junk"));
  // Starts as a non-null borrowed pointer, so the null found after the first call proves that the
  // getter wrote it. The junk object keeps the ownership.
  QBStringRef text = static_cast<QBStringRef>(junk.get());
  uint32_t size = 8;
  level->GetPropertyData(Addr("lnam"), 0, nullptr, size, &text);  // no name: the empty reference
  EXPECT_EQ(text, nullptr);
  level->mName = "Speaker Volume";
  // The name comes from the control itself, while the manufacturer comes from the device it
  // belongs to.
  const struct {
    CorvailPropertyAddress address;
    const char* expected;
  } cases[] = {{Addr("lnam"), "Speaker Volume"}, {Addr("lmak"), "Makers"}};
  for (const auto& c : cases) {
    level->GetPropertyData(c.address, 0, nullptr, size, &text);
    // Takes over the reference the getter handed out and releases it at the end of the pass,
    // without adding one of its own.
    TL::QB::ObjectRef held(text);
    EXPECT_EQ(ox::QBStringToStdString(text), c.expected);
    // A count of 1 means the caller holds the only reference: a getter that forgot to release its
    // own would show 2.
    EXPECT_EQ(QBGetRetainCount(text), 1) << c.expected;
  }
}

// A write reaches the value operation only with the right size, and never on a read-only control.
TEST_F(ControlTest, SetsCheckSettableSizeAndData) {
  auto level = MakeLevel(FourCC("outp"), 0);
  auto toggle = MakeBoolean(FourCC("outp"));
  const float half = 0.5f;
  // Seven is neither 0 nor 1, so it shows that a nonzero number switches the control on.
  const uint32_t seven = 7, zero = 0;
  // A refused write must be stopped before its data is read: the rows with size 8 or 16 point at a
  // variable of only four bytes. The range and scope rows fail although their sizes are right,
  // because those properties cannot be written at all.
  const struct {
    const char* what;
    ox::HP_Control* control;
    CorvailPropertyAddress address;
    bool readOnly;
    uint32_t size;
    const void* data;
    CorvailStatus status;
  } cases[] = {
      {"scalar", level.get(), Addr("lcsv"), false, 4, &half, 0},
      {"decibels", level.get(), Addr("lcdv"), false, 4, &half, 0},
      {"scalar, size 8", level.get(), Addr("lcsv"), false, 8, &half, kBadSize},
      {"decibels, size 2", level.get(), Addr("lcdv"), false, 2, &half, kBadSize},
      {"scalar, read-only", level.get(), Addr("lcsv"), true, 4, &half, kNope},
      {"decibels, read-only", level.get(), Addr("lcdv"), true, 4, &half, kNope},
      {"scalar, no data", level.get(), Addr("lcsv"), false, 4, nullptr, kNope},
      {"range", level.get(), Addr("lcdr"), false, 16, &half, kNope},
      {"scope", level.get(), Addr("cscp"), false, 4, &seven, kNope},
      {"on", toggle.get(), Addr("bcvl"), false, 4, &seven, 0},
      {"on, size 8", toggle.get(), Addr("bcvl"), false, 8, &seven, kBadSize},
      {"on, read-only", toggle.get(), Addr("bcvl"), true, 4, &seven, kNope},
      {"off, no data", toggle.get(), Addr("bcvl"), false, 4, nullptr, kNope},
  };
  for (const auto& c : cases) {
    // Both controls get the row's flag and a zero counter, so one row cannot influence the next.
    level->mReadOnly = toggle->mReadOnly = c.readOnly;
    level->mSets = toggle->mSets = 0;
    EXPECT_EQ(StatusOf([&] { c.control->SetPropertyData(c.address, 0, nullptr, c.size, c.data, nullptr); }), c.status)
        << c.what;
    // An accepted write must reach exactly one setter exactly once; a refused one must reach none.
    EXPECT_EQ(level->mSets + toggle->mSets, c.status == 0 ? 1 : 0) << c.what;
  }
  // These values come from the accepted rows near the start and the "on" row, and the refused rows
  // after them have not changed them.
  EXPECT_FLOAT_EQ(level->mScalar, 0.5f);
  EXPECT_FLOAT_EQ(level->mDecibels, 0.5f);
  EXPECT_TRUE(toggle->mValue);  // 7 means on
  toggle->mReadOnly = false;
  toggle->SetPropertyData(Addr("bcvl"), 0, nullptr, 4, &zero, nullptr);
  EXPECT_FALSE(toggle->mValue);
}

// Through the host: the refusals arrive as statuses.
TEST_F(ControlTest, HostWritesToAReadOnlyControlAreRefused) {
  auto level = MakeLevel(FourCC("outp"), 0);
  level->mReadOnly = true;
  const CorvailPropertyAddress scalar = Addr("lcsv");
  const float value = 0.75f;
  // Starts as true, so the false checked below must have been written by the host call.
  bool settable = true;
  EXPECT_EQ(CorvailObjectIsPropertySettable(level->GetObjectID(), &scalar, &settable), 0);
  EXPECT_FALSE(settable);
  EXPECT_EQ(CorvailObjectSetPropertyData(level->GetObjectID(), &scalar, 0, nullptr, 4, &value), kNope);
  EXPECT_EQ(level->mSets, 0);
  // The same write now succeeds, which shows that the read-only flag alone caused the refusal.
  level->mReadOnly = false;
  EXPECT_EQ(CorvailObjectSetPropertyData(level->GetObjectID(), &scalar, 0, nullptr, 4, &value), 0);
  EXPECT_FLOAT_EQ(level->mScalar, 0.75f);
  // The buffer really is 8 bytes long, so the refusal concerns the property's exact size and not a
  // lack of room.
  uint32_t size = 8;
  float read[2] = {};
  EXPECT_EQ(CorvailObjectGetPropertyData(level->GetObjectID(), &scalar, 0, nullptr, &size, read), kBadSize);
}

TEST_F(ControlTest, ShowPrintsScopeAndChannel) {
  auto level = MakeLevel(FourCC("inpt"), 1);
  level->mName = "Mic Gain";
  const struct {
    CorvailPropertyScope scope;
    bool nameThrows;
    const char* name;
    const char* scopeText;
  } cases[] = {
      {FourCC("inpt"), false, "Mic Gain", "Input"},
      {FourCC("outp"), false, "Mic Gain", "Output"},
      {FourCC("ptru"), false, "Mic Gain", "Play Through"},
      {FourCC("glob"), true, "", "Global"},
  };
  for (const auto& c : cases) {
    level->mScope = c.scope;
    // When the name throws, Show must still print the complete record with an empty name, so the
    // scope and channel checks apply to that row too.
    level->mNameThrows = c.nameThrows;
    // Output has to be redirected before Show runs, because only text printed from here until
    // GetCapturedStdout is returned.
    testing::internal::CaptureStdout();
    level->Show();
    const std::string text = testing::internal::GetCapturedStdout();
    char id[16];
    // The newline is part of the search text, so the printed ID must end there and cannot merely
    // begin with the expected digits.
    std::snprintf(id, sizeof(id), "0x%X\n", level->GetObjectID());
    EXPECT_NE(text.find(id), std::string::npos) << text;
    EXPECT_NE(text.find("'vlme'\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Name:\t\t\t") + c.name + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Scope:\t\t\t") + c.scopeText + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Channel:\t\t1\n"), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Value changes reach the device's listeners with the device addresses, and the stream's with the
// stream's own elements.
TEST_F(ControlTest, ValueChangesAreAnnouncedForTheDeviceAndTheStream) {
  auto output = MakeLevel(FourCC("outp"), 4);  // channel 4 is the stream's second
  auto master = MakeLevel(FourCC("outp"), 0);
  auto playThrough = MakeLevel(FourCC("ptru"), 1);
  auto mute = MakeBoolean(FourCC("outp"));
  auto unmapped = MakeLevel(FourCC("outp"), 1, FourCC("xxxx"));
  // Lets notifications caused by creating the objects drain first, so they do not end up in the
  // recorders.
  gHost->WaitForIdle();
  // The wildcard selector, scope and element match whatever is announced, so an unexpected
  // notification fails the test too.
  const CorvailPropertyAddress any{FourCC("****"), FourCC("****"), 0xFFFFFFFF};
  Recorder deviceCalls, streamCalls;
  ASSERT_EQ(CorvailObjectAddPropertyListener(device->GetObjectID(), &any, Recorder::Proc, &deviceCalls), 0);
  ASSERT_EQ(CorvailObjectAddPropertyListener(stream->GetObjectID(), &any, Recorder::Proc, &streamCalls), 0);

  output->AnnounceValueChange();
  master->AnnounceValueChange();
  playThrough->AnnounceValueChange();
  mute->AnnounceValueChange();
  unmapped->AnnounceValueChange();  // no addresses: nothing reported
  output->AnnounceRangeChange();
  // Notifications arrive on another thread. The recorders are complete only once the host is idle.
  gHost->WaitForIdle();

  using A = std::vector<CorvailPropertyAddress>;
  // Each inner list is one listener call, in the order announced. A volume change reports scalar
  // and decibels together, and the play-through control adds two more addresses on the input
  // scope.
  const std::vector<A> expectedDevice = {
      {Addr("volm", "outp", 4), Addr("vold", "outp", 4)},
      {Addr("volm", "outp", 0), Addr("vold", "outp", 0)},
      {Addr("volm", "ptru", 1), Addr("vold", "ptru", 1), Addr("mvsc", "inpt", 1), Addr("mvdb", "inpt", 1)},
      {Addr("mute", "outp", 0)},
      {Addr("vdb#", "outp", 4)},
  };
  // The stream uses the global scope and counts its own channels: device channel 4 on a stream
  // starting at 3 becomes 4 - 3 + 1 = 2, while master element 0 stays 0. The play-through change
  // does not reach this output stream, so there is one call fewer.
  const std::vector<A> expectedStream = {
      {Addr("volm", "glob", 2), Addr("vold", "glob", 2)},
      {Addr("volm", "glob", 0), Addr("vold", "glob", 0)},
      {Addr("mute", "glob", 0)},
      {Addr("vdb#", "glob", 2)},
  };
  const auto deviceGot = deviceCalls.Calls(), streamGot = streamCalls.Calls();
  // Stops the test on a different number of calls, because the loop below indexes the expected
  // list by the received one.
  ASSERT_EQ(deviceGot.size(), expectedDevice.size());
  for (size_t i = 0; i < deviceGot.size(); ++i) EXPECT_EQ(Show(deviceGot[i]), Show(expectedDevice[i])) << i;
  ASSERT_EQ(streamGot.size(), expectedStream.size());
  for (size_t i = 0; i < streamGot.size(); ++i) EXPECT_EQ(Show(streamGot[i]), Show(expectedStream[i])) << i;

  // The address, procedure and data pointer must match those used at registration. The recorders
  // are locals, so the host must not keep their addresses beyond the test.
  CorvailObjectRemovePropertyListener(device->GetObjectID(), &any, Recorder::Proc, &deviceCalls);
  CorvailObjectRemovePropertyListener(stream->GetObjectID(), &any, Recorder::Proc, &streamCalls);
}

// ---------------------------------------------------------------------------------------------
TEST_F(ControlTest, DeviceHandlerAnswersThroughTheControl) {
  auto volume = MakeLevel(FourCC("outp"), 0);
  auto mute = MakeBoolean(FourCC("outp"));
  // Built directly on the device and not registered with it, so the calls below exercise the
  // handler alone.
  TestDeviceControlProperty handler(device.get());

  // No control serves input volume: nothing to answer.
  const CorvailPropertyAddress inputVolume = Addr("volm", "inpt", 0);
  uint32_t size = 4;
  // A marker value: a get without a matching control must leave the buffer as it was, and the set
  // after it must do nothing without failing.
  float value = 9.0f;
  EXPECT_EQ(handler.GetPropertyDataSize(inputVolume, 0, nullptr), 0u);
  EXPECT_FALSE(handler.IsPropertySettable(inputVolume));
  handler.GetPropertyData(inputVolume, 0, nullptr, size, &value);
  handler.SetPropertyData(inputVolume, 0, nullptr, 4, &value, nullptr);
  EXPECT_EQ(value, 9.0f);
  EXPECT_EQ(volume->mSets, 0);

  // The device selectors take size and settability from the matching control property: the range
  // is 16 bytes and fixed, and the scalar-to-decibel conversion is 4 bytes and not settable.
  const struct {
    CorvailPropertyAddress address;
    uint32_t size;
    bool settable;
  } cases[] = {
      {Addr("volm", "outp", 0), 4, true},  {Addr("vold", "outp", 0), 4, true}, {Addr("vdb#", "outp", 0), 16, false},
      {Addr("v2db", "outp", 0), 4, false}, {Addr("mute", "outp", 0), 4, true},
  };
  for (const auto& c : cases) {
    const std::string what = corvail::FourCCToString(c.address.mSelector);
    EXPECT_EQ(handler.GetPropertyDataSize(c.address, 0, nullptr), c.size) << what;
    EXPECT_EQ(handler.IsPropertySettable(c.address), c.settable) << what;
  }
  handler.GetPropertyData(Addr("volm", "outp", 0), 0, nullptr, size, &value);
  EXPECT_FLOAT_EQ(value, 0.25f);
  double range[2] = {};
  size = 16;
  handler.GetPropertyData(Addr("vdb#", "outp", 0), 0, nullptr, size, range);
  // Exact comparison works because both values survive the step from float to double unchanged.
  EXPECT_EQ(range[0], -96.5);
  EXPECT_EQ(range[1], 6.25);

  const float loud = 0.9f;
  handler.SetPropertyData(Addr("volm", "outp", 0), 0, nullptr, 4, &loud, nullptr);
  EXPECT_FLOAT_EQ(volume->mScalar, 0.9f);
  const uint32_t on = 1;
  handler.SetPropertyData(Addr("mute", "outp", 0), 0, nullptr, 4, &on, nullptr);
  EXPECT_TRUE(mute->mValue);
  // The handler asks the control anew on each call, so the flag takes effect at once, and the
  // control's refusal passes through the handler to the caller.
  mute->mReadOnly = true;
  EXPECT_FALSE(handler.IsPropertySettable(Addr("mute", "outp", 0)));
  EXPECT_EQ(StatusOf([&] { handler.SetPropertyData(Addr("mute", "outp", 0), 0, nullptr, 4, &on, nullptr); }), kNope);
}

TEST_F(ControlTest, DeviceHandlerChecksTranslationRecords) {
  TestClockControl clock(device.get());
  device->AddControl(&clock);
  TestDeviceControlProperty handler(device.get());
  const CorvailPropertyAddress kindForID = Addr("csck", "inpt", 0);  // element 0: any scope
  // The size of a translation record on a 64-bit platform: two 8-byte pointers and two 4-byte
  // sizes, each size padded to 8.
  EXPECT_EQ(handler.GetPropertyDataSize(kindForID, 0, nullptr), 32u);
  EXPECT_FALSE(handler.IsPropertySettable(kindForID));

  uint32_t item = 3, kind = 0;
  const char* name = "kCorvailDevicePropertyClockSourceKindForID";
  // Each row spoils just one thing in an otherwise valid request: the record's size, the input
  // size or pointer, or the output size or pointer.
  const struct {
    const char* message;
    uint32_t dataSize;
    void* input;
    uint32_t inputSize;
    void* output;
    uint32_t outputSize;
  } failures[] = {
      {"wrong data size for ", 16, &item, 4, &kind, 4},
      {"wrong input data size for ", 32, &item, 8, &kind, 4},
      {"wrong input data buffer for ", 32, nullptr, 4, &kind, 4},
      {"wrong output data size for ", 32, &item, 4, &kind, 8},
      {"wrong output data buffer for ", 32, &item, 4, nullptr, 4},
  };
  for (const auto& f : failures) {
    sink->Clear();
    CorvailValueTranslation record{f.input, f.inputSize, f.output, f.outputSize};
    uint32_t size = f.dataSize;
    EXPECT_EQ(StatusOf([&] { handler.GetPropertyData(kindForID, 0, nullptr, size, &record); }), kBadSize)
        << f.message;
    EXPECT_TRUE(Logged(std::string(f.message) + name)) << f.message;
    // The checks come before the control is asked, so a refused request leaves the output at 0.
    EXPECT_EQ(kind, 0u);
  }
  // The sink is cleared at the start of each pass, so this message belongs to the last row, the
  // one with the null output buffer.
  EXPECT_TRUE(Logged("theTranslationData->mOutputData is NULL"));

  // The handler turns the record into a control request: the input becomes a 4-byte qualifier, and
  // the device's 'csck' becomes the control's 'clkk'. Item 3 therefore gives 3 + 100 = 103.
  CorvailValueTranslation record{&item, 4, &kind, 4};
  uint32_t size = 32;
  handler.GetPropertyData(kindForID, 0, nullptr, size, &record);
  EXPECT_EQ(kind, 103u);
  EXPECT_EQ(clock.mLastQualifierSize, 4u);

  QBStringRef itemName = nullptr;
  // The same path with a string result: 'lcsn' is answered through the control's 'scin', and the
  // output size of 8 from the record is passed on as the control's data size.
  CorvailValueTranslation nameRecord{&item, 4, &itemName, 8};
  handler.GetPropertyData(Addr("lcsn", "outp", 0), 0, nullptr, size, &nameRecord);
  // The string reference travelled from the control through the record to this test, which now
  // owns it and releases it here.
  TL::QB::ObjectRef held(itemName);
  EXPECT_EQ(ox::QBStringToStdString(itemName), "item 3");
  EXPECT_EQ(clock.mLastDataSize, 8u);
  EXPECT_EQ(nameRecord.mOutputDataSize, 8u);
}

}  // namespace
