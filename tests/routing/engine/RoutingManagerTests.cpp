// The routing manager's state queries, category questions, alternate device disable policy,
// last-in port stack and the port-type ranks of its initial fill, over an in-process host with
// the process's managers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IdleRoutingHandlerDispatcher.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace {

using corvail::FourCC;
using ox::PortList;
using ox::RoutingManager;
using oxtest::Code;

// Tests the routing manager from its static questions, put to a database filled by hand, up to its
// cached port stack and the ranks that order the stack's first fill. The small builders make
// database entries, and StackPort is a port whose connection state a test can switch at will.
// Tests that need categories insert them before they build a manager, since its constructor
// already uses the database and the ports published so far. Ports published to the process-wide
// PortManager are withdrawn by the fixture's destructor, so one test's ports do not turn up in the
// next test's stack.
const uint32_t kAP = ox::kOrvexPortTypeAP;
// A port without this flag stays out of the stack even when it is connected and routable, so tests
// that want such a port pass other flags.
constexpr uint16_t kCachable = ox::kPortFlag_Cacheable;

// A port whose connected and routable answers and flags the test sets.
class StackPort : public ox::Port {
 public:
  // Each release gives up the holder's ownership of a new string, which leaves the VLQBString
  // built around it as the one that keeps it.
  StackPort(uint32_t type, uint16_t flags, const std::string& uid)
      : Port(ox::PortTypeDescriptor{type, FourCC("pcwi"), {}, {FourCC("vdwc")}, flags}, nullptr, {},
             ox::PortLocalizedName{ox::VLQBString(TL::QB::MakeString("Stack Port").release(), true), {}, {}},
             ox::VLQBString(TL::QB::MakeString(uid.c_str()).release(), true), {}, {}) {
    // A virtual call in a constructor goes no further down than this class, so an override in a
    // class derived from StackPort would not run here.
    Instantiate();
  }
  bool Instantiate() override { return Port::Instantiate(); }
  bool IsConnected() const override { return mConnected; }
  bool IsRoutable() const override { return mRoutable; }

  // Changing these two tells nobody. The new state counts only after the port is passed to Update
  // or to the PortManager again.
  bool mConnected = true;
  bool mRoutable = true;
};

// The default uid is shared by all ports that do not name one. That is enough where ports are
// compared by pointer; the test that publishes several at once gives each its own.
std::shared_ptr<StackPort> MakePort(const char* type, uint16_t flags = kCachable, const std::string& uid = "uid") {
  return std::make_shared<StackPort>(Code(type), flags, uid);
}

// Each pair is a source and a destination, so {kAP, pspk} leads to the speaker type and {pmbi,
// kAP} brings an input to the application side.
ox::AbstractRoute Route(const std::vector<std::pair<uint32_t, uint32_t>>& connections) {
  ox::AbstractRoute route;
  for (const auto& [source, destination] : connections) {
    route.mConnections.emplace_back(source, destination, false, ox::kEmptyConnectionPropertiesMap());
  }
  return route;
}

// The type given here is separate from the key used for insertion: csav is stored under its own
// code with the type cstd. The mode settings come last so that they can be left out, although the
// constructor wants them second.
ox::CategoryInfo Category(uint32_t type, const ox::PrioritizedRouteList& routes, bool policyMute = false,
                          bool alwaysVoiceProcessing = false, bool hidden = false,
                          const ox::CategoryModeSettingsPair& modeSettings = {}) {
  return ox::CategoryInfo(routes, modeSettings, type, 0, 0, 0, policyMute, alwaysVoiceProcessing, hidden);
}

// Gives back a fixed text when nothing is thrown, so a comparison with the expected message fails
// readably and does not pass unnoticed.
std::string ThrownText(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::exception& e) {
    // The text is copied into the returned string before the exception object is destroyed.
    return e.what();
  }
  return "no exception";
}

