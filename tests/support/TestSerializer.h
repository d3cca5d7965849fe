// A serialization context for tests: a routing manager over a routing database in which nothing
// ever routes (the current category before any activation, and the default category) and a
// serializer that runs each command at once or holds it for the test. Test threads only; the
// held list has its own mutex since commands may be dispatched from the manager's queues.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "IdleRoutingHandlerDispatcher.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "notify/Notify.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/PortManager.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/engine/RoutingManager.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace oxtest {

// Puts the ringer switch where a settings manager assumes it before its first read, so that
// creating one submits no ringer command (a process starts with every notification state 0).
inline void SetRingerSwitchOn() {
  int token = 0;
  if (notify::register_check("quarnell.plessik.ringerstate", &token) != notify::kStatusOK) return;
  notify::set_state(token, 1);
  notify::cancel(token);
}

// Counting tests see only the commands they make.
class RingerSwitchOnEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SetRingerSwitchOn(); }
};

// The routing manager of every test context; it outlives the singletons. Its construction asks
// the port manager, so a test without singletons gets them (on a host of their own) for that.
inline ox::RoutingManager& TestRoutingManager() {
  // Port updates reach a real engine that finds no route and answers 'rred'.
  static const ox::RoutingDatabase sDatabase = [] {
    ox::RoutingDatabase database;
    ox::AbstractRoute unroutable;
    unroutable.mConnections.emplace_back(corvail::FourCC("pap "), corvail::FourCC("none"), false,
                                         ox::kEmptyConnectionPropertiesMap());
    for (const uint32_t category : {0u, corvail::FourCC("csav")}) {
      ox::CategoryInfo info({unroutable}, corvail::FourCC("cstd"), 0, 0, 0, false, false, false);
      info.mFlags = 2;  // last-in wins over output ports
      database.mCategories.emplace(category, info);
    }
    return database;
  }();
  static ox::RoutingManager* const sManager = [] {
    const auto make = [] {
      return new ox::RoutingManager(sDatabase, oxtest::MakeIdleRoutingHandlerDispatcher(), nullptr, nullptr,
                                    ox::SingletonFactory_Kelvane::GetRoutingNeighbourQueries());
    };
    if (ox::PortManager::FindInstance() != nullptr) return make();
    const std::unique_ptr<corvail::Host> host = corvail::Host::Create();
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::RoutingManager* const manager = make();
    ox::SingletonFactory_Kelvane::DestroySingletons();
    return manager;
  }();
  return *sManager;
}

// A host serializer of its own: each token it is handed is claimed from the settings manager
// (the singleton, or the one given) and run at once or kept until Take.
class TestSerializer {
 public:
  // Runs commands as they come, or keeps them until Take.
  bool mRunAtOnce = true;

  explicit TestSerializer(ox::SystemSettingsManager_Kelvane* inManager = nullptr)
      : mManager(inManager), mHandle(CorvailSerializerCreate(&Receive, this)) {}
  TestSerializer(const TestSerializer&) = delete;
  TestSerializer& operator=(const TestSerializer&) = delete;

  // A command dispatched after a test's serializer is gone must not reach it.
  ~TestSerializer() {
    if (mInstalled) {
      if (ox::SystemSettingsManager_Kelvane* const manager = Manager()) manager->SetSerializationContext(nullptr, 0);
    }
    CorvailSerializerDispose(mHandle);
  }

  uint64_t GetHandle() const { return mHandle; }
  // The tokens received so far.
  int ReceivedCount() const { return mReceivedCount.load(); }

  static void Receive(uint64_t inToken, void* inRefCon) {
    auto* const self = static_cast<TestSerializer*>(inRefCon);
    ++self->mReceivedCount;
    ox::SystemSettingsManager_Kelvane* const manager = self->Manager();
    std::unique_ptr<ox::SystemSettingsCommand> command =
        manager != nullptr ? manager->ClaimSubmittedCommand(inToken) : nullptr;
    if (command == nullptr) return;
    if (self->mRunAtOnce) {
      command->Execute();
      return;
    }
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mReceived.push_back(std::move(command));
  }

  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> Take() {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::move(mReceived);
  }

  // Makes this serializer the settings manager's, with the test routing manager.
  void Install() {
    ox::SystemSettingsManager_Kelvane* const manager =
        mManager != nullptr ? mManager : &ox::SystemSettingsManager_Kelvane::GetInstance();
    manager->SetSerializationContext(&TestRoutingManager(), mHandle);
    mInstalled = true;
  }

 private:
  ox::SystemSettingsManager_Kelvane* Manager() const {
    return mManager != nullptr ? mManager : ox::SystemSettingsManager_Kelvane::FindInstance();
  }

  ox::SystemSettingsManager_Kelvane* const mManager;
  const uint64_t mHandle;
  std::atomic<int> mReceivedCount{0};
  std::mutex mMutex;
  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> mReceived;
  bool mInstalled = false;
};

}  // namespace oxtest
