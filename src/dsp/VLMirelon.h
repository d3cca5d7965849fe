// The unit wrapper: a component record and a unit state shared by every copy of one wrapper.
// Configuration threads build and copy wrappers; copies may be released on any thread (the
// state's count is atomic). The wrapper itself has no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "fennick/QBBase.h"
#include "mirelon/Mirelon.h"

namespace ox {

class VLMirelonComponent {
 public:
  VLMirelonComponent() = default;
  explicit VLMirelonComponent(MirelonComponent component);
  VLMirelonComponent(const VLMirelonComponent& other);
  VLMirelonComponent& operator=(const VLMirelonComponent& other);
  ~VLMirelonComponent();

  MirelonComponent GetComponent() const { return mComponent; }
  const MirelonComponentDescription& GetDescription() const { return mDescription; }
  // Asks the registry for the name while none is stored; the three names are owned here.
  void FetchNames();
  QBStringRef GetManufacturerName() const { return mManufacturerName; }
  QBStringRef GetUnitName() const { return mUnitName; }
  QBStringRef GetFullName() const { return mFullName; }

 private:
  void ReleaseNames();

  MirelonComponent mComponent = nullptr;
  MirelonComponentDescription mDescription{};
  QBStringRef mManufacturerName = nullptr;
  QBStringRef mUnitName = nullptr;
  QBStringRef mFullName = nullptr;
};

class VLMirelon {
 public:
  // Reference-counted holder of one unit instance; disposes it when the count reaches 0.
  class UnitState {
   public:
    explicit UnitState(MirelonComponent component);  // VLException with the creation status
    virtual ~UnitState();
    static void releaseObject(UnitState* state) { delete state; }

    std::atomic<int32_t> mRefCount{1};
    MirelonUnit mUnit = nullptr;
    uint32_t mNodeNumber = 0;  // 0: the state owns the unit
    void* mReserved = nullptr;
  };

  VLMirelon() = default;
  // Opens a unit instance of the component; VLException (after its line on the default log)
  // when the registry cannot make one.
  explicit VLMirelon(MirelonComponent component);
  VLMirelon(const VLMirelon& other);
  VLMirelon& operator=(const VLMirelon& other);
  ~VLMirelon();

  MirelonUnit GetUnit() const { return mState != nullptr ? mState->mUnit : nullptr; }
  bool HasState() const { return mState != nullptr; }
  VLMirelonComponent& GetComponentRecord() { return mComponent; }
  const VLMirelonComponent& GetComponentRecord() const { return mComponent; }
  int32_t SetMaxFramesPerSlice(uint32_t frames);

 private:
  static void Retain(UnitState* state);
  static void Release(UnitState* state);

  VLMirelonComponent mComponent;
  UnitState* mState = nullptr;
};

}  // namespace ox
