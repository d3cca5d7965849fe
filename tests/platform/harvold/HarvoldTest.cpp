/*
 * Checks simulated device services filled from a JSON profile: a device tree with typed
 * properties, HID services and keys with their events, and the external power adapter. This state
 * is shared by the whole process, so the fixture resets it around each test. A test loads a
 * profile from a temporary folder, or lets the first use load one, from the file named in
 * ORVEX_PRODUCT_PROFILE or else the default. Setters make the changes, and a test waits for
 * deliveries, or drains its own queue, before it looks at what the callbacks recorded.
 */
#include "harvold/DeviceTree.h"
#include "harvold/HID.h"
#include "harvold/PowerSource.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class HarvoldTest : public ::testing::Test {
protected:
    // With the variable unset and the state reset, a first use in the test loads the default
    // profile, whatever the environment or an earlier test had chosen.
    void SetUp() override {
        ::unsetenv("ORVEX_PRODUCT_PROFILE");
        harvold::Reset();
    }
    // Outstanding deliveries finish before the reset, so that none is carried into the next test.
    void TearDown() override {
        harvold::WaitForDeliveries();
        harvold::Reset();
    }
    std::string Write(const std::string& name, const std::string& text) { return mTemp.Write(name, text); }
    oxtest::TempDir mTemp{"harvold"};
};

// No entry is given for /product itself, yet that path must resolve as the parent of audio.
const char* kProfile = R"({
  "deviceTree": {
    "HarvoldDeviceTree:/product/audio": {"cal": {"data": "0200060100ff"}, "name": "codec", "rev": 3},
    "HarvoldDeviceTree:/product/audio/speaker": {}
  },
  "hid": {"vendorKeys": {"0xFF09:0x10": 1},
          "services": [{"primaryUsagePage": 11, "primaryUsage": 1, "keys": {"0xFF09:1": 1, "0xFF09:2": 0}}]},
  "powerSource": {"externalAdapter": {"FamilyCode": 7, "IsWireless": true, "Watts": 7.5}}
})";

TEST_F(HarvoldTest, DeviceTreePropertiesRoundTrip) {
    harvold::LoadProfile(Write("p.json", kProfile));
    auto audio = harvold::RegistryEntry::FromPath(harvold::kAudioProductNodePath);
    ASSERT_TRUE(audio);
    EXPECT_EQ(*audio->CopyDataProperty("cal"), (harvold::Bytes{0x02, 0x00, 0x06, 0x01, 0x00, 0xFF}));
    EXPECT_EQ(*audio->CopyStringProperty("name"), "codec");
    EXPECT_EQ(*audio->CopyNumberProperty("rev"), 3);
    EXPECT_FALSE(audio->CopyDataProperty("name"));  // kinds are not converted
    EXPECT_FALSE(audio->CopyProperty("absent"));

    harvold::Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    // Set after audio was obtained, and still seen through it: an entry reads the current tree,
    // not a copy taken at lookup. The blob holds all byte values from 0 to 255, so a zero must not
    // end it.
    harvold::SetProperty(harvold::kAudioProductNodePath, "blob", all);
    EXPECT_EQ(*audio->CopyDataProperty("blob"), all);

    // Through a handle, as the plug-in reads it.
    const auto h = HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, "HarvoldDeviceTree:/product/audio/");
    ASSERT_NE(h, HARVOLD_NULL_ENTRY);
    EXPECT_EQ(std::get<harvold::Bytes>(*harvold::CopyEntryProperty(h, "blob")), all);
    // A handle is released once: the first call answers 0, the second -1, and a read through the
    // dead handle gives nothing.
    EXPECT_EQ(HarvoldObjectRelease(h), 0);
    EXPECT_EQ(HarvoldObjectRelease(h), -1);
    EXPECT_FALSE(harvold::CopyEntryProperty(h, "blob"));
    EXPECT_EQ(harvold::OpenHandleCount(), 0u);
}