class RoutingManagerTest : public ::testing::Test {
 protected:
  // This body runs before any member is destroyed, so the PortManager from mManagers is still
  // there to be told.
  ~RoutingManagerTest() override {
    for (const std::shared_ptr<StackPort>& port : mConnected) {
      // Both answers are switched off before the update, because the PortManager is handed only
      // the port and has to learn its state from it.
      port->mConnected = false;
      port->mRoutable = false;
      ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    }
  }

  // Each call gives a separate manager with its own stack, filled at construction from the ports
  // published at that moment.
  std::unique_ptr<RoutingManager> MakeManager() {
    return std::make_unique<RoutingManager>(mDatabase, oxtest::MakeIdleRoutingHandlerDispatcher(), nullptr, nullptr,
                                            ox::SingletonFactory_Kelvane::GetRoutingNeighbourQueries());
  }

  // Remembers the port after publishing it, so that the destructor can withdraw it. A port
  // published in any other way would outlive the test in the PortManager's view.
  void Connect(const std::shared_ptr<StackPort>& port) {
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    mConnected.push_back(port);
  }

  // Runs the stack update the way a route change does, under the routing mutex.
  PortList Update(RoutingManager& manager, const PortList& ports, PortList& notConnectedAndRoutable) {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    return manager.UpdateCachedPortStackForPort(ports, notConnectedAndRoutable);
  }

  // Declared first and therefore destroyed last: the ports, the database and the sink all go while
  // the managers still exist.
  oxtest::ManagersScope mManagers;
  logging::CaptureSink mSink;
  ox::RoutingDatabase mDatabase;
  std::vector<std::shared_ptr<StackPort>> mConnected;
};

// No port has been published, so the first fill has nothing to take and the stack starts empty.
TEST_F(RoutingManagerTest, AFreshManagerKeepsTheDefaultsAndTheDisablePolicyIsASet) {
  const std::unique_ptr<RoutingManager> manager = MakeManager();
  EXPECT_EQ(manager->GetCurrentCategory(), 0u);
  EXPECT_EQ(manager->GetCurrentMode(), FourCC("imdf"));
  EXPECT_TRUE(manager->CopyCachedPortStack().empty());

  manager->EnableAlternateOXTType(15);  // absent: nothing happens
  manager->DisableAlternateOXTType(15);
  manager->DisableAlternateOXTType(15);
  EXPECT_TRUE(manager->IsAlternateOXTTypeDisabled(15));
  // Disabling 15 must leave its neighbour alone.
  EXPECT_FALSE(manager->IsAlternateOXTTypeDisabled(16));
  manager->EnableAlternateOXTType(15);
  EXPECT_FALSE(manager->IsAlternateOXTTypeDisabled(15));  // one Enable undoes both Disables
}

TEST_F(RoutingManagerTest, CategoryInformationAndVisibleCategories) {
  mDatabase.InsertCategory(FourCC("cbrd"), Category(FourCC("cbrd"), {}, true));
  mDatabase.InsertCategory(FourCC("csav"), Category(FourCC("cstd"), {}));
  // The last true marks the category as hidden, which keeps it out of the visible list below but
  // not out of the database.
  mDatabase.InsertCategory(FourCC("chid"), Category(FourCC("cstd"), {}, false, false, true));
  const std::unique_ptr<RoutingManager> manager = MakeManager();

  std::map<uint32_t, bool> info;
  // An unknown category is answered with status 2 and an untouched map, whereas FindCategoryInfo
  // throws for the same code.
  EXPECT_EQ(manager->GetCategoryInfo(FourCC("zzzz"), info), 2);
  EXPECT_TRUE(info.empty());
  EXPECT_EQ(manager->GetCategoryInfo(FourCC("cbrd"), info), 0);
  EXPECT_EQ(info, (std::map<uint32_t, bool>{{FourCC("cibc"), true}, {FourCC("cipm"), true}}));
  // The map still holds the two answers for cbrd. Passing a map that is not empty breaks the
  // precondition, so a caller needs a fresh one for each question.
  EXPECT_EQ(ThrownText([&] { manager->GetCategoryInfo(FourCC("csav"), info); }), "Precondition failure.");
  std::map<uint32_t, bool> standard;
  EXPECT_EQ(manager->GetCategoryInfo(FourCC("csav"), standard), 0);
  EXPECT_FALSE(standard.at(FourCC("cibc")));

  EXPECT_EQ(manager->GetVisibleCategories(), (std::vector<uint32_t>{FourCC("cbrd"), FourCC("csav")}));

  // Written out by hand because the check is on the exception's status, which ThrownText does not
  // return.
  try {
    (void)RoutingManager::FindCategoryInfo(mDatabase.mCategories, FourCC("zzzz"));
    // Without this line the test would pass if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), static_cast<int32_t>(FourCC("noct")));
  }
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (kOrvexObjectCategoryNotSupportedError): \"Unable to locate category "
                                     "'zzzz' in the routing database.\""),
            1u);
  // Compares addresses: the result refers to the entry inside the database and is no copy, so it
  // must not be used after that entry is gone.
  EXPECT_EQ(&RoutingManager::FindCategoryInfo(mDatabase.mCategories, FourCC("csav")),
            &mDatabase.mCategories.at(FourCC("csav")));
}

