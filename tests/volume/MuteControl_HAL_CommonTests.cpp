/*
 * Runs the mute control of a single channel, and the master that groups several, against a fake
 * device. The device keeps one value per element and a journal of writes, so a test can compare
 * what a control sent with what it reads back. Mute is driven in two ways, through the software
 * mute interface and as the 'mute' property, and both end in the device's values. The remaining
 * cases cover an empty master, properties other than 'mute' and the order in which a master
 * deletes its channels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "TestDeviceKind.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"
#include "physical/MuteControl_HAL_Common.h"

namespace {

using corvail::FourCC;
using ox::MasterMuteControl_HAL_Common;
using ox::MuteControl_HAL_Common;
using Journal = std::vector<std::string>;

// A device whose 'mute' values live in a map by element; each write is noted with its sizes.
class MuteDevice : public oxtest::TestDeviceKind {
 public:
  bool HasProperty(const CorvailPropertyAddress&) const override { return true; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return true; }
  // Four bytes for every address, so a control that answers 0 for a property it doesn't know can't
  // have got that from the device.
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 4; }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioSize,
                       void* out) const override {
    const auto found = mValues.find(address.mElement);
    // The size check comes before the store of a uint32_t below; ioSize itself is left as it came
    // in.
    if (found == mValues.end() || ioSize < 4) return;  // the reader keeps what its buffer held
    *static_cast<uint32_t*>(out) = found->second;
  }
  void SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                       uint32_t size, const void* data) override {
    // Takes data to hold a uint32_t. The size is only noted, and a test compares it through the
    // journal.
    const uint32_t value = *static_cast<const uint32_t*>(data);
    // Muting element 2 gives "mute outp 2 = 1, 4 bytes, qualifier 0 none". The tests compare whole
    // entries, so a change of wording here has to be made there too.
    mJournal.push_back(corvail::FourCCToString(address.mSelector) + " " + corvail::FourCCToString(address.mScope) +
                       " " + std::to_string(address.mElement) + " = " + std::to_string(value) + ", " +
                       std::to_string(size) + " bytes, qualifier " + std::to_string(qualifierSize) +
                       (qualifier == nullptr ? " none" : " given"));
    // Only the element is the key. Selector and scope don't separate values, so the journal is
    // where a write under a wrong selector shows.
    mValues[address.mElement] = value;
  }
  CorvailObjectID GetObjectID() const override { return 77; }
  ox::VLQBString CopyUID() const override { return {}; }

  std::map<uint32_t, uint32_t> mValues;
  Journal mJournal;
};

// A channel mute that notes its deletion.
class NotedMute : public MuteControl_HAL_Common {
 public:
  NotedMute(MuteDevice& device, uint32_t element, Journal& journal)
      : MuteControl_HAL_Common(&device, FourCC("outp"), element), mJournal(journal) {}
  // The base part is still whole in this destructor, so GetElement() can be called. The journal is
  // held by reference and must outlive the control.
  ~NotedMute() override { mJournal.push_back("deleted " + std::to_string(GetElement())); }

 private:
  Journal& mJournal;
};

TEST(MuteControlHALTest, WritesOneAndZeroAsFourBytesWithoutQualifierAndOnlyOneReadsMuted) {
  MuteDevice device;
  MuteControl_HAL_Common control(&device, FourCC("outp"), 2);
  ox::SoftwareMuteInterface& mute = control;
  mute.EnableSoftwareMute();
  mute.DisableSoftwareMute();
  EXPECT_EQ(device.mJournal, (Journal{"mute outp 2 = 1, 4 bytes, qualifier 0 none",
                                      "mute outp 2 = 0, 4 bytes, qualifier 0 none"}));
  struct Case {
    bool present;
    uint32_t value;
    bool muted;
  };
  // Only an exact 1 is muted, so 2 reads as false. In the last row the element is missing, the
  // device leaves the buffer alone, and the control must still come to false.
  for (const Case& c : std::vector<Case>{{true, 0, false}, {true, 1, true}, {true, 2, false}, {false, 0, false}}) {
    SCOPED_TRACE(c.value);
    device.mValues.clear();
    if (c.present) device.mValues[2] = c.value;
    EXPECT_EQ(mute.IsMuted(), c.muted);
  }
}

TEST(MuteControlHALTest, AMasterIsMutedOnlyWhenEveryChannelReadsOne) {
  MuteDevice device;
  MasterMuteControl_HAL_Common master;
  for (uint32_t element : {1u, 2u}) {
    master.AddMuteControl(std::make_unique<MuteControl_HAL_Common>(&device, FourCC("outp"), element));
  }
  struct Case {
    uint32_t first, second;
    bool muted;
  };
  // The channel that isn't 1 stands once in each place, so a master that looked at one channel
  // only would fail. The 2 shows that non-zero isn't enough.
  for (const Case& c : std::vector<Case>{{1, 1, true}, {1, 0, false}, {0, 1, false}, {1, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    // Set directly in the device, not through the master, so the changing answers can only come
    // from a fresh read for each row.
    device.mValues = {{1, c.first}, {2, c.second}};
    EXPECT_EQ(master.IsMuted(), c.muted);
  }
  master.EnableSoftwareMute();
  EXPECT_EQ(device.mValues, (std::map<uint32_t, uint32_t>{{1, 1}, {2, 1}}));
  static_cast<ox::SoftwareMuteInterface&>(master).DisableSoftwareMute();
  EXPECT_EQ(device.mValues, (std::map<uint32_t, uint32_t>{{1, 0}, {2, 0}}));
}

TEST(MuteControlHALTest, AnEmptyMasterIsMutedAndRefusesToChange) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  MasterMuteControl_HAL_Common master;
  // No channel reads anything but one, so "every channel is muted" holds for an empty list.
  EXPECT_TRUE(master.IsMuted());
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { master.EnableSoftwareMute(); }, [&] { master.DisableSoftwareMute(); }}) {
    try {
      call();
      // ADD_FAILURE records the failure without leaving the test, so the second call is still
      // tried.
      ADD_FAILURE() << "no exception";
    } catch (const ox::VLException& e) {
      EXPECT_EQ(e.GetStatus(), static_cast<int32_t>(FourCC("who?")));
    }
  }
  // Each refused call logs its exception once: one for enabling and one for disabling make 2.
  EXPECT_EQ(oxtest::CountText(
                sink, "EXCEPTION (kCorvailHardwareUnknownPropertyError): \"mute control list is empty\""),
            2u);
}

TEST(MuteControlHALTest, BothAnswerOtherPropertiesWithTheFixedAnswersAndChangeNothing) {
  MuteDevice device;
  // Element 0 starts muted, so the zero written below would unmute it if a control passed it on as
  // 'mute'.
  device.mValues = {{0, 1}};
  MuteControl_HAL_Common single(&device, FourCC("outp"), 0);
  MasterMuteControl_HAL_Common master;
  master.AddMuteControl(std::make_unique<MuteControl_HAL_Common>(&device, FourCC("outp"), 0));
  for (ox::MuteControl* control : std::vector<ox::MuteControl*>{&single, &master}) {
    const CorvailPropertyAddress address{FourCC("zzzz"), 7, 9};
    EXPECT_TRUE(control->HasProperty(address));
    EXPECT_TRUE(control->IsPropertySettable(address));
    EXPECT_EQ(control->GetPropertyDataSize(address, 0, nullptr), 0u);
    // A value that no answer here would give, so it shows that the read left the buffer untouched.
    uint32_t value = 0xDEAD;
    uint32_t size = sizeof(value);
    control->GetPropertyData(address, 0, nullptr, size, &value);
    EXPECT_EQ(value, 0xDEADu);
    const uint32_t zero = 0;
    control->SetPropertyData(address, 0, nullptr, sizeof(zero), &zero);
  }
  // An empty journal rules out a write to any element, be it the controls' 0 or the address's 9.
  EXPECT_EQ(device.mJournal, Journal{});
  EXPECT_TRUE(single.IsMuted());
}

// A virtual device's mute is bound to these controls through their 'mute': it is the hardware's.
TEST(MuteControlHALTest, BothReadAndWriteTheHardwareMuteAsTheirMuteProperty) {
  MuteDevice device;
  MuteControl_HAL_Common single(&device, FourCC("outp"), 1);
  MasterMuteControl_HAL_Common master;
  for (uint32_t element : {2u, 3u}) {
    master.AddMuteControl(std::make_unique<MuteControl_HAL_Common>(&device, FourCC("outp"), element));
  }
  // Scope 'glob' and element 0 belong to the address alone: the values must land at the elements
  // the controls were built with, 1 for the single one, 2 and 3 for the master.
  const CorvailPropertyAddress mute{FourCC("mute"), FourCC("glob"), 0};
  struct Case {
    ox::MuteControl* control;
    std::vector<uint32_t> elements;
  };
  for (const Case& c : std::vector<Case>{{&single, {1}}, {&master, {2, 3}}}) {
    SCOPED_TRACE(c.elements.size());
    EXPECT_EQ(c.control->GetPropertyDataSize(mute, 0, nullptr), sizeof(uint32_t));
    // One first and then zero, so that the second round has to change a value that is really set.
    for (const uint32_t written : {1u, 0u}) {
      c.control->SetPropertyData(mute, 0, nullptr, sizeof(written), &written);
      for (const uint32_t element : c.elements) EXPECT_EQ(device.mValues[element], written);
      uint32_t read = 0xDEAD;
      uint32_t size = sizeof(read);
      c.control->GetPropertyData(mute, 0, nullptr, size, &read);
      EXPECT_EQ(read, written);
      EXPECT_EQ(size, sizeof(uint32_t));
    }
  }
}

TEST(MuteControlHALTest, AMasterDeletesItsChannelsLastFirst) {
  MuteDevice device;
  // Declared before the master, as the channels write to it while they are being deleted.
  Journal journal;
  auto master = std::make_unique<MasterMuteControl_HAL_Common>();
  for (uint32_t element : {1u, 2u, 3u}) master->AddMuteControl(std::make_unique<NotedMute>(device, element, journal));
  master.reset();
  // Added as 1, 2, 3 and deleted as 3, 2, 1: a channel goes before those that were added ahead of
  // it.
  EXPECT_EQ(journal, (Journal{"deleted 3", "deleted 2", "deleted 1"}));
}

}  // namespace