TEST_F(HarvoldTest, DeviceTreePathsAndChildren) {
    harvold::LoadProfile(Write("p.json", kProfile));
    struct Row {
        const char* path;
        bool found;
    };
    // Repeated slashes count as one, but the plane name and the slash after its colon are
    // required. The C++ lookup and the handle lookup must agree on each row.
    const Row rows[] = {
        {"HarvoldDeviceTree:/product", true},   {"HarvoldDeviceTree:/", true},
        {"HarvoldDeviceTree://product//audio", true}, {"HarvoldDeviceTree:/nothing", false},
        {"OtherPlane:/product/audio", false},    {"/product/audio", false},
        {"HarvoldDeviceTree:product", false},    {"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(harvold::RegistryEntry::FromPath(r.path).has_value(), r.found);
        EXPECT_EQ(HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, r.path) != HARVOLD_NULL_ENTRY, r.found);
    }
    EXPECT_EQ(HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, nullptr), HARVOLD_NULL_ENTRY);

    auto product = harvold::RegistryEntry::FromPath("HarvoldDeviceTree:/product");
    auto audio = product->GetChild("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->Name(), "audio");
    ASSERT_EQ(audio->Children().size(), 1u);
    EXPECT_EQ(audio->Children()[0].Path(), "HarvoldDeviceTree:/product/audio/speaker");
    EXPECT_EQ(audio->Parent()->Path(), "HarvoldDeviceTree:/product");
    EXPECT_FALSE(product->GetChild("a/b"));

    // The entry object outlives its node: afterwards it reports that it does not exist and yields
    // no property, while its parent stays.
    harvold::RemoveEntry("HarvoldDeviceTree:/product/audio");
    EXPECT_FALSE(audio->Exists());
    EXPECT_FALSE(audio->CopyProperty("cal"));
    EXPECT_TRUE(product->Exists());
}