TEST_F(RoutingManagerTest, CallAndVoiceProcessingQuestions) {
  // For cpar the mode decides: imdf is no call, vpvo is one. For cvcl even the mode zzzz counts as
  // a call, while csav stays outside with vpvo.
  const struct {
    const char* category;
    const char* mode;
    bool call;
  } cases[] = {
      {"cpar", "imdf", false}, {"cpar", "vpvo", true}, {"cprs", "fdra", true}, {"cpBs", "gmct", true},
      {"ctty", "imdf", true},  {"cvcl", "zzzz", true}, {"csav", "vpvo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::IsCallCategoryAndMode(Code(c.category), Code(c.mode)), c.call) << c.category << "/" << c.mode;
  }

  // Voice processing can come from two places: a mode in this list, or the flag that cvcl gets
  // below, which holds in any mode.
  mDatabase.mVoiceProcessingModes = {FourCC("vpvo")};
  mDatabase.InsertCategory(FourCC("cpar"), Category(FourCC("cstd"), {}));
  mDatabase.InsertCategory(FourCC("cvcl"), Category(FourCC("cstd"), {}, false, true));
  // An empty output mode differs from one that is set: the input follows the mode itself, and the
  // output follows the output mode when there is one.
  const auto sides = [this](const char* category, const char* mode, ox::Option<uint32_t> outputMode) {
    const RoutingManager::VoiceProcessingSides result = RoutingManager::CategoryModeUsesVoiceProcessing(
        mDatabase, ox::CategoryMode{Code(category), Code(mode), outputMode});
    return std::make_pair(result.mInput, result.mOutput);
  };
  EXPECT_EQ(sides("cpar", "vpvo", {}), std::make_pair(true, true));
  EXPECT_EQ(sides("cpar", "imdf", {}), std::make_pair(false, true));  // no output mode: output counts
  // The input still uses vpvo, but the output is now judged by imdf, which is not in the list, so
  // only the input side is true.
  EXPECT_EQ(sides("cpar", "vpvo", ox::Option<uint32_t>(FourCC("imdf"))), std::make_pair(true, false));
  // The category's own flag wins over both modes, neither of which is in the list.
  EXPECT_EQ(sides("cvcl", "imdf", ox::Option<uint32_t>(FourCC("imdf"))), std::make_pair(true, true));
  // Here a category that is not in the database counts as corruption and throws, so callers must
  // ask only about known ones.
  EXPECT_EQ(ThrownText([&] { sides("zzzz", "imdf", {}); }),
            "Corruption in the routing database. Calling find(inCategoryMode.mCategory) returned an invalid iterator.");
}

TEST_F(RoutingManagerTest, PortTypeSupportNeedsAnAllowedRouteAndPermissionForRestrictedTypes) {
  ox::CategoryModeSettingsPair settings;
  // Restricts phpw in the mode imdf: a route to it exists, yet it is supported only if the caller
  // also lists it as allowed.
  ox::CategoryModeSettings::InsertPortTypeSet(settings, FourCC("imdf"), {FourCC("phpw")});
  // This second set applies to a colistening route and takes the place of the first one. Then pspk
  // is restricted and phpw is free, the reverse of the normal case.
  ox::CategoryModeSettings::InsertRelatedCategory(settings, {FourCC("pspk")});
  mDatabase.InsertCategory(FourCC("csav"), Category(FourCC("cstd"), {Route({{kAP, FourCC("pspk")}}),
                                                                    Route({{kAP, FourCC("phpw")}})},
                                                    false, false, false, settings));
  const ox::CategoryMode csav{FourCC("csav"), FourCC("imdf"), {}};
  // The table keeps pointers to these sets, so they have to be declared before it and outlive it.
  const std::set<uint32_t> none;
  const std::set<uint32_t> headphonesAllowed{FourCC("phpw")};
  const struct {
    const char* name;
    uint32_t category;
    uint32_t portType;
    const std::set<uint32_t>* disallowed;
    const std::set<uint32_t>* allowed;
    bool colistening;
    bool supported;
  } cases[] = {
      {"unrestricted and routed", FourCC("csav"), FourCC("pspk"), &none, &none, false, true},
      {"restricted, not allowed", FourCC("csav"), FourCC("phpw"), &none, &none, false, false},
      {"restricted and allowed", FourCC("csav"), FourCC("phpw"), &none, &headphonesAllowed, false, true},
      {"routed only through a disallowed type", FourCC("csav"), FourCC("pspk"), &headphonesAllowed, &none, false, true},
      {"no route uses it", FourCC("csav"), FourCC("prec"), &none, &none, false, false},
      {"colistening restricts the speaker", FourCC("csav"), FourCC("pspk"), &none, &none, true, false},
      {"colistening leaves headphones free", FourCC("csav"), FourCC("phpw"), &none, &none, true, true},
      {"category missing", FourCC("zzzz"), FourCC("pspk"), &none, &none, false, false},
  };
  for (const auto& c : cases) {
    const ox::CategoryMode categoryMode{c.category, FourCC("imdf"), {}};
    EXPECT_EQ(RoutingManager::CategoryAndModeSupportPortType(mDatabase, categoryMode, c.portType, *c.disallowed,
                                                             *c.allowed, c.colistening, {}),
              c.supported)
        << c.name;
  }
  // The counterpart of the case that disallows phpw. There the route to pspk survives and the
  // answer is true; here the asked type itself is disallowed, its only route goes, and the answer
  // is false.
  const std::set<uint32_t> speakerDisallowed{FourCC("pspk")};
  EXPECT_FALSE(
      RoutingManager::CategoryAndModeSupportPortType(mDatabase, csav, FourCC("pspk"), speakerDisallowed, none, false, {}));
}

// Takes a port through the combinations of connection, routability and caching, and checks the
// returned list, the output list, the stack and the log line for each. A disconnected port lands
// in the output list whether or not it is cachable.
TEST_F(RoutingManagerTest, StackUpdatesByPortState) {
  const struct {
    const char* name;
    bool connected;
    bool routable;
    uint16_t flags;
    bool stackedBefore;
    bool stacked;
    bool notConnectedAndRoutable;
    const char* line;  // followed by the port's description
  } cases[] = {
      {"connected, routable, cachable", true, true, kCachable, false, true, false,
       "Inserting port into mCachedPortStack at position 0: "},
      {"stacked, then disconnected", false, false, kCachable, true, false, true,
       "Found and removed port from mCachedPortStack: "},
      {"routable but disconnected", false, true, kCachable, false, false, true,
       "Inconsistent state - Port is routable but not connected : "},
      {"not cachable", true, true, 0, false, false, false, "Port update: "},
      {"not cachable, disconnected", false, false, 0, false, false, true, "Port update: "},
  };
  for (const auto& c : cases) {
    // A new manager for every case, so that no port is left in the stack from the one before.
    const std::unique_ptr<RoutingManager> manager = MakeManager();
    const std::shared_ptr<StackPort> other = MakePort("pspk");
    const std::shared_ptr<StackPort> port = MakePort("phpw", c.flags);
    PortList ignored;
    // Ports go in one after another at the top, so {other, port} leaves port above other. The
    // second port is there to show that the update leaves the rest of the stack alone.
    Update(*manager, c.stackedBefore ? PortList{other, port} : PortList{other}, ignored);
    // Set only now, so that the first update saw the port connected and routable and could stack
    // it.
    port->mConnected = c.connected;
    port->mRoutable = c.routable;
    // Drops the lines of the preparing update; otherwise an insertion there could be counted for
    // the update under test.
    mSink.Clear();

    PortList notConnectedAndRoutable;
    const PortList stacked = Update(*manager, {port}, notConnectedAndRoutable);
    // The return value holds just the ports of this update that are now stacked, not the whole
    // stack; other is never in it.
    EXPECT_EQ(stacked, c.stacked ? PortList{port} : PortList{}) << c.name;
    EXPECT_EQ(notConnectedAndRoutable, c.notConnectedAndRoutable ? PortList{port} : PortList{}) << c.name;
    EXPECT_EQ(manager->CopyCachedPortStack(), c.stacked ? (PortList{port, other}) : PortList{other}) << c.name;
    // The general update line ends with a full stop and the others do not. The comparison goes
    // through std::string because two char pointers would be compared by address.
    const std::string line = c.line == std::string("Port update: ") ? std::string(c.line) + port->GetDescription() + "."
                                                                     : c.line + port->GetDescription();
    EXPECT_EQ(oxtest::CountText(mSink, line), 1u) << c.name;
  }

  const std::unique_ptr<RoutingManager> manager = MakeManager();
  PortList notConnectedAndRoutable;
  EXPECT_TRUE(Update(*manager, {}, notConnectedAndRoutable).empty());
  const std::shared_ptr<StackPort> first = MakePort("pspk");
  // The list is worked through in order without checking it beforehand, so a null port stops the
  // update halfway and earlier changes stay.
  EXPECT_THROW(Update(*manager, {first, nullptr}, notConnectedAndRoutable), std::invalid_argument);
  EXPECT_EQ(manager->CopyCachedPortStack(), PortList{first});  // ports before the null one were taken
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (std::invalid_argument) [port is NULL]: \"port is NULL\""), 1u);
}

