// The realtime messenger and the notification manager's service queue that runs its IO-thread
// commands, made once for a program of the virtual device's tests (both exist once per process).
#pragma once

#include <gtest/gtest.h>

#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"

namespace devicetest {

class MessengerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ox::NotificationManager::Create("OX");
    ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue);
  }
};

}  // namespace devicetest