TEST_F(HarvoldTest, BadProfilesGiveAClearError) {
    struct Row {
        const char* name;
        const char* text;
        const char* needle;
    };
    const Row rows[] = {
        {"missing.json", nullptr, "cannot be opened"},
        {"syntax.json", "{\n \"deviceTree\": {,}\n}", "syntax.json:2: not valid JSON at column "},
        {"path.json", "{\"deviceTree\": {\n\"product/audio\": {}}}",
         "path.json:2: \"deviceTree\".\"product/audio\": a device-tree path is of the form Plane:/a/b"},
        {"value.json", R"({"deviceTree": {"A:/x": {"p": [1]}}})",
         "\"deviceTree\".\"A:/x\".\"p\" is an object, a string or an integer, not [1]"},
        {"fraction.json", R"({"deviceTree": {"A:/x": {"p": 0.5}}})", "\"deviceTree\".\"A:/x\".\"p\" is an object"},
        {"node.json", R"({"deviceTree": {"A:/x": 7}})", "\"deviceTree\".\"A:/x\" is an object, not 7"},
        {"data.json", R"({"deviceTree": {"A:/x": {"p": {"data": "0", "size": 1}}}})",
         "unknown key \"deviceTree\".\"A:/x\".\"p\".\"size\""},
        {"hex.json", R"({"deviceTree": {"A:/x": {"p": {"data": "0"}}}})", "\"A:/x\".\"p\".\"data\": bad hex data"},
        {"hid.json", R"({"hid": {"vendorKeys": {"page1": 0}}})",
         "\"hid\".\"vendorKeys\".\"page1\": a usage is \"<usagePage>:<usage>\""},
        {"usage.json", "{\"hid\": {\"services\": [\n{\"primaryUsagePage\": 11, \"primaryUsage\": -1}]}}",
         "usage.json:2: \"hid\".\"services\"[0].\"primaryUsage\" is -1, not an integer in [0, 4294967295]"},
        {"no_usage.json", R"({"hid": {"services": [{"primaryUsagePage": 11}]}})",
         "\"hid\".\"services\"[0] has no \"primaryUsage\""},
        {"hid_key.json", R"({"hid": {"services": [{"primaryUsagePage": 11, "primaryUsage": 1, "key": {}}]}})",
         "unknown key \"hid\".\"services\"[0].\"key\" (did you mean \"keys\"?)"},
        {"state.json",
         R"({"hid": {"services": [{"primaryUsagePage": 11, "primaryUsage": 1, "keys": {"1:2": "down"}}]}})",
         "\"hid\".\"services\"[0].\"keys\".\"1:2\" is an integer or true or false, not \"down\""},
        {"power.json", R"({"powerSource": {"externalAdapter": 3}})",
         "\"powerSource\".\"externalAdapter\" is an object or null, not 3"},
        {"detail.json", R"({"powerSource": {"externalAdapter": {"Watts": [20]}}})",
         "\"powerSource\".\"externalAdapter\".\"Watts\" is a number, not [20]"},
        {"wireless.json", R"({"powerSource": {"externalAdapter": {"IsWireless": 1}}})",
         "\"powerSource\".\"externalAdapter\".\"IsWireless\" is true or false, not 1"},
        // An integer stays one, never a float.
        {"watts.json", R"({"powerSource": {"externalAdapter": {"Watts": 18446744073709551615}}})",
         "\"powerSource\".\"externalAdapter\".\"Watts\": 18446744073709551615 is not a signed 64-bit integer"},
        {"family.json", R"({"powerSource": {"externalAdapter": {"FamilyCode": 4294967296}}})",
         "\"powerSource\".\"externalAdapter\".\"FamilyCode\" is 4294967296, not an integer in"},
        {"detail_key.json", R"({"powerSource": {"externalAdapter": {"IsWirless": true}}})",
         "unknown key \"powerSource\".\"externalAdapter\".\"IsWirless\" (did you mean \"IsWireless\"?)"},
        {"power_key.json", R"({"powerSource": {"adapter": null}})", "unknown key \"powerSource\".\"adapter\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.text ? Write(r.name, r.text) : (mTemp.Path() / r.name).string();
        try {
            harvold::LoadProfile(path);
            ADD_FAILURE() << "no error";
        } catch (const harvold::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.needle), std::string::npos) << e.what();
        }
    }
    // A failed first-use load leaves an empty, working stand-in.
    ::setenv("ORVEX_PRODUCT_PROFILE", (mTemp.Path() / "missing.json").c_str(), 1);
    // The reset makes the next lookup a first use, which loads from the variable. Unlike
    // LoadProfile, that load does not throw: lookups find nothing and the reason is kept in
    // LastProfileError.
    harvold::Reset();
    EXPECT_FALSE(harvold::RegistryEntry::FromPath(harvold::kAudioProductNodePath));
    EXPECT_FALSE(harvold::GetHIDVendorKeyState(0xFF09, 0x10));
    EXPECT_FALSE(harvold::CopyExternalPowerAdapterDetails());
    EXPECT_NE(harvold::LastProfileError().find("missing.json"), std::string::npos);
}

