// The device information broker: clients register records naming the event types and the values
// (port types) they want; notifiers post IO, channel-configuration, clock-device, port and route
// events from any thread, IO threads included (a fixed-size pooled message, no lock, no wait).
// Records are read and changed only on the serial queue "DeviceInfo Listener Queue", where the
// procedures run one event at a time; AddListener and RemoveListener wait for that queue, so
// never call them from a procedure.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "routing/base/DeviceIdentity.h"

namespace ox {

class SingletonFactory_Kelvane;

enum class DeviceInfoNotificationType : int32_t {
  IOWillStart = 0,
  IODidStart = 1,
  IOWillStop = 2,
  IODidStop = 3,
  ChannelConfigurationChanged = 4,
  PirvaneDeviceCreated = 5,
  PortsConnected = 6,
  RouteDidChange = 7,
};

using DeviceInfoListenerProc = void (*)(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                                        DeviceInfoNotificationType inType, void* inClientData);

// One registration: empty values mean every value.
struct DeviceInfoListenerRecord {
  std::set<uint32_t> mValues;
  std::set<DeviceInfoNotificationType> mTypes;
  DeviceInfoListenerProc mProc = nullptr;
  void* mClientData = nullptr;

  // By client data, procedure, values, then types.
  bool operator<(const DeviceInfoListenerRecord& inOther) const;
  bool operator==(const DeviceInfoListenerRecord& inOther) const;
};

class DeviceInfoListener {
 public:
  // Events carrying more values than this are dropped (and logged): the message has a fixed size.
  static constexpr size_t kMaxEventValues = 48;

  DeviceInfoListener();
  // Events already queued are delivered first; none after.
  virtual ~DeviceInfoListener();
  DeviceInfoListener(const DeviceInfoListener&) = delete;
  DeviceInfoListener& operator=(const DeviceInfoListener&) = delete;

  // Throws std::logic_error "sDeviceInfoListener is NULL!" (logged first) when missing.
  static DeviceInfoListener& GetInstance();
  // The instance, or null outside its lifetime.
  static DeviceInfoListener* FindInstance() noexcept { return sDeviceInfoListener; }

  void AddListener(const DeviceInfoListenerRecord& inRecord);
  void RemoveListener(const DeviceInfoListenerRecord& inRecord);
  // Returns at once. An IODidStop naming a host device reaches the listeners once the device's
  // 'goin' reads 0, or after 2000 ms.
  void NotifyListeners(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                       const DeviceInfoNotificationType& inType, const CorvailObjectID& inDeviceID) noexcept;

  size_t CountListeners();
  // Returns once every event posted before the call has been delivered. Not from the queue.
  void WaitForDelivery();

  static const char* NotificationTypeToString(DeviceInfoNotificationType inType);

  struct State;

 private:
  friend class SingletonFactory_Kelvane;
  static DeviceInfoListener* sDeviceInfoListener;  // written by the factory only

  std::shared_ptr<State> mState;  // shared with the events in flight
};

}  // namespace ox
