// One engine setting per process: ctest runs this program once per case with the setting in the
// environment (AudioRoutingEngine) or, through ORVEX_TEST_PREFERENCE, in the preference domain,
// and the expected outcome in ORVEX_TEST_EXPECT ("active" or "disabled") and
// ORVEX_TEST_LOGGED (the lower-cased value the log must name; unset: no value logged).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PlugInTestSupport.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "plugin/Orvex_PlugIn.h"

namespace {

using plugintest::Addr;
using plugintest::Logged;

QBStringRef MakeString(const char* inText) { return QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8); }

TEST(EngineChoice, FollowsTheSetting) {
  const char* expect = std::getenv("ORVEX_TEST_EXPECT");
  ASSERT_NE(expect, nullptr) << "run through ctest";
  const bool expectActive = std::string(expect) == "active";
  if (const char* preference = std::getenv("ORVEX_TEST_PREFERENCE")) {
    QBStringRef key = MakeString("AudioRoutingEngine");
    QBStringRef domain = MakeString("quarnell.zandor");
    QBStringRef value = MakeString(preference);
    QBPreferencesSetValue(key, value, domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    QBRelease(key);
    QBRelease(domain);
    QBRelease(value);
  }

  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  const CorvailObjectID id = host->LoadPlugInFactory(New_Orvex_PlugIn, &error);
  ASSERT_NE(id, 0u) << error;  // an inactive plug-in still reports success
  host->WaitForIdle();
  auto* plugIn = static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(host->PlugInRef(id)));

  EXPECT_TRUE(ox::Orvex_PlugIn::IsRoutingEngineDecided());
  EXPECT_EQ(ox::Orvex_PlugIn::IsOrvexDisabled(), !expectActive);
  EXPECT_EQ(Logged(sink, "Using Orvex Plug-In: NO"), !expectActive);
  // Only a registered 'inot' listener starts deferred initialisation when the host is up.
  EXPECT_EQ(plugIn->GetDeferredInitializationState() != ox::kOrvexDeferredInitNotStarted, expectActive);

  const char* logged = std::getenv("ORVEX_TEST_LOGGED");
  if (logged != nullptr) {
    EXPECT_TRUE(Logged(sink, std::string("Default quarnell.zandor AudioRoutingEngine: ") + logged + "."));
  } else {
    EXPECT_FALSE(sink.FindContaining("Default quarnell.zandor AudioRoutingEngine").has_value());
  }

  if (!expectActive) {
    // Every property call on the plug-in object fails through the host's table.
    CorvailHardwarePlugInRef ref = host->PlugInRef(id);
    const CorvailPropertyAddress address = Addr("prts");
    uint32_t size = 0;
    EXPECT_FALSE((*ref)->ObjectHasProperty(ref, id, &address));
    EXPECT_NE((*ref)->ObjectGetPropertyDataSize(ref, id, &address, 0, nullptr, &size), 0);
    EXPECT_TRUE(Logged(sink, "EXCEPTION (std::logic_error): \"Orvex PlugIn is not initialized yet\""));
  }
}

}  // namespace
