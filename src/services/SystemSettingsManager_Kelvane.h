// The process-wide system settings manager: the settings state the plug-in follows, the listeners
// told about its changes, and the serializer that runs commands in order.
// Any non-IO thread; mMutex guards the listeners, the held commands and the serialization
// listener. Listeners and commands are called with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Orvex_PlugIn.h"
#include "utilities/VLMutex.h"

namespace ox {

class SingletonFactory_Kelvane;

// A command the serializer runs in order. Destruction commands and the destroyed-object tracker
// are of this form.
class SystemSettingsCommand {
 public:
  explicit SystemSettingsCommand(uint32_t inValue = 0) : mValue(inValue) {}
  virtual ~SystemSettingsCommand() = default;
  SystemSettingsCommand(const SystemSettingsCommand&) = delete;
  SystemSettingsCommand& operator=(const SystemSettingsCommand&) = delete;

  // A command that changes no route answers the route change reason 'rred'.
  virtual Orvex_PlugIn::PluginRouteUpdateResult Execute() = 0;
  virtual std::string Description() const = 0;

  uint32_t GetValue() const { return mValue; }

 private:
  uint32_t mValue;  // 0 for the settings manager's own commands
};

class SystemSettingsManager_Kelvane {
 public:
  using ListenerProc = void (*)(void* inClientData);
  // Receives each command and owns it from then on.
  using SerializationListenerProc = void (*)(void* inContext, SystemSettingsCommand* inCommand);

  SystemSettingsManager_Kelvane();
  virtual ~SystemSettingsManager_Kelvane();
  SystemSettingsManager_Kelvane(const SystemSettingsManager_Kelvane&) = delete;
  SystemSettingsManager_Kelvane& operator=(const SystemSettingsManager_Kelvane&) = delete;

  // Throws std::logic_error "sSystemSettingsManager is NULL!" (logged first) when missing.
  static SystemSettingsManager_Kelvane& GetInstance();

  // Held until the first listener is installed, then handed over in order; with no listener
  // after that the command is logged and deleted. A null command is ignored.
  void SerializeCommand(std::unique_ptr<SystemSettingsCommand> inCommand);
  bool HasSerializationListener() const;
  // The first listener also receives the held commands, in order. A null procedure removes it.
  void SetSerializationListener(SerializationListenerProc inProc, void* inContext);

  // State answers.
  uint32_t GetRingerSwitchState() const { return mRingerSwitchState.load(std::memory_order_acquire); }
  uint32_t GetMultiChannelPreference() const;
  uint32_t GetHighQualityPCMPreference() const;
  // 0 while the external adapter counts as active, 1 otherwise.
  uint32_t GetExternalPowerState() const;

  // One callback per kind; a later call replaces it, a null procedure clears it.
  void SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetVibrationUpdateListener(ListenerProc inProc, void* inClientData);

 private:
  friend class SingletonFactory_Kelvane;
  static SystemSettingsManager_Kelvane* sSystemSettingsManager;  // written by the factory only

  struct Listener {
    ListenerProc mProc = nullptr;
    void* mClientData = nullptr;
  };
  void SetListener(Listener& ioListener, ListenerProc inProc, void* inClientData);

  mutable VLMutex mMutex;
  bool mHoldingCommands = true;
  std::vector<std::unique_ptr<SystemSettingsCommand>> mHeldCommands;
  SerializationListenerProc mSerializationProc = nullptr;
  void* mSerializationContext = nullptr;

  std::atomic<uint32_t> mRingerSwitchState{0};
  uint32_t mMultiChannelPreference = 0;
  uint32_t mHighQualityPCMPreference;
  uint32_t mExternalPowerState = 1;

  Listener mMultiChannelListener;
  Listener mHighQualityPCMListener;
  Listener mExternalPowerListener;
  Listener mVibrationListener;
};

}  // namespace ox
