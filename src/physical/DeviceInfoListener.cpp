#include "physical/DeviceInfoListener.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "utilities/StandardUtilities.h"

namespace ox {

DeviceInfoListener* DeviceInfoListener::sDeviceInfoListener = nullptr;

bool DeviceInfoListener::Registration::operator==(const Registration& inOther) const {
  return mDeviceTypes == inOther.mDeviceTypes && mNotificationTypes == inOther.mNotificationTypes &&
         mCallback == inOther.mCallback && mClientData == inOther.mClientData;
}

DeviceInfoListener::DeviceInfoListener() : mQueue(dispatch::queue_create("DeviceInfo Listener Queue")) {}

DeviceInfoListener::~DeviceInfoListener() {
  // Notifications already queued run before the registrations go; none can follow.
  dispatch::sync(mQueue, [this] { mRegistrations.clear(); });
}

DeviceInfoListener& DeviceInfoListener::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sDeviceInfoListener, std::logic_error, "sDeviceInfoListener is NULL!");
  return *sDeviceInfoListener;
}

void DeviceInfoListener::AddListener(const Registration& inRegistration) {
  dispatch::sync(mQueue, [this, &inRegistration] {
    if (std::find(mRegistrations.begin(), mRegistrations.end(), inRegistration) != mRegistrations.end()) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Specified listener already exists!");
      return;
    }
    mRegistrations.push_back(inRegistration);
  });
}

void DeviceInfoListener::RemoveListener(const Registration& inRegistration) {
  dispatch::sync(mQueue, [this, &inRegistration] {
    const auto found = std::find(mRegistrations.begin(), mRegistrations.end(), inRegistration);
    if (found == mRegistrations.end()) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Specified listener does not exist");
      return;
    }
    mRegistrations.erase(found);
  });
}

void DeviceInfoListener::Notify(const DeviceIdentity& inDevice, uint32_t inNotificationType, std::string inPayload) {
  dispatch::async(mQueue, [this, inDevice, inNotificationType, payload = std::move(inPayload)] {
    // A client may remove itself while it is called: walk a copy.
    const std::vector<Registration> registrations = mRegistrations;
    for (const Registration& registration : registrations) {
      if (registration.mNotificationTypes.count(inNotificationType) == 0) continue;
      if (!registration.mDeviceTypes.empty() && registration.mDeviceTypes.count(inDevice.mDeviceType) == 0) continue;
      ExceptionBarrier(
          [&] { registration.mCallback(inDevice, &payload, inNotificationType, registration.mClientData); },
          "", __LINE__);
    }
  });
}

void DeviceInfoListener::NotifyListeners(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                                         uint32_t inType, uint32_t) {
  dispatch::async(mQueue, [this, inIdentity, inValues, inType] {
    const std::vector<Registration> registrations = mRegistrations;
    for (const Registration& registration : registrations) {
      if (registration.mNotificationTypes.count(inType) == 0) continue;
      const std::set<uint32_t>& wanted = registration.mDeviceTypes.empty() ? inValues : registration.mDeviceTypes;
      std::set<uint32_t> shared;
      std::set_intersection(inValues.begin(), inValues.end(), wanted.begin(), wanted.end(),
                            std::inserter(shared, shared.end()));
      if (shared.empty() && !wanted.empty()) continue;
      ExceptionBarrier([&] { registration.mCallback(inIdentity, &shared, inType, registration.mClientData); },
                       "", __LINE__);
    }
  });
}

size_t DeviceInfoListener::CountListeners() {
  size_t count = 0;
  dispatch::sync(mQueue, [this, &count] { count = mRegistrations.size(); });
  return count;
}

const char* DeviceInfoListener::NotificationTypeToString(uint32_t inNotificationType) {
  switch (inNotificationType) {
    case kIOWillStart: return "IOWillStart";
    case kIODidStart: return "IODidStart";
    case kIOWillStop: return "IOWillStop";
    case kIODidStop: return "IODidStop";
    case kChannelConfigurationChanged: return "ChannelConfigurationChanged";
    case kPirvaneDeviceCreated: return "PirvaneDeviceCreated";
    case kPortsConnected: return "PortsConnected";
    case kRouteDidChange: return "RouteDidChange";
    default: return "Unknown";
  }
}

}  // namespace ox
