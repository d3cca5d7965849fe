// Holds one platform dispatch object (queue, source, semaphore) and lets go of it on
// destruction. Used by one thread at a time (or inside a block on its owner's own serial
// queue); no lock of its own.
#pragma once

#include <memory>
#include <utility>

namespace ox {

template <class Object>
class DispatchObjectHolder {
 public:
  DispatchObjectHolder() = default;
  explicit DispatchObjectHolder(std::shared_ptr<Object> object) noexcept : mObject(std::move(object)) {}
  ~DispatchObjectHolder() { Release(); }
  DispatchObjectHolder(const DispatchObjectHolder&) = delete;
  DispatchObjectHolder& operator=(const DispatchObjectHolder&) = delete;

  const std::shared_ptr<Object>& Get() const noexcept { return mObject; }
  Object* operator->() const noexcept { return mObject.get(); }
  explicit operator bool() const noexcept { return mObject != nullptr; }

  void Reset(std::shared_ptr<Object> object) noexcept {
    Release();
    mObject = std::move(object);
  }

  // The field is cleared before the object is released, so it never names a released object.
  void Release() noexcept {
    if (mObject == nullptr) return;
    std::shared_ptr<Object> held;
    held.swap(mObject);
    held.reset();
  }

 private:
  std::shared_ptr<Object> mObject;
};

}  // namespace ox
