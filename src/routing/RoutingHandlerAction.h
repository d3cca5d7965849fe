// A change a routing handler makes outside its own objects, with its undo, and the list of them
// kept per virtual device. Built and undone under the Global Routing Mutex; never on an IO thread.
// This form holds the actions only; doing and undoing them come with the routing handlers.
#pragma once

#include <list>
#include <memory>

namespace ox {

class RoutingHandlerAction {
 public:
  // Never undoes the change.
  virtual ~RoutingHandlerAction() = default;
  virtual void Do() = 0;
  virtual void Undo() = 0;
};

// Newest action first; owns its actions.
class RoutingHandlerActionList {
 public:
  bool IsEmpty() const { return mActions.empty(); }

 private:
  std::list<std::unique_ptr<RoutingHandlerAction>> mActions;
};

}  // namespace ox
