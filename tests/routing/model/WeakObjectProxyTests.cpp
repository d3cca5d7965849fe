// A weak object proxy forwards to its control while it lives and fails cleanly once it is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "../handlers/RoutingHandlerTestSupport.h"
#include "log/CaptureSink.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/Log.h"

namespace routingtest {
namespace {

// mSink is constructed with the fixture, before SetUp runs, and lives until the fixture is
// destroyed, so it spans the whole test body.
class WeakObjectProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

TEST_F(WeakObjectProxyTest, ALiveTargetAnswersThroughTheProxyWhichDoesNotKeepItAlive) {
  auto target = std::make_shared<FakePhysicalDevice>("target");
  const CorvailPropertyAddress address = Addr("volm", "outp");
  // Defined as not settable, which IsPropertySettable reports below; the later write of 9 still
  // lands, so the proxy passes it on without checking that flag itself.
  target->Define(address, uint32_t{4}, false);
  const std::shared_ptr<ox::WeakObjectProxy> proxy = ox::MakeWeakObjectProxy(target);
  // The count stays at 1 with the proxy already made, which shows that it holds no owning
  // reference.
  EXPECT_EQ(target.use_count(), 1);

  EXPECT_EQ(proxy->GetDescription(), "[ fake device target ]");
  EXPECT_TRUE(proxy->HasProperty(address));
  EXPECT_FALSE(proxy->IsPropertySettable(address));
  EXPECT_EQ(proxy->GetPropertyDataSize(address, 0, nullptr), 4u);
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  proxy->GetPropertyData(address, 0, nullptr, size, &value);
  EXPECT_EQ(value, 4u);
  const uint32_t written = 9;
  proxy->SetPropertyData(address, 0, nullptr, sizeof(written), &written);
  // Read from the target itself, not through the proxy, to prove that the write arrived there.
  EXPECT_EQ(target->Value<uint32_t>(address), 9u);
  // The target's own failures pass through unchanged.
  EXPECT_THROW(proxy->GetPropertyDataSize(Addr("none"), 0, nullptr), std::out_of_range);
}

TEST_F(WeakObjectProxyTest, EveryOperationOnAGoneTargetThrowsAndIsLogged) {
  // The temporary shared_ptr dies at the end of this statement, so the target has expired before
  // the proxy is made. Making a proxy for it is allowed; the failure comes with the first
  // operation.
  std::weak_ptr<ox::Object> gone = std::make_shared<FakePhysicalDevice>("gone");
  const std::shared_ptr<ox::WeakObjectProxy> proxy = ox::MakeWeakObjectProxy(gone);
  const CorvailPropertyAddress address = Addr("volm");
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  // Closures let one loop hold each operation to the same error. The null listener arguments play
  // no part, since the expected failure is the lock on the target.
  const std::vector<std::function<void()>> operations = {
      [&] { proxy->HasProperty(address); },
      [&] { proxy->IsPropertySettable(address); },
      [&] { proxy->GetPropertyDataSize(address, 0, nullptr); },
      [&] { proxy->GetPropertyData(address, 0, nullptr, size, &value); },
      [&] { proxy->SetPropertyData(address, 0, nullptr, sizeof(value), &value); },
      [&] { proxy->GetDescription(); },
      [&] { proxy->RegisterRelayedListener(address, nullptr, nullptr); },
      [&] { proxy->UnregisterRelayedListener(address, nullptr, nullptr); },
  };
  for (size_t index = 0; index < operations.size(); ++index) {
    try {
      operations[index]();
      // Does not stop the test, so the remaining operations are still tried and the index tells
      // which one failed to throw.
      ADD_FAILURE() << "operation " << index << " did not throw";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Could not lock weak ptr") << index;
    }
  }
  // Equality asks for exactly one exception line per operation, eight in all, so a missing line
  // and a doubled one both fail.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "EXCEPTION (std::runtime_error)"), operations.size());
}

}  // namespace
}  // namespace routingtest
