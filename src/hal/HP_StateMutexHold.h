// The state mutex registered under an object ID, held for a scope: taken unless the calling
// thread holds it already, and let go only when this hold took it.
#pragma once

#include "hal/HP_Object.h"
#include "utilities/VLMutex.h"

namespace ox {

class HP_StateMutexHold {
 public:
  HP_StateMutexHold() = default;
  ~HP_StateMutexHold() {
    if (mTook) mMutex->Unlock();
  }
  HP_StateMutexHold(const HP_StateMutexHold&) = delete;
  HP_StateMutexHold& operator=(const HP_StateMutexHold&) = delete;

  void Take(CorvailObjectID inObjectID) {
    mMutex = HP_Object::GetObjectStateMutexForID(inObjectID);
    if (mMutex != nullptr) mTook = mMutex->Lock();
  }

 private:
  VLMutex* mMutex = nullptr;
  bool mTook = false;
};

}  // namespace ox
