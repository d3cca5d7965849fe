// One in-process host and one plug-in built on the plug-in base, shared by a whole test program:
// the plug-in base registers its system-object listeners once per process. Include it in one
// source file of a program; it registers a GoogleTest environment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "fennick/QBUUID.h"
#include "hal/HP_HardwarePlugIn.h"
#include "utilities/Log.h"

namespace oxtest {

class BasePlugIn : public ox::HP_HardwarePlugIn {
 public:
  BasePlugIn()
      : HP_HardwarePlugIn(QBUUIDGetConstantUUIDWithBytes(nullptr, 0x5C, 0x21, 0x7E, 0x03, 0x9A, 0x44, 0x4F, 0x12,
                                                         0xB1, 0x6D, 0x28, 0xE7, 0x90, 0x3B, 0xC4, 0x0A)) {}
};

inline void* BasePlugInFactory(QBAllocatorRef, QBUUIDRef requestedType) {
  if (!QBEqual(requestedType, CorvailHardwarePlugInTypeUUID())) return nullptr;
  auto* plugIn = new BasePlugIn();
  plugIn->AddRef();
  return plugIn->GetInterface();
}

inline corvail::Host* gHost = nullptr;
inline ox::HP_HardwarePlugIn* gPlugIn = nullptr;
inline CorvailObjectID gPlugInID = 0;

class BasePlugInHostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    gHost = mHost.get();
    std::string error;
    gPlugInID = gHost->LoadPlugInFactory(BasePlugInFactory, &error);
    ASSERT_NE(gPlugInID, 0u) << error;
    gPlugIn = ox::HP_HardwarePlugIn::FromInterface(gHost->PlugInRef(gPlugInID));
  }
  void TearDown() override {
    mHost.reset();
    gHost = nullptr;
    gPlugIn = nullptr;
  }

 private:
  std::unique_ptr<corvail::Host> mHost;
};

inline auto* const gBasePlugInHostEnvironment = ::testing::AddGlobalTestEnvironment(new BasePlugInHostEnvironment);

}  // namespace oxtest