// A usage is two numbers as C writes them, within 32 bits, and nothing else.
TEST(HIDUsageText, IsTwoNumbersAsCWritesThem) {
    // A leading 0 means octal, so 010 is 8, and 0x or 0X means hexadecimal. 4294967295 is the
    // largest value 32 bits hold.
    const struct {
        const char* text;
        harvold::HIDUsage usage;
    } accepted[] = {
        {"11:1", {11, 1}},
        {"0xFF09:0X1f", {0xFF09, 0x1F}},
        {"010:0", {8, 0}},
        {"4294967295:0xffffffff", {0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const auto& c : accepted) {
        harvold::HIDUsage usage;
        EXPECT_TRUE(harvold::ParseHIDUsage(c.text, &usage)) << c.text;
        EXPECT_EQ(usage, c.usage) << c.text;
    }
    // 4294967296 and 0x100000000 are one too large, 8 is no octal digit in 08, and blanks, signs,
    // a missing number or a third one are refused too.
    const char* const refused[] = {"4294967296:1", "1:0x100000000", "08:1", "0x:1", "0xg:1", ":1",  "1:", "1",
                                   "1:2:3",        " 1:2",          "1: 2", "1:2 ", "+1:2",  "1:-2"};
    for (const char* text : refused) {
        harvold::HIDUsage usage{7, 7};
        EXPECT_FALSE(harvold::ParseHIDUsage(text, &usage)) << text;
        EXPECT_EQ(usage, (harvold::HIDUsage{7, 7})) << text << ": a refusal leaves the usage as it was";
    }
}

TEST_F(HarvoldTest, HIDEventsReachRegisteredCallbacksUntilCancel) {
    harvold::LoadProfile(Write("p.json", kProfile));
    EXPECT_TRUE(harvold::GetHIDVendorKeyState(0xFF09, 0x10));
    harvold::SetHIDVendorKeyState(0xFF09, 0x10, false);
    EXPECT_FALSE(harvold::GetHIDVendorKeyState(0xFF09, 0x10));

    // Declared outside the client's block because the callbacks capture them by reference and they
    // must outlive the client; the mutex allows for callbacks on another thread.
    std::mutex m;
    std::vector<std::pair<std::uint32_t, bool>> events;
    std::atomic<int> cancelled{0};
    {
        harvold::HIDEventSystemClient client;
        client.SetMatching(harvold::kCoverServiceUsage.page, harvold::kCoverServiceUsage.usage);
        const auto services = client.CopyServices();
        ASSERT_EQ(services.size(), 1u);
        EXPECT_FALSE(services[0].CopyEvent(harvold::kCoverFlapKey)->down);
        client.RegisterEventCallback([&](const harvold::HIDKeyboardEvent& e, const harvold::HIDService& s) {
            std::lock_guard<std::mutex> lock(m);
            if (s.PrimaryUsagePage() == 11) events.emplace_back(e.usage.usage, e.down);
        });
        client.SetCancelHandler([&] { ++cancelled; });

        harvold::SetCoverClosed(true);  // before activation: not delivered
        // Lets any delivery caused by closing the cover finish while the client is still inactive;
        // otherwise it could slip in after Activate.
        harvold::WaitForDeliveries();
        client.Activate();
        harvold::SetHIDVendorKeyState(0xFF09, 0x10, true);  // another service: not matched
        harvold::SetCoverClosed(false);
        harvold::WaitForDeliveries();
        EXPECT_FALSE(services[0].CopyEvent(harvold::kCoverFlapKey)->down);
        {
            std::lock_guard<std::mutex> lock(m);
            // Opening the cover produces two key events in this order: usage 1 goes down and usage
            // 2 goes up. Had the earlier closing been delivered too, its events would stand before
            // them.
            EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {2, false}}));
        }
        client.Cancel();
        harvold::SetCoverClosed(true);
        harvold::WaitForDeliveries();
    }
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(events.size(), 2u);
    // The handler ran for Cancel and not a second time when the client was destroyed.
    EXPECT_EQ(cancelled.load(), 1);
}

TEST_F(HarvoldTest, HIDServiceArrivalAndRemovalUseTheClientsQueue) {
    harvold::LoadProfile(Write("p.json", kProfile));
    std::vector<std::function<void()>> queue;  // a queue that the test drains by hand
    auto drain = [&] {
        // The list is moved out first because a running item may queue more work, which would
        // invalidate the iteration; such work waits for the next drain. The clear makes sure that
        // the moved-from vector is empty.
        auto work = std::move(queue);
        queue.clear();
        for (auto& w : work) w();
    };
    std::vector<std::string> seen;
    harvold::HIDEventSystemClient client;
    client.SetMatching(0xFF00, 0x29);
    client.SetDispatchQueue([&](std::function<void()> work) { queue.push_back(std::move(work)); });
    client.RegisterDeviceMatchingCallback([&](const harvold::HIDService& s) {
        seen.push_back("match");
        // Registered while the match is handled, so the first drain must come before the removal
        // for "gone" to be heard.
        client.RegisterRemovalCallback(s.RegistryID(), [&](const harvold::HIDService&) { seen.push_back("gone"); });
    });
    client.Activate();
    const auto id = harvold::AddHIDService(0xFF00, 0x29);
    harvold::AddHIDService(11, 1);  // does not match
    // Callbacks run nowhere but in the drain. No wait is needed before it, as the work is already
    // queued when AddHIDService returns.
    EXPECT_TRUE(seen.empty());
    drain();
    harvold::RemoveHIDService(id);
    drain();
    // One match, although the profile's own vendor-key service also fits 0xFF00:0x29: a service
    // present at activation is listed by CopyServices but not announced.
    EXPECT_EQ(seen, (std::vector<std::string>{"match", "gone"}));
    EXPECT_EQ(client.CopyServices().size(), 1u);  // the profile's vendor-key service
}

