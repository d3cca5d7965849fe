// The three general port classes every port kind derives from: connected from Instantiate until
// TearDown (BasicPort); connected while a predicate last said so (DynamicPort); connected from
// Instantiate until TearDown with a routable flag of its own and 'pisr' listeners (RoutablePort).
// Any non-IO thread. DynamicPort's "Port Dynamic mutex" guards its enabled flag; RoutablePort's
// "Port Routability Mutex" serialises SetRoutable and the listener list, and is released while
// the listeners run. Either may be held while the descriptions are refreshed, never the reverse.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "ports/Port.h"
#include "utilities/VLMutex.h"

namespace ox {

class BasicPort : public Port {
 public:
  BasicPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
            std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames, const VLQBString& inUID,
            SubPortList inSubPorts, std::string inPartnerKey);

  bool Instantiate() override;
  void TearDown() override;
  bool IsConnected() const override { return mConnected.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> mConnected{false};
};

class DynamicPort : public Port {
 public:
  using EnabledPredicate = std::function<bool()>;

  DynamicPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
              std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames, const VLQBString& inUID,
              SubPortList inSubPorts, std::string inPartnerKey, EnabledPredicate inEnabledPredicate);
  // Logs an assertion when still enabled.
  ~DynamicPort() override;

  bool Instantiate() override;
  void TearDown() override;
  bool IsConnected() const override;

  // Asks the predicate (no lock held) and stores its answer; telling the PortManager is the
  // caller's job. An empty predicate throws std::bad_function_call.
  virtual void UpdateDynamicState();

 private:
  EnabledPredicate mEnabledPredicate;
  mutable VLMutex mDynamicMutex;
  bool mEnabled = false;
};

class RoutablePort : public Port {
 public:
  // The descriptor must allow CanSetRoutable, else std::logic_error "CanSetRoutable() must be true.".
  RoutablePort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
               std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames, const VLQBString& inUID,
               SubPortList inSubPorts, std::string inPartnerKey, bool inRoutable);
  ~RoutablePort() override;

  // Also takes {'pisr', 'glob', 0} listeners, once per procedure and client data.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;
  bool Instantiate() override;
  // Both flags cleared, the listeners not told.
  void TearDown() override;
  bool IsConnected() const override { return mConnected.load(std::memory_order_acquire); }
  bool IsRoutable() const override { return mRoutable.load(std::memory_order_acquire); }
  // Made routable only while connected ('nort' otherwise); a change tells the listeners with
  // {'pisr', 'glob', 0}.
  void SetRoutable(bool inRoutable) override;

 private:
  struct Listener {
    CorvailObjectPropertyListenerProc mProc;
    void* mClientData;
  };
  std::vector<Listener>::iterator FindListener(CorvailObjectPropertyListenerProc inListener, void* inClientData);

  std::atomic<bool> mConnected{false};
  std::atomic<bool> mRoutable;
  std::vector<Listener> mListeners;
  mutable VLMutex mRoutabilityMutex;
};

}  // namespace ox
