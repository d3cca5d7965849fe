// One Object standing for one or more member controls: descriptive queries must agree across the
// members, reads come from the first, writes and listener registrations go to every member.
// Threads: whoever calls its owner (host request threads under the virtual device's state mutex,
// routing code under the routing mutex). No lock: the member list never changes after
// construction. Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hal/Object.h"

namespace ox {

class MuteControl;
class VolumeControl;

class ControlSet : public Object {
 public:
  // An empty reference or an empty sequence makes a set of one new NullControl.
  explicit ControlSet(std::shared_ptr<Object> inControl);
  explicit ControlSet(const std::vector<std::shared_ptr<Object>>& inControls);
  // The routing handlers' forms: the controls in order, or one new NullControl for none.
  explicit ControlSet(const std::vector<std::shared_ptr<VolumeControl>>& inControls);
  explicit ControlSet(const std::vector<std::shared_ptr<MuteControl>>& inControls);
  ~ControlSet() override;

  // HasProperty, IsPropertySettable and GetPropertyDataSize throw std::runtime_error when a member
  // answers differently from the first.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // 'vcen': the first member that reads non-zero (a failed read counts as 1); else the first member.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // Every member in order; a member's exception ends the loop and passes on.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  // Every member; a failure unregisters the members registered before it, last first.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  // Every member even after a failure; true only when all succeeded.
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // std::logic_error "Invariant failure." for an empty member list.
  void CheckInvariant() const;
  const std::vector<std::shared_ptr<Object>>& GetMembers() const { return mMembers; }

 private:
  void RequireProperty(const CorvailPropertyAddress& inAddress) const;

  std::vector<std::shared_ptr<Object>> mMembers;
};

}  // namespace ox
