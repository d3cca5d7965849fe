// The plug-in's diagnostics through their own interface, over a loaded plug-in: which object the
// host's state dump reaches, and the serialization context word they keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "RouteConfigurationTestSupport.h"
#include "plugin/PlugInDiagnostics.h"

namespace {

using namespace routeconfigurationtest;

// What the host's state-dump handler writes now.
std::string HandlerText() {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  ox::PlugInDiagnostics::StateDumpHandler(file.get(), nullptr);
  std::string text;
  std::rewind(file.get());
  for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) text += static_cast<char>(c);
  return text;
}

class PlugInDiagnosticsTest : public PublishedPortsPlugIn {};

TEST_F(PlugInDiagnosticsTest, TheStateDumpReachesTheLastRegisteredUntilItIsForgotten) {
  ox::PlugInDiagnostics other(*mPlugIn);
  ox::PlugInDiagnostics::RegisterStateDumpHandler(mPlugIn->GetDiagnostics());
  ox::PlugInDiagnostics::RegisterStateDumpHandler(other);
  // Forgetting one that is no longer registered leaves the registered one.
  ox::PlugInDiagnostics::ForgetStateDumpPlugIn(&mPlugIn->GetDiagnostics());
  const std::string text = HandlerText();
  EXPECT_EQ(text.rfind("Routing Information:\n", 0), 0u) << text;

  ox::PlugInDiagnostics::ForgetStateDumpPlugIn(&other);
  EXPECT_EQ(HandlerText(), "");
}

TEST_F(PlugInDiagnosticsTest, TheSerializationWordIsKeptOnlyWithAHandleTheHostIssued) {
  const CorvailPropertyAddress address{FourCC("srzl"), FourCC("glob"), 0};
  const ox::PlugInPropertyRequest request{address, 0, nullptr};
  ox::PlugInDiagnostics& diagnostics = mPlugIn->GetDiagnostics();
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  const auto read = [&] {
    uint64_t block[2] = {1, 1};
    uint32_t size = sizeof(block);
    diagnostics.GetSerializationContext(request, size, block);
    return block[1];
  };
  const uint64_t unknown[2] = {0x1234567812345678ull, 5};
  EXPECT_EQ(Failure([&] { diagnostics.SetSerializationContext(request, sizeof(unknown), unknown); }), "status nope");
  EXPECT_EQ(read(), 0u);

  const uint64_t none[2] = {0, 0x77};
  diagnostics.SetSerializationContext(request, sizeof(none), none);
  EXPECT_EQ(read(), 0x77u);
}

}  // namespace
