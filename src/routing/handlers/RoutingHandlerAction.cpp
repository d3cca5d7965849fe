#include "routing/handlers/RoutingHandlerAction.h"

#include <algorithm>
#include <utility>

#include "hal/Object.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool SameWrite(const RoutingPropertyWrite& inA, const RoutingPropertyWrite& inB) {
  return inA.mObject == inB.mObject && inA.mAddress.mSelector == inB.mAddress.mSelector &&
         inA.mAddress.mScope == inB.mAddress.mScope && inA.mAddress.mElement == inB.mAddress.mElement;
}

}  // namespace

void RoutingHandlerActionList::AddAndDo(std::unique_ptr<RoutingHandlerAction> inAction) {
  OX_PRECONDITION(kLogArea_Utilities, inAction != nullptr);
  mActions.push_front(std::move(inAction));
  mActions.front()->Do();
}

void RoutingHandlerActionList::Undo(const std::vector<const RoutingHandlerActionList*>& inListsInForce) {
  for (const std::unique_ptr<RoutingHandlerAction>& action : mActions) {
    const Option<RoutingPropertyWrite> write = action->GetPropertyWrite();
    const bool stillHeld =
        write && std::any_of(inListsInForce.begin(), inListsInForce.end(), [this, &write](const RoutingHandlerActionList* list) {
          return list != this && list->HoldsWrite(write.Value());
        });
    if (stillHeld) {
      OX_LOG_NOTE(kLogArea_RoutingHandler, "Keeping the write of %s: another routing in force holds it",
                  PropertyAddressToString(write.Value().mAddress).c_str());
      continue;
    }
    ExceptionBarrier([&action] { action->Undo(); }, "RoutingHandlerAction.cpp", __LINE__);
  }
  mActions.clear();
}

std::vector<std::string> RoutingHandlerActionList::CopyDescriptions() const {
  std::vector<std::string> descriptions;
  for (const std::unique_ptr<RoutingHandlerAction>& action : mActions) {
    OX_PRECONDITION(kLogArea_Utilities, action != nullptr);
    const Option<std::string> description = action->GetDescription();
    if (description.HasValue()) descriptions.push_back(description.Value());
  }
  return descriptions;
}

bool RoutingHandlerActionList::HoldsWrite(const RoutingPropertyWrite& inWrite) const {
  return std::any_of(mActions.begin(), mActions.end(), [&inWrite](const std::unique_ptr<RoutingHandlerAction>& action) {
    const Option<RoutingPropertyWrite> write = action->GetPropertyWrite();
    return write && SameWrite(write.Value(), inWrite);
  });
}

RoutingHandlerAction_SetActivePorts::RoutingHandlerAction_SetActivePorts(const VLQBString& inDeviceUID, PortList& ioPorts,
                                                                         uint32_t inUsage, uint32_t inFlag)
    : mDeviceUID(inDeviceUID), mPorts(std::move(ioPorts)), mUsage(inUsage), mFlag(inFlag) {
  ioPorts.clear();
}

void RoutingHandlerAction_SetActivePorts::Do() { Apply(mPorts); }

void RoutingHandlerAction_SetActivePorts::Undo() { Apply({}); }

void RoutingHandlerAction_SetActivePorts::Apply(const PortList& inPorts) const {
  // A device that has gone is left alone, silently.
  DeviceManager::GetInstance().ExecuteWithDevice(mDeviceUID.Get(), [&](PhysicalDevice* device) {
    device->SetActivePorts(inPorts, mUsage, mFlag != 0);
    return true;
  });
}

void RoutingHandlerAction_SetPropertyUInt32::Write(uint32_t inValue) {
  mTarget.SetPropertyData(mAddress, 0, nullptr, sizeof(inValue), &inValue);
}

template <class T>
void SetPropertySynchronously(HALPropertySynchronizer& inSynchronizer, const CorvailPropertyAddress& inAddress,
                              const T& inValue, uint32_t inTimeLimitMilliseconds) {
  const CorvailStatus result = inSynchronizer.SetPropertyAndWait<T>(true, inAddress, 0, nullptr, inValue,
                                                                    inTimeLimitMilliseconds);
  OX_THROW_IF_ERROR(kLogArea_RoutingHandler, result, "Error setting device property synchronously");
}

template void SetPropertySynchronously<uint32_t>(HALPropertySynchronizer&, const CorvailPropertyAddress&,
                                                 const uint32_t&, uint32_t);
template void SetPropertySynchronously<float>(HALPropertySynchronizer&, const CorvailPropertyAddress&, const float&,
                                              uint32_t);
template void SetPropertySynchronously<double>(HALPropertySynchronizer&, const CorvailPropertyAddress&, const double&,
                                               uint32_t);

template <class T>
RoutingHandlerAction_SetObjectProperty<T>::RoutingHandlerAction_SetObjectProperty(
    Object& inTarget, const CorvailPropertyAddress& inAddress, T inNewValue, T inOldValue,
    std::unique_ptr<HALPropertySynchronizer> inSynchronizer, uint32_t inTimeLimitMilliseconds)
    : mTarget(inTarget),
      mAddress(inAddress),
      mNewValue(inNewValue),
      mOldValue(inOldValue),
      mSynchronizer(std::move(inSynchronizer)),
      mTimeLimitMilliseconds(inTimeLimitMilliseconds) {}

template <class T>
RoutingHandlerAction_SetObjectProperty<T>::~RoutingHandlerAction_SetObjectProperty() = default;

template <class T>
void RoutingHandlerAction_SetObjectProperty<T>::Write(const T& inValue) {
  if (mSynchronizer != nullptr) {
    SetPropertySynchronously(*mSynchronizer, mAddress, inValue, mTimeLimitMilliseconds);
    return;
  }
  mTarget.SetPropertyData(mAddress, 0, nullptr, sizeof(T), &inValue);
}

template class RoutingHandlerAction_SetObjectProperty<uint32_t>;
template class RoutingHandlerAction_SetObjectProperty<float>;
template class RoutingHandlerAction_SetObjectProperty<double>;

}  // namespace ox