TEST_F(RoutingManagerTest, DeferredStackingTypesGoBehindThePortsThatSetTheirOwnRoutability) {
  // Ports of this type do not go straight to the top, but behind those that carry the
  // CanSetRoutable flag.
  mDatabase.mDeferredStackingPortTypes = {FourCC("pusb")};
  const std::unique_ptr<RoutingManager> manager = MakeManager();
  // The argument replaces the default flags, so the cachable flag has to be repeated or the port
  // would not be stacked at all.
  const std::shared_ptr<StackPort> settable = MakePort("pspk", kCachable | ox::kPortFlag_CanSetRoutable);
  const std::shared_ptr<StackPort> fixed = MakePort("phpw");
  const std::shared_ptr<StackPort> deferred = MakePort("pusb");
  PortList ignored;
  Update(*manager, {fixed, settable, deferred}, ignored);
  // First fixed, then settable above it, then pusb below settable. Plain last-in order would have
  // given deferred, settable, fixed.
  EXPECT_EQ(manager->CopyCachedPortStack(), (PortList{settable, deferred, fixed}));
}

TEST_F(RoutingManagerTest, RanksCountDestinationTypesAndInputsRankAsTheirOutputSibling) {
  mDatabase.InsertCategory(FourCC("csav"),
                           Category(FourCC("cstd"), {Route({{kAP, FourCC("pspk")}, {FourCC("pmbi"), kAP}}),
                                                     Route({{kAP, FourCC("phpw")}})}));
  // Destinations are ranked in the order they are met, the first highest: pspk, kAP and phpw make
  // three types and get 3, 2 and 1. The type pmbi appears only as a source and gets no rank.
  const ox::PortTypeRankMap ranks = ox::BuildDefaultCategoryPortTypeRanks(mDatabase, {});
  EXPECT_EQ(ranks, (ox::PortTypeRankMap{{FourCC("pspk"), 3}, {kAP, 2}, {FourCC("phpw"), 1}}));

  const std::shared_ptr<StackPort> input = MakePort("plei", ox::kPortFlag_Input);
  const std::shared_ptr<StackPort> otherInput = MakePort("pmbi", ox::kPortFlag_Input);
  const std::shared_ptr<StackPort> output = MakePort("phpw", 0);
  // The sibling that is an input comes first, so the search must go past it to reach phpw, whose
  // rank of 1 the input then takes.
  input->AddSiblingPort(otherInput);
  input->AddSiblingPort(output);
  EXPECT_EQ(ox::GetPortTypeRank(ranks, input.get()), 1u);
  EXPECT_EQ(ox::GetPortTypeRank(ranks, otherInput.get()), 0u);  // no output sibling
  // A type missing from the map ranks 0, below every listed one. The temporary port lives until
  // the end of the statement, so its raw pointer is valid during the call.
  EXPECT_EQ(ox::GetPortTypeRank(ranks, MakePort("pxyz").get()), 0u);
  // A null port is a caller's mistake and throws; it is not treated as rank 0.
  EXPECT_THROW(ox::GetPortTypeRank(ranks, nullptr), std::logic_error);

  // Two routes to the same destination would give pspk two ranks, so building the map throws and
  // does not pick one.
  ox::RoutingDatabase duplicated;
  duplicated.InsertCategory(FourCC("csav"), Category(FourCC("cstd"), {Route({{kAP, FourCC("pspk")}}),
                                                                     Route({{kAP, FourCC("pspk")}})}));
  EXPECT_EQ(ThrownText([&] { ox::BuildDefaultCategoryPortTypeRanks(duplicated, {}); }),
            "Unexpected port type duplication in connection list");
  // A database without categories is no error and simply gives no ranks.
  EXPECT_TRUE(ox::BuildDefaultCategoryPortTypeRanks(ox::RoutingDatabase(), {}).empty());
}

