/*
 * Checks how a request for sub-port IDs picks configurations from a group, which volume limits a
 * configuration accepts, how groups are built and filed by mode, and which value kinds a property
 * setting takes. Configurations are built once as static objects and groups are given pointers to
 * them, so selections are compared by address. A bad argument shows up as a std::logic_error whose
 * text is compared, while an unknown sub-port ID gives an empty Option plus log lines that a
 * CaptureSink collects.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/SubPortConfiguration.h"

namespace {

using corvail::FourCC;
using namespace ox;

// Leaves all other options empty, which also passes the volume-limit check, so configurations made
// here differ by their ID alone.
SubPortConfiguration WithID(Option<uint32_t> id) {
  return SubPortConfiguration(id, Option<float>(), Option<float>(), Option<float>(), Option<const DSPChainConfig*>(),
                              Option<const DevicePropertySettingList*>(), VolumeControlSettings());
}

TEST(SubPortConfigurationTest, SelectionAnswersInRequestOrderOrFails) {
  static const SubPortConfiguration sDefault = WithID(Option<uint32_t>());
  static const SubPortConfiguration sBottom = WithID(Option<uint32_t>(FourCC("btm1")));
  static const SubPortConfiguration sFront = WithID(Option<uint32_t>(FourCC("fnt1")));
  // The pointer given to the constructor becomes the first entry, and that position matters: an
  // empty request falls back on it, and when it has no ID it answers for 'fnt1' even though sFront
  // carries that very ID.
  SubPortConfigurationGroup named(&sBottom);
  named.AddConfiguration(&sFront);
  SubPortConfigurationGroup defaulted(&sDefault);
  defaulted.AddConfiguration(&sFront);

  // Expected lists hold pointers in request order, not in group order: the named group holds
  // 'btm1' then 'fnt1', yet asking for 'fnt1', 'btm1' must give sFront first.
  const struct {
    const char* name;
    const SubPortConfigurationGroup* group;
    std::vector<uint32_t> request;
    bool found;
    SubPortConfigurationList expected;
  } cases[] = {
      {"first entry without ID is the default", &defaulted, {FourCC("fnt1")}, true, {&sDefault}},
      {"request order", &named, {FourCC("fnt1"), FourCC("btm1")}, true, {&sFront, &sBottom}},
      {"same ID twice", &named, {FourCC("fnt1"), FourCC("fnt1")}, true, {&sFront, &sFront}},
      {"empty request", &named, {}, true, {&sBottom}},
      {"unknown ID", &named, {FourCC("bak1")}, false, {}},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    const Option<SubPortConfigurationList> selection = GetSubPortConfigurations(*c.group, c.request);
    // Has to be an ASSERT, because the next step reads Value(), which needs a selection to be
    // there.
    ASSERT_EQ(selection.HasValue(), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(selection.Value(), c.expected) << c.name;
    }
  }

  // Made after the loop, so the table's own 'bak1' case does not add to the single failure line
  // expected here.
  logging::CaptureSink sink;
  GetSubPortConfigurations(named, {FourCC("bak1")});
  EXPECT_EQ(oxtest::CountLines(sink, "Unable to locate a SubPortConfiguration for sub-port 'bak1'. Returning failure. "
                                     "Is this an error in the database?"),
            1u);
  // The failure also lists what the group does hold, one line for each of its two configurations.
  EXPECT_EQ(oxtest::CountLines(sink, "SubPortID: btm1") + oxtest::CountLines(sink, "SubPortID: fnt1"), 2u);
  EXPECT_EQ(named.mSubPortIDs, std::vector<uint32_t>{FourCC("btm1")});  // appending left the ID list alone
}

// A limit that is absent is not checked. With -40 to -10, a default of 0 lies above the maximum
// and fails while -20 passes; a minimum of -10 over a maximum of -40 fails even without a default;
// a lone maximum of -40 still refuses -30, and a lone minimum of -10 refuses -50.
TEST(SubPortConfigurationTest, VolumeLimitsMustAgree) {
  const struct {
    Option<float> minimum, maximum, defaultVolume;
    bool valid;
  } cases[] = {
      {Option<float>(-40.0f), Option<float>(-10.0f), Option<float>(0.0f), false},
      {Option<float>(-40.0f), Option<float>(-10.0f), Option<float>(-20.0f), true},
      {Option<float>(-10.0f), Option<float>(-40.0f), Option<float>(), false},
      {Option<float>(), Option<float>(-40.0f), Option<float>(-30.0f), false},
      {Option<float>(-10.0f), Option<float>(), Option<float>(-50.0f), false},
      {Option<float>(), Option<float>(), Option<float>(5.0f), true},
  };
  for (const auto& c : cases) {
    bool valid = true;
    try {
      // The check runs in the constructor, so a temporary is enough. The chain argument is an
      // empty vector option here, where WithID passes an empty pointer option.
      SubPortConfiguration(Option<uint32_t>(), c.minimum, c.maximum, c.defaultVolume, Option<DSPChainConfigVector>(),
                           Option<const DevicePropertySettingList*>(), VolumeControlSettings());
    } catch (const std::logic_error& e) {
      valid = false;
      EXPECT_STREQ(e.what(), "Invariant failure.");
    }
    EXPECT_EQ(valid, c.valid);
  }
}

TEST(SubPortConfigurationTest, GroupConstructionAndModeInsertion) {
  static const SubPortConfiguration sBottom = WithID(Option<uint32_t>(FourCC("btm1")));
  // Turns a thrown logic_error into its text and a normal return into an empty string, so one
  // comparison checks both that the operation failed and why. Another exception type escapes and
  // fails the test.
  const auto failure = [](const std::function<void()>& operation) {
    try {
      operation();
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(failure([] { SubPortConfigurationGroup(nullptr); }), "Precondition failure.");
  // Neither list may be empty: this case lacks configurations and the next one lacks IDs.
  EXPECT_EQ(failure([] { SubPortConfigurationGroup({FourCC("btm1")}, {}); }), "Precondition failure.");
  EXPECT_EQ(failure([] { SubPortConfigurationGroup({}, {&sBottom}); }), "Precondition failure.");
  // An empty request normally falls back on the first entry; a group without entries has none, and
  // that raises an exception instead of returning an empty Option.
  EXPECT_EQ(failure([] { GetSubPortConfigurations(SubPortConfigurationGroup(), {}); }), "Invariant failure.");

  SubPortConfigurationGroupsByMode groups;
  const SubPortConfigurationGroup group(&sBottom);
  InsertSubPortConfigurationGroup(groups, FourCC("imdf"), &group);
  // Each mode maps to a further keyed container, and an insertion that names no second key files
  // the group under 0.
  EXPECT_EQ(groups.at(FourCC("imdf")).count(0), 1u);
  logging::CaptureSink sink;
  // The exception text keeps its raw "%s", while the logged line has the mode filled in, so the
  // two expectations compare different strings.
  EXPECT_EQ(failure([&] { InsertSubPortConfigurationGroup(groups, FourCC("imdf"), &group); }),
            "Attempting to insert a SubPortConfigurationGroup for an existing mode \"%s\"");
  EXPECT_EQ(oxtest::CountLines(sink, "EXCEPTION (std::logic_error): \"Attempting to insert a SubPortConfigurationGroup "
                                     "for an existing mode \"imdf\"\""),
            1u);
}

// VariType takes its kind from the C++ type of the argument, so the literal's suffix decides:
// unsigned, float and double pass, while a signed 1 and a bool are refused although they would
// convert to a number.
TEST(DevicePropertySettingTest, ValueMustBeANumberOfTheThreeKinds) {
  const CorvailPropertyAddress address{FourCC("stat"), FourCC("glob"), 0};
  EXPECT_NO_THROW(DevicePropertySetting(address, VariType(1u), false, false));
  EXPECT_NO_THROW(DevicePropertySetting(address, VariType(1.0f), false, false));
  EXPECT_NO_THROW(DevicePropertySetting(address, VariType(1.0), false, false));
  EXPECT_THROW(DevicePropertySetting(address, VariType(int32_t{1}), false, false), std::logic_error);
  EXPECT_THROW(DevicePropertySetting(address, VariType(true), false, false), std::logic_error);
}

}  // namespace
