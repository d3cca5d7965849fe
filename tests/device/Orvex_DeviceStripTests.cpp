// Sound auto-configuration strips on a product that takes part (product 2, model "T1"): the
// route device's state and the device's type pick strips from the tuning folder, and each
// goes to the route device's DSP graph. In the in-process host, on a fake route device.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "DeviceTeardown.h"
#include "FakeRouteDevice.h"
#include "MessengerEnvironment.h"
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyCache.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using ox::Orvex_Device;
using oxtest::Address;
using oxtest::FakeRouteDevice;
using oxtest::gPlugIn;

// The initialiser registers the environment during static initialisation, before the tests run.
// GoogleTest owns the pointer from then on, so nothing here may delete it.
auto* const gMessengerEnvironment = ::testing::AddGlobalTestEnvironment(new devicetest::MessengerEnvironment);

// The body goes in unescaped, so a caller has to pass well-formed plist XML.
std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

class DeviceStripTest : public ::testing::Test {
 protected:
  // The tuning root is set and its folder made before the device is created. The route device is
  // prepared but not attached, so a test can still write files or take the state away before it
  // calls Attach().
  void SetUp() override {
    mRoot = std::make_unique<oxtest::TempDir>("orvex-strips");
    ::setenv("ORVEX_TUNING_ROOT", mRoot->Path().c_str(), 1);
    std::filesystem::create_directories(Folder());
    mDevice = Orvex_Device::Create(gPlugIn, {FourCC("vdef"), 0}, 1, false);
    ASSERT_NE(mDevice, nullptr);
    ox::AggregateRouteRecord record;
    record.mMode = FourCC("dflt");
    mRoute = std::make_shared<FakeRouteDevice>(record);
    // The state holds one entry, Route = speaker; criteria on "Route" are matched against it.
    const TL::QB::DictionaryRef state = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        TL::QB::KeyValuePair(TL::QB::make_StringRef("Route"), TL::QB::make_StringRef("speaker"))});
    mRoute->PutRetained(Address("saci"), state.get());
  }
  void TearDown() override { oxtest::TearDownDevice(mDevice); }

  std::filesystem::path Folder() const { return mRoot->Path() / "T1" / "OXT"; }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // device reads it. Writing a name again replaces its old content.
  void WriteFile(const std::string& name, const std::string& body) {
    std::ofstream(Folder() / name) << Plist(body);
  }
  // The attach runs the strips once; the test's own call runs them again.
  void Attach() {
    // The routing mutex is taken before the IO monitor, the order a route hand-over uses. A failed
    // lock returns from this helper only, not from the test that called it.
    ox::ObjectPublicationChanges changes;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(oxtest::MakeDeviceState(mDevice->GetIdentity(), mRoute), {}, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  // Writes stay in call order with duplicates kept. The route device's call list grows over the
  // whole test, so the result counts from the attach on.
  std::vector<std::string> StripWrites() {
    std::vector<std::string> writes;
    for (const std::string& call : mRoute->Calls()) {
      if (call == "dsp property prsp" || call == "dsp property ausp") writes.push_back(call);
    }
    return writes;
  }

  std::unique_ptr<oxtest::TempDir> mRoot;
  Orvex_Device* mDevice = nullptr;
  std::shared_ptr<FakeRouteDevice> mRoute;
  logging::CaptureSink mLog;
};

// "boxes" matches because "speaker" is one of its array's elements, "plain.propstrip" because type
// and mode both fit, and "always" because it has no criteria. "other" fails on the type and
// "missing" on a key found nowhere. That leaves two .mrstrip files written as 'ausp' and one
// .propstrip written as 'prsp'.
TEST_F(DeviceStripTest, CriteriaMatchByValueOrArrayElementAndTheStripsKindPicksTheProperty) {
  WriteFile("SoundAutoConfigStrips.plist",
            "<dict>"
            "<key>boxes</key><dict><key>Route</key><array><string>receiver</string><string>speaker</string></array></dict>"
            "<key>plain.propstrip</key><dict><key>OrvexDeviceType</key><string>vdef</string>"
            "<key>OrvexPlugInMode</key><string>dflt</string></dict>"
            "<key>always</key><dict/>"
            "<key>other</key><dict><key>OrvexDeviceType</key><string>vlow</string></dict>"
            "<key>missing</key><dict><key>Nothing</key><string>x</string></dict>"
            "</dict>");
  WriteFile("boxes.mrstrip", "<dict><key>Boxes</key><array/></dict>");
  WriteFile("plain.propstrip", "<dict><key>Gain</key><integer>1</integer></dict>");
  WriteFile("always.mrstrip", "<dict/>");
  Attach();
  std::vector<std::string> writes = StripWrites();
  // Sorting keeps the check independent of the order in which the dictionary's entries are
  // visited.
  std::sort(writes.begin(), writes.end());
  EXPECT_EQ(writes, (std::vector<std::string>{"dsp property ausp", "dsp property ausp", "dsp property prsp"}));
  EXPECT_TRUE(mLog.FindContaining("SoundAutoConfig triggered loading of MR strip: boxes for OXT vdef"));
  EXPECT_FALSE(mLog.FindContaining("SoundAutoConfig MR strip error"));
}

TEST_F(DeviceStripTest, AMalformedEntryOrAPathAsANameEndsTheRunWithOneLine) {
  const struct {
    const char* name;
    const char* strips;
  } cases[] = {
      {"a string as criteria", "<dict><key>bad</key><string>x</string></dict>"},
      {"a path as a name", "<dict><key>../../secret</key><dict/></dict>"},
      {"a folder as a name", "<dict><key>sub/strip</key><dict/></dict>"},
      {"a missing strip file", "<dict><key>absent</key><dict/></dict>"},
  };
  // No list has been written yet, so the attach itself loads no strip and any write seen below
  // comes from one of the cases.
  Attach();
  for (const auto& c : cases) {
    WriteFile("SoundAutoConfigStrips.plist", c.strips);
    mLog.Clear();
    mDevice->HandleSoundAutoConfigChange();
    size_t lines = 0;
    for (const std::string& message : mLog.Messages()) {
      // Both parts have to be in the same message to count as one; the error text between them is
      // left open.
      lines += message.find("SoundAutoConfig MR strip error '") != std::string::npos &&
               message.find("' on device FakeRouteDevice") != std::string::npos;
    }
    EXPECT_EQ(lines, 1u) << c.name;
    // The writes add up over the cases, so this also holds for the cases before.
    EXPECT_TRUE(StripWrites().empty()) << c.name;
  }
}

TEST_F(DeviceStripTest, AChangeOfTheRouteDevicesStateLoadsTheStripsAgain) {
  WriteFile("SoundAutoConfigStrips.plist", "<dict><key>always</key><dict/></dict>");
  WriteFile("always.mrstrip", "<dict/>");
  Attach();
  ASSERT_EQ(StripWrites().size(), 1u);
  ox::Orvex_DevicePropertyCache* cache = mDevice->GetPropertyManager()->FindCache(mDevice);
  ASSERT_NE(cache, nullptr);
  const CorvailPropertyAddress changed = Address("saci");
  // The state's content stays as it was: the report alone triggers the second load. It happens
  // within this call, so the count can be checked without waiting.
  cache->NotifyClients(1, &changed, false);
  EXPECT_EQ(StripWrites().size(), 2u);
}

TEST_F(DeviceStripTest, WithoutTheRouteDevicesStateNothingIsRead) {
  // The state is removed before the attach, so the first run already lacks it. No list file exists
  // either, and an attempt to open one is expected to show in the log.
  mRoute->Remove(Address("saci"));
  Attach();
  EXPECT_TRUE(mLog.FindContaining("Couldn't find SoundAutoConfigInfo property on device FakeRouteDevice"));
  EXPECT_FALSE(mLog.FindContaining("Failed to open plist file"));
}

}  // namespace
