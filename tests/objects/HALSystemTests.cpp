/*
 * Checks that queries through ox::HALSystem report failure as plain values instead of exceptions.
 * One test sends them to an in-process host that it creates first, and the other replaces
 * HasProperty with a version that throws and reads the log lines IsPropertyPresent leaves.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../plugin/PlugInTestSupport.h"
#include "corvail/CorvailHost.h"
#include "objects/HALSystem.h"
#include "utilities/StandardUtilities.h"

namespace {

using plugintest::Addr;

class ThrowingHALSystem : public ox::HALSystem {
 public:
  explicit ThrowingHALSystem(bool inVLException) : mVLException(inVLException) {}
  bool HasProperty(CorvailObjectID, const CorvailPropertyAddress&) override {
    // The two throw types reach different handlers: the VLException carries a code that the log
    // prints as 'who?', while an int has no known type and gives the "Unknown Exception" line.
    if (mVLException) throw ox::VLException(static_cast<int32_t>(corvail::FourCC("who?")));
    throw 7;
  }

 private:
  bool mVLException;
};

TEST(HALSystem, HostFailuresFoldIntoFalseOrZero) {
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  ox::HALSystem system;
  EXPECT_TRUE(system.HasProperty(kCorvailObjectSystemObject, Addr("inot")));
  EXPECT_EQ(system.GetPropertyDataSize(kCorvailObjectSystemObject, Addr("inot"), 0, nullptr), 4u);
  EXPECT_EQ(system.GetPropertyDataSize(kCorvailObjectSystemObject, Addr("zzzz"), 0, nullptr), 0u);
  EXPECT_FALSE(system.IsPropertySettable(987654, Addr("inot")));
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  // The data read hands its failure back as a nonzero status, unlike the calls above.
  EXPECT_NE(system.GetPropertyData(987654, Addr("inot"), 0, nullptr, size, &value), 0);
}

TEST(HALSystem, PresenceTestTurnsExceptionsIntoFalse) {
  struct Case {
    bool vlException;
    const char* line;
  };
  const Case cases[] = {
      {true, "Exception (who?) looking for presence of property nsrt"},
      {false, "Unknown Exception looking for presence of property nsrt"},
  };
  for (const Case& c : cases) {
    logging::CaptureSink sink;
    ThrowingHALSystem system(c.vlException);
    EXPECT_FALSE(system.IsPropertyPresent(7, Addr("nsrt")));
    EXPECT_TRUE(sink.FindContaining(c.line).has_value()) << c.line;
  }
}

}  // namespace
