// The power-management agent: the managed clients come from the environment unless set, and the
// time-scale keys are four distinct constant strings.
#include <gtest/gtest.h>

#include "fennick/QBString.h"
#include "services/Yalvek.h"

namespace {

TEST(YalvekAgent, ClientsFromTheEnvironmentUntilATestSetsThem) {
  // ctest runs this with ORVEX_YALVEK_CLIENTS="5,x,6".
  EXPECT_TRUE(YalvekAgentIsYalvekSupportedForClient(5));
  EXPECT_TRUE(YalvekAgentIsYalvekSupportedForClient(6));
  EXPECT_FALSE(YalvekAgentIsYalvekSupportedForClient(7));
  services::SetYalvekSupportedClients({7});
  EXPECT_FALSE(YalvekAgentIsYalvekSupportedForClient(5));
  EXPECT_TRUE(YalvekAgentIsYalvekSupportedForClient(7));

  const QBStringRef keys[] = {kYalvekPowerTimeScaleInstantaneous, kYalvekPowerTimeScale100ms,
                              kYalvekPowerTimeScale1s, kYalvekPowerTimeScaleThermal};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_NE(keys[i], nullptr);
    for (size_t j = i + 1; j < 4; ++j) EXPECT_FALSE(QBEqual(keys[i], keys[j]));
  }
}

}  // namespace
