// A change a routing handler makes outside its own objects, with its undo, and the list of them
// kept per virtual device. Built, done and undone under the Global Routing Mutex; never on an IO
// thread.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "utilities/Option.h"

namespace ox {

class RoutingHandlerAction {
 public:
  // Never undoes the change.
  virtual ~RoutingHandlerAction() = default;
  virtual void Do() = 0;
  virtual void Undo() = 0;
  virtual Option<std::string> GetDescription() const { return {}; }
};

// Newest action first; owns its actions.
class RoutingHandlerActionList {
 public:
  bool IsEmpty() const { return mActions.empty(); }
  size_t Size() const { return mActions.size(); }

  // Records the action first, so that a Do that throws is still undone with the others.
  void AddAndDo(std::unique_ptr<RoutingHandlerAction> inAction);
  // Newest first, each undo behind an exception barrier; then the list is empty.
  void Undo();
  // Deletes the actions without undoing them.
  void Clear() { mActions.clear(); }
  // Newest first, the actions that describe themselves.
  std::vector<std::string> CopyDescriptions() const;

 private:
  std::list<std::unique_ptr<RoutingHandlerAction>> mActions;
};

}  // namespace ox