TEST_F(HarvoldTest, PowerAdapterDetailsAndChangeNotice) {
    harvold::LoadProfile(Write("p.json", kProfile));
    auto details = harvold::CopyExternalPowerAdapterDetails();
    ASSERT_TRUE(details);
    // Each value keeps its JSON kind: 7 is a 64-bit integer, true a bool and 7.5 a double. Asking
    // std::get for another kind throws.
    EXPECT_EQ(std::get<std::int64_t>(details->at("FamilyCode")), 7);
    EXPECT_EQ(std::get<bool>(details->at("IsWireless")), true);
    EXPECT_EQ(std::get<double>(details->at("Watts")), 7.5);

    std::atomic<int> calls{0};
    const int token = harvold::RegisterPowerSourceChange([&] { ++calls; });
    harvold::SetExternalPowerAdapterDetails(details);  // unchanged
    harvold::SetExternalPowerAdapterDetails(std::nullopt);
    harvold::WaitForDeliveries();
    // The one call is for the removal; setting equal details again is no change.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(harvold::CopyExternalPowerAdapterDetails());
    harvold::CancelPowerSourceChange(token);
    // A real change, from no adapter back to one, so the count staying at 1 shows that the token
    // was cancelled.
    harvold::SetExternalPowerAdapterDetails(details);
    harvold::WaitForDeliveries();
    EXPECT_EQ(calls.load(), 1);
}

// Calibration blobs of the default profile: header word, records, and the 16-bit checksum
// (65536 minus the low 16 bits of the byte sum) that their reader insists on.
TEST_F(HarvoldTest, DefaultProfileCarriesValidCalibrationBlobs) {
    auto audio = harvold::RegistryEntry::FromPath(harvold::kAudioProductNodePath);
    ASSERT_TRUE(audio) << harvold::LastProfileError();
    for (const char* name : {"speaker-trim-gains-0", "speaker-trim-gains-1", "mic-trim-gains-0", "mic-trim-gains-1",
                             "mic-trim-gains-2", "speaker-thiele-small-0", "speaker-thiele-small-1"}) {
        SCOPED_TRACE(name);
        auto blob = audio->CopyDataProperty(name);
        ASSERT_TRUE(blob);
        ASSERT_GE(blob->size(), 6u);
        // Byte 2 times byte 3 is the length of the records: 6 and 2 give a body of 4 + 12 = 16 and
        // a blob of 18. The size assertions before and after this line keep the indexed reads in
        // range.
        const std::size_t body = 4 + std::size_t{(*blob)[2]} * (*blob)[3];
        ASSERT_EQ(blob->size(), body + 2);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < body; ++i) sum += (*blob)[i];
        // Low byte first. A byte sum of 0x0234, which is 564, needs 65536 - 564 = 64972, or
        // 0xFDCC, stored as CC then FD.
        const std::uint32_t stored = (*blob)[body] | ((*blob)[body + 1] << 8);
        EXPECT_EQ(stored, 65536u - (sum & 0xFFFF));
    }
    auto budget = audio->CopyDataProperty("speaker-yalvek-bgd_100ms");
    ASSERT_TRUE(budget);
    EXPECT_GE(budget->size(), 8u);
    EXPECT_FALSE(harvold::GetHIDVendorKeyState(0xFF09, 0x10));
    EXPECT_TRUE(harvold::CopyExternalPowerAdapterDetails());
}

}  // namespace
