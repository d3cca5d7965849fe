// The DSP graph a device runs inside the host on behalf of a client: the description the client
// loads ('hdsp', one framework dictionary reference), the graph's properties ('dgpr') and its
// parameters ('dgpm'), each addressed by a 4-byte graph code in the qualifier. The device keeps
// what it is given; it does not run the graph on its audio.
// Threads: any client thread, and the host's driver thread, which applies loads. The graph's
// own mutex guards its state and is never held while anything is called out.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace corvail {

class HostGraph {
 public:
  // How the device answers a load: it stores the description; accepts it and keeps the old one;
  // stores a description whose "dsp graph" text differs; or stores such a one first and the
  // given one after it (each change announced).
  enum class LoadAnswer { kStore, kIgnore, kAlter, kAlterFirst };
  struct Settings {
    LoadAnswer answer = LoadAnswer::kStore;
    // How long the driver takes before it applies a load.
    uint32_t delayMilliseconds = 0;
    std::map<uint32_t, float> parameters;
    std::map<uint32_t, std::vector<uint8_t>> properties;
  };

  explicit HostGraph(Settings settings);
  ~HostGraph();
  HostGraph(const HostGraph&) = delete;
  HostGraph& operator=(const HostGraph&) = delete;

  static bool IsGraphSelector(CorvailPropertySelector selector);
  // 'hdsp' lives in the output scope; the graph's codes in both directions.
  static bool IsGraphAddress(const CorvailPropertyAddress& address);

  LoadAnswer Answer() const { return settings_.answer; }
  uint32_t DelayMilliseconds() const { return settings_.delayMilliseconds; }

  // The description held (+1): an empty dictionary before the first load.
  QBTypeRef CopyDescription() const;
  // Retains the new description and releases the old one.
  void StoreDescription(QBTypeRef description);
  // +1: a copy of the description with its "dsp graph" text replaced.
  static QBTypeRef MakeAltered(QBTypeRef description);
  // How many loads the device applied.
  uint32_t LoadCount() const;

  // 'dgpr' and 'dgpm': 'who?' for a code the graph lacks, '!siz' for a qualifier that is not
  // one code or a parameter that is not one float.
  CorvailStatus GetDataSize(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier,
                            uint32_t* outSize) const;
  CorvailStatus GetData(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier,
                        uint32_t* ioSize, void* outData) const;
  CorvailStatus SetData(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier, uint32_t size,
                        const void* data);

 private:
  mutable std::mutex mutex_;
  Settings settings_;
  QBTypeRef description_ = nullptr;
  uint32_t loads_ = 0;
};

}  // namespace corvail
