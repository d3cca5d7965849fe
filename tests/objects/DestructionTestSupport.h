// The inner object of the destruction tests. Deleted on whatever thread a test's deletion runs;
// the death list it appends to belongs to that test, which reads it once the deletions are over.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hal/Object.h"
#include "objects/ObjectDestructionManager.h"

namespace destructiontest {

// Records, when it dies, its name and which kinds of destruction were executing on its thread;
// an optional hook runs first inside its destructor.
class Probe : public ox::Object {
 public:
  Probe(std::string name, std::vector<std::string>* deaths) : mName(std::move(name)), mDeaths(deaths) {}
  ~Probe() override {
    if (mOnDestroy) mOnDestroy();
    std::string entry = mName;
    try {
      const ox::ObjectDestructionManager& manager = ox::ObjectDestructionManager::GetInstance();
      if (manager.IsExecutingOnCurrentThread(ox::ObjectDestructionKind::kObject)) entry += "+ptr";
      if (manager.IsExecutingOnCurrentThread(ox::ObjectDestructionKind::kObjectPtr)) entry += "+shared";
    } catch (const std::logic_error&) {
      entry += "+nomanager";
    }
    mDeaths->push_back(entry);
  }

  std::function<void()> mOnDestroy;

  bool HasProperty(const CorvailPropertyAddress&) const override { return false; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 0; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {}
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  std::string GetDescription() const override { return mName; }

 private:
  std::string mName;
  std::vector<std::string>* mDeaths;
};

}  // namespace destructiontest
