// The plug-in's one connection to the telephony server: the vocoder and the baseband rates of a
// call, sample-rate switch confirmations, the TTY mode, and the audio inputs and outputs in use,
// which routes report through their IO delegates. Every field but the connection lives on the
// interface's main queue; the synchronous members may be called from any thread except that
// queue (and never an IO thread). The process-wide instance is made once and never goes away.
#pragma once

#include <boost/optional.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "dsp/AggregateDevice_IODelegate.h"
#include "dispatch/Queue.h"
#include "fennick/QBBase.h"
#include "physical/DeviceInfoListener.h"
#include "services/Wendrix.h"

namespace ox {

class SystemSettingsCommand;

enum class TelephonyValueChangeType : uint32_t {
  kVocoderTypeChange = 0,
  kVocoderSampleRateChange = 1,
  kHardwareSampleRateChange = 2,
};
using TelephonyValueChangeSet = std::set<TelephonyValueChangeType>;

// An unknown value logs an assertion line and answers "Invalid TelephonyValueChangeType".
std::string TelephonyValueChangeTypeToString(TelephonyValueChangeType inType);

// What one route adds while its IO runs, and the shape of the interface's totals.
struct TelephonyRouteInfo {
  std::map<uint32_t, uint64_t> mInputCounts;   // built-in microphone data sources
  std::map<uint32_t, uint64_t> mOutputCounts;  // output port types
  uint64_t mVoiceProcessingUseCount = 0;
};
std::string TelephonyRouteInfoToString(const TelephonyRouteInfo& inInfo);

class WendrixInterface {
 public:
  using TelephonyCallback = std::function<void(TelephonyValueChangeType)>;
  // Where vocoder update commands go: the settings manager's serializer in the plug-in.
  using CommandSubmitter = std::function<void(std::unique_ptr<SystemSettingsCommand>)>;

  // Made and connected on the first call from any thread.
  static std::shared_ptr<WendrixInterface> GetInstance();
  // A separate interface with its own connection (tests); the last owner's release queues its
  // destruction on its main queue.
  static std::shared_ptr<WendrixInterface> Create(CommandSubmitter inSubmitter);
  static bool HasBaseband();

  ~WendrixInterface();
  WendrixInterface(const WendrixInterface&) = delete;
  WendrixInterface& operator=(const WendrixInterface&) = delete;

  void SetTTYEnabled(bool inEnabled);
  bool GetTTYEnabled();

  boost::optional<uint32_t> GetVocoderType();
  double GetVocoderSampleRate();
  double GetVocoderHardwareRate();
  void RegisterTelephonyCallback(TelephonyCallback inCallback);
  void UnregisterTelephonyCallback();
  // Blocks for at most about 2 s until the server reports the switch done. Throws
  // std::logic_error while no vocoder is known; a confirmation already waiting is waited out.
  void confirmVocoderSampleRate(double inSampleRate);

  // Queued by the IO delegates; on the main queue.
  void ActivateRoute(const TelephonyRouteInfo& inRoute);
  void DeactivateRoute(const TelephonyRouteInfo& inRoute);
  static void PortsConnectedListener(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inPortTypes,
                                     DeviceInfoNotificationType inType, void* inContext);

  const dispatch::QueueRef& GetMainQueue() const { return mMainQueue; }

 private:
  class VocoderUpdateCommand;
  struct Confirmation;

  explicit WendrixInterface(CommandSubmitter inSubmitter);
  static std::shared_ptr<WendrixInterface> Make(CommandSubmitter inSubmitter, bool inListenForPorts);

  void Initialize();
  void RegisterForNotifications();
  void CopyVocoderInfo();
  // Main queue from here on.
  void HandleNotification(QBStringRef inName, QBDictionaryRef inInfo);
  void HandleVocoderInfoNotification(QBDictionaryRef inInfo);
  void HandleSampleRateSwitchComplete(QBDictionaryRef inInfo);
  void handleRestartNotification();
  TelephonyValueChangeSet UpdateVocoderInfo(QBDictionaryRef inInfo);
  void UpdateTTYMode(bool inForce);
  void UpdateConnectedPorts(const std::set<uint32_t>& inPortTypes);
  void SendActiveAudioSystemConfiguration();
  TelephonyRouteInfo Totals() const;
  // A copy taken on the main queue; the command runs on the serializer's thread.
  TelephonyCallback CopyTelephonyCallback();

  std::weak_ptr<WendrixInterface> mWeakSelf;
  WXServerConnectionRef mConnection = nullptr;
  bool mTTYEnabled = false;
  boost::optional<uint32_t> mVocoderType;
  double mVocoderSampleRate = 8000.0;
  double mHardwareSampleRate = 8000.0;
  TelephonyCallback mTelephonyCallback;
  std::shared_ptr<Confirmation> mConfirmation;
  dispatch::QueueRef mMainQueue;
  dispatch::QueueRef mVocoderInfoQueue;
  std::map<uint32_t, uint64_t> mInputCounts;
  std::map<uint32_t, uint64_t> mOutputCounts;
  uint64_t mVoiceProcessingUseCount = 0;
  std::set<uint32_t> mConnectedPortTypes;
  DeviceInfoListenerRecord mPortsConnectedRecord;
  bool mListening = false;
  CommandSubmitter mSubmitter;
};

// Adds its route to the telephony picture from just before the aggregate's IO starts until after
// it stopped. The hooks only copy the route and queue work; they never keep the interface alive.
class WendrixIODelegate : public AggregateDevice_IODelegate {
 public:
  WendrixIODelegate(TelephonyRouteInfo inRoute, const std::shared_ptr<WendrixInterface>& inInterface);

  void HandleIOWillStart() override;
  void HandleIOStart() override {}
  void HandleIOWillStop() override {}
  void HandleIOStop() override;

  const TelephonyRouteInfo& GetRouteInfo() const { return mRoute; }

 private:
  void Queue(void (WendrixInterface::*inOperation)(const TelephonyRouteInfo&));

  const TelephonyRouteInfo mRoute;
  std::weak_ptr<WendrixInterface> mInterface;
};

}  // namespace ox
