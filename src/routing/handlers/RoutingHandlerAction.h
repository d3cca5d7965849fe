// A change a routing handler makes outside its own objects, with its undo, the list of them kept
// per virtual device, and the general-purpose actions: active ports, u32 writes and typed
// writes, optionally waiting for the device to confirm. Built, done and undone under the Global
// Routing Mutex; never on an IO thread. The objects an action names are not owned and outlive it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "ports/Port.h"
#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class HALPropertySynchronizer;
class Object;

// How long a synchronous device write waits for the device's confirmation.
constexpr uint32_t kSynchronousPropertyWriteTimeLimitMilliseconds = 2000;

// The object and address an action writes.
struct RoutingPropertyWrite {
  const Object* mObject;
  CorvailPropertyAddress mAddress;
};

class RoutingHandlerAction {
 public:
  // Never undoes the change.
  virtual ~RoutingHandlerAction() = default;
  virtual void Do() = 0;
  virtual void Undo() = 0;
  virtual Option<std::string> GetDescription() const { return {}; }
  // The property the action writes, for actions that write one.
  virtual Option<RoutingPropertyWrite> GetPropertyWrite() const { return {}; }
};

// Newest action first; owns its actions.
class RoutingHandlerActionList {
 public:
  bool IsEmpty() const { return mActions.empty(); }
  size_t Size() const { return mActions.size(); }

  // Records the action first, so that a Do that throws is still undone with the others.
  void AddAndDo(std::unique_ptr<RoutingHandlerAction> inAction);
  // Newest first, each undo behind an exception barrier; then the list is empty. An action whose
  // write one of inListsInForce also holds is not undone: the other routing still needs it.
  void Undo(const std::vector<const RoutingHandlerActionList*>& inListsInForce = {});
  // Deletes the actions without undoing them.
  void Clear() { mActions.clear(); }
  // Newest first, the actions that describe themselves.
  std::vector<std::string> CopyDescriptions() const;

  bool HoldsWrite(const RoutingPropertyWrite& inWrite) const;

 private:
  std::list<std::unique_ptr<RoutingHandlerAction>> mActions;
};

// Tells a device which of its ports a route uses for one usage; the undo tells it none.
class RoutingHandlerAction_SetActivePorts : public RoutingHandlerAction {
 public:
  // The caller's port list is moved into the action.
  RoutingHandlerAction_SetActivePorts(const VLQBString& inDeviceUID, PortList& ioPorts, uint32_t inUsage,
                                      uint32_t inFlag);
  void Do() override;
  void Undo() override;

 private:
  void Apply(const PortList& inPorts) const;

  VLQBString mDeviceUID;
  PortList mPorts;
  uint32_t mUsage;  // 'raud', 'rcal', ...
  uint32_t mFlag;
};

// Writes a u32; the undo writes the old value the caller chose. Write statuses are not acted on.
class RoutingHandlerAction_SetPropertyUInt32 : public RoutingHandlerAction {
 public:
  RoutingHandlerAction_SetPropertyUInt32(Object& inTarget, const CorvailPropertyAddress& inAddress, uint32_t inNewValue,
                                         uint32_t inOldValue)
      : mTarget(inTarget), mAddress(inAddress), mNewValue(inNewValue), mOldValue(inOldValue) {}
  void Do() override { Write(mNewValue); }
  void Undo() override { Write(mOldValue); }
  Option<RoutingPropertyWrite> GetPropertyWrite() const override {
    return Option<RoutingPropertyWrite>(RoutingPropertyWrite{&mTarget, mAddress});
  }

 private:
  void Write(uint32_t inValue);

  Object& mTarget;
  CorvailPropertyAddress mAddress;
  uint32_t mNewValue;
  uint32_t mOldValue;
};

// Writes a UInt32, Float32 or Float64; with a synchronizer each write waits for the device to
// confirm it and an unconfirmed write throws its status.
template <class T>
class RoutingHandlerAction_SetObjectProperty : public RoutingHandlerAction {
 public:
  RoutingHandlerAction_SetObjectProperty(Object& inTarget, const CorvailPropertyAddress& inAddress, T inNewValue,
                                         T inOldValue, std::unique_ptr<HALPropertySynchronizer> inSynchronizer,
                                         uint32_t inTimeLimitMilliseconds = kSynchronousPropertyWriteTimeLimitMilliseconds);
  // Deleting the synchronizer unregisters its listener.
  ~RoutingHandlerAction_SetObjectProperty() override;
  void Do() override { Write(mNewValue); }
  void Undo() override { Write(mOldValue); }
  Option<RoutingPropertyWrite> GetPropertyWrite() const override {
    return Option<RoutingPropertyWrite>(RoutingPropertyWrite{&mTarget, mAddress});
  }

 private:
  void Write(const T& inValue);

  Object& mTarget;
  CorvailPropertyAddress mAddress;
  T mNewValue;
  T mOldValue;
  std::unique_ptr<HALPropertySynchronizer> mSynchronizer;
  uint32_t mTimeLimitMilliseconds;
};

// A synchronous write of T that waits at most inTimeLimitMilliseconds; throws its failure status.
template <class T>
void SetPropertySynchronously(HALPropertySynchronizer& inSynchronizer, const CorvailPropertyAddress& inAddress,
                              const T& inValue, uint32_t inTimeLimitMilliseconds);

extern template class RoutingHandlerAction_SetObjectProperty<uint32_t>;
extern template class RoutingHandlerAction_SetObjectProperty<float>;
extern template class RoutingHandlerAction_SetObjectProperty<double>;

}  // namespace ox
