// The host's serializer of one plug-in's internal route updates: a thread of its own that runs
// the tokens the plug-in submits, one at a time and in order, each as an 'iupd' write of the
// plug-in object. Tokens are submitted from any thread; the thread calls the plug-in with no
// host lock held. Destruction stops taking tokens, waits for a write in progress and drops the
// tokens not yet run (their commands stay the plug-in's).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "corvail/CorvailTypes.h"

namespace corvail {

class PlugInSerializer {
 public:
  explicit PlugInSerializer(CorvailObjectID plugInObject);
  ~PlugInSerializer();
  PlugInSerializer(const PlugInSerializer&) = delete;
  PlugInSerializer& operator=(const PlugInSerializer&) = delete;

  // The serializer handle the plug-in is given; never 0.
  uint64_t Handle() const { return handle_; }
  // Returns once every token submitted so far has run.
  void WaitForIdle();

 private:
  static void Receive(uint64_t token, void* refCon);
  void Run();
  void WriteUpdate(uint64_t token);

  const CorvailObjectID plugInObject_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint64_t> tokens_;
  bool running_ = false;  // a token is being written
  bool stopping_ = false;
  std::thread thread_;
  uint64_t handle_ = 0;
};

}  // namespace corvail
