// The device-info listener: clients register for kinds of device notifications (IO start and
// stop, channel configuration, network clock devices, ports, route changes) and are called with
// each. The registrations belong to the serial queue "DeviceInfo Listener Queue" (no lock);
// AddListener and RemoveListener run on it synchronously, so call them from any non-IO thread
// other than that queue.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dispatch/Queue.h"
#include "routing/RoutingTypes.h"

namespace ox {

class SingletonFactory_Kelvane;

class DeviceInfoListener {
 public:
  enum NotificationType : uint32_t {
    kIOWillStart = 0,
    kIODidStart = 1,
    kIOWillStop = 2,
    kIODidStop = 3,
    kChannelConfigurationChanged = 4,
    kPirvaneDeviceCreated = 5,
    kPortsConnected = 6,
    kRouteDidChange = 7,
  };

  using Callback = void (*)(const DeviceIdentity& inDevice, const void* inPayload, uint32_t inNotificationType,
                            void* inClientData);

  struct Registration {
    std::set<uint32_t> mDeviceTypes;        // empty: every device
    std::set<uint32_t> mNotificationTypes;  // the kinds this client wants
    Callback mCallback = nullptr;
    void* mClientData = nullptr;

    bool operator==(const Registration& inOther) const;
  };

  DeviceInfoListener();
  // Frees every registration without telling the clients.
  virtual ~DeviceInfoListener();
  DeviceInfoListener(const DeviceInfoListener&) = delete;
  DeviceInfoListener& operator=(const DeviceInfoListener&) = delete;

  // Throws std::logic_error "sDeviceInfoListener is NULL!" (logged first) when missing.
  static DeviceInfoListener& GetInstance();

  // An equal registration already present is refused with a log.
  void AddListener(const Registration& inRegistration);
  // An unknown registration is logged.
  void RemoveListener(const Registration& inRegistration);
  // Calls, on the queue and in registration order, every client that wants the kind (and the
  // device type). Returns at once.
  void Notify(const DeviceIdentity& inDevice, uint32_t inNotificationType, std::string inPayload = {});
  // Posts an event with values (port types): a registration with device types gets it only when
  // they share one, and sees the shared ones as the payload (a std::set<uint32_t>). Returns at once.
  void NotifyListeners(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues, uint32_t inType,
                       uint32_t inDeviceID);

  size_t CountListeners();

  static const char* NotificationTypeToString(uint32_t inNotificationType);

 private:
  friend class SingletonFactory_Kelvane;
  static DeviceInfoListener* sDeviceInfoListener;  // written by the factory only

  std::vector<Registration> mRegistrations;  // queue only
  dispatch::QueueRef mQueue;
};

}  // namespace ox
