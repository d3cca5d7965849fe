#include "services/SystemSettingsManager_Kelvane.h"

#include <stdexcept>
#include <utility>

#include "utilities/StandardUtilities.h"

namespace ox {

SystemSettingsManager_Kelvane* SystemSettingsManager_Kelvane::sSystemSettingsManager = nullptr;

SystemSettingsManager_Kelvane::SystemSettingsManager_Kelvane()
    : mMutex("SystemSettingsManager_Kelvane mutex"), mHighQualityPCMPreference(0) {}

SystemSettingsManager_Kelvane::~SystemSettingsManager_Kelvane() = default;

SystemSettingsManager_Kelvane& SystemSettingsManager_Kelvane::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sSystemSettingsManager, std::logic_error,
                   "sSystemSettingsManager is NULL!");
  return *sSystemSettingsManager;
}

void SystemSettingsManager_Kelvane::SerializeCommand(std::unique_ptr<SystemSettingsCommand> inCommand) {
  if (inCommand == nullptr) return;
  SerializationListenerProc proc = nullptr;
  void* context = nullptr;
  {
    VLMutex::Locker locker(mMutex);
    if (mHoldingCommands) {
      mHeldCommands.push_back(std::move(inCommand));
      return;
    }
    proc = mSerializationProc;
    context = mSerializationContext;
  }
  if (proc == nullptr) {
    OX_LOG(kLogLevel_Error, kLogArea_Serialization,
           "Cannot find valid serialization listener - abandoning command");
    return;  // the command is deleted here
  }
  proc(context, inCommand.release());
}

bool SystemSettingsManager_Kelvane::HasSerializationListener() const {
  VLMutex::Locker locker(mMutex);
  return mSerializationProc != nullptr;
}

void SystemSettingsManager_Kelvane::SetSerializationListener(SerializationListenerProc inProc, void* inContext) {
  std::vector<std::unique_ptr<SystemSettingsCommand>> held;
  {
    VLMutex::Locker locker(mMutex);
    mSerializationProc = inProc;
    mSerializationContext = inProc != nullptr ? inContext : nullptr;
    if (inProc == nullptr || !mHoldingCommands) return;
    mHoldingCommands = false;
    held.swap(mHeldCommands);
  }
  for (std::unique_ptr<SystemSettingsCommand>& command : held) inProc(inContext, command.release());
}

uint32_t SystemSettingsManager_Kelvane::GetMultiChannelPreference() const {
  VLMutex::Locker locker(mMutex);
  return mMultiChannelPreference;
}

uint32_t SystemSettingsManager_Kelvane::GetHighQualityPCMPreference() const {
  VLMutex::Locker locker(mMutex);
  return mHighQualityPCMPreference;
}

uint32_t SystemSettingsManager_Kelvane::GetExternalPowerState() const {
  VLMutex::Locker locker(mMutex);
  return mExternalPowerState;
}

void SystemSettingsManager_Kelvane::SetListener(Listener& ioListener, ListenerProc inProc, void* inClientData) {
  VLMutex::Locker locker(mMutex);
  ioListener.mProc = inProc;
  ioListener.mClientData = inProc != nullptr ? inClientData : nullptr;
}

void SystemSettingsManager_Kelvane::SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_SystemSettingsManager,
         "+ SystemSettingsManager_Kelvane[%p]::SetMultiChannelPreferenceUpdateListener(inProc %p, inClientData %p)",
         static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
  SetListener(mMultiChannelListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc,
                                                                              void* inClientData) {
  SetListener(mHighQualityPCMListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData) {
  SetListener(mExternalPowerListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetVibrationUpdateListener(ListenerProc inProc, void* inClientData) {
  SetListener(mVibrationListener, inProc, inClientData);
}

}  // namespace ox
