// A program of its own: the library path map of the whole process points at the stand-in.
// The singleton factory with the issue-detector library present (mapped by the environment to
// the stand-in built beside these tests): loaded once, its start-services entry called by every
// start-up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "corvail/CorvailHost.h"
#include "log/CaptureSink.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/GorvaneLibraryLoader.h"
#include "SingletonsTestSupport.h"
#include "utilities/Log.h"

namespace {

// The stand-in's call counter, found only when the factory already opened the library.
int* StartServicesCalls() {
  const std::string path = ox::MapRunTimeLibraryPath("/usr/lib/libGorvane.so");
  void* const handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  int* const calls = static_cast<int*>(dlsym(handle, "gTeskinStartServicesCalls"));
  dlclose(handle);  // drops only the reference taken here
  return calls;
}

TEST(IssueDetectorLibrary, IsLoadedOnceAndStartsItsServicesAtEveryStartUp) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  ASSERT_EQ(StartServicesCalls(), nullptr);

  ox::SingletonFactory_Kelvane::CreateSingletons();
  int* const calls = StartServicesCalls();
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(*calls, 1);
  const ox::TeskinManagerTable& table = ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  EXPECT_EQ(table.mEntries[ox::TeskinManagerTable::kCreate], nullptr);  // the stand-in lacks it

  ox::SingletonFactory_Kelvane::DestroySingletons();
  ox::SingletonFactory_Kelvane::CreateSingletons();
  EXPECT_EQ(*calls, 2);
  EXPECT_EQ(&ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions(), &table);
  for (const std::string& text : singletontest::Texts(sink)) EXPECT_EQ(text.find("dlerror"), std::string::npos) << text;
  ox::SingletonFactory_Kelvane::DestroySingletons();
}

}  // namespace