TEST_F(RoutingManagerTest, TheInitialFillPutsTheTypeTheDefaultCategoryPrefersOnTop) {
  // The ranks from these routes are 2 for pspk and 1 for phpw; pxyz is not routed and gets 0.
  mDatabase.InsertCategory(FourCC("csav"), Category(FourCC("cstd"), {Route({{kAP, FourCC("pspk")}}),
                                                                    Route({{kAP, FourCC("phpw")}})}));
  const std::shared_ptr<StackPort> headphones = MakePort("phpw", kCachable, "headphones");
  const std::shared_ptr<StackPort> speaker = MakePort("pspk", kCachable, "speaker");
  const std::shared_ptr<StackPort> unknown = MakePort("pxyz", kCachable, "unknown");
  // Has the speaker's type, and so does notCachable below, so neither can be missing from the
  // result because of its rank.
  const std::shared_ptr<StackPort> unroutable = MakePort("pspk", kCachable, "unroutable");
  const std::shared_ptr<StackPort> notCachable = MakePort("pspk", 0, "not cachable");
  unroutable->mRoutable = false;
  // Published before the manager is built, because the first fill happens in its constructor. The
  // speaker comes after the headphones and unknown after both, so the expected order follows the
  // ranks and not the order of arrival.
  for (const auto& port : {headphones, speaker, unknown, unroutable, notCachable}) Connect(port);

  const std::unique_ptr<RoutingManager> manager = MakeManager();
  EXPECT_EQ(manager->CopyCachedPortStack(), (PortList{speaker, headphones, unknown}));
  // The constructor must have released the routing mutex by the time it returns, or a later update
  // from another thread would wait for it.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

}  // namespace
