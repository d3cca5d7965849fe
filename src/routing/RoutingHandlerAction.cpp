/*
 * Keeps a route's changes newest first, so walking the list from the front undoes them in reverse
 * order of doing.
 */
#include "routing/RoutingHandlerAction.h"

#include <utility>

#include "utilities/StandardUtilities.h"

namespace ox {

void RoutingHandlerActionList::AddAndDo(std::unique_ptr<RoutingHandlerAction> inAction) {
  OX_PRECONDITION(kLogArea_Utilities, inAction != nullptr);
  mActions.push_front(std::move(inAction));
  // If this throws, the action stays listed, so its Undo must cope with a change only partly made.
  mActions.front()->Do();
}

void RoutingHandlerActionList::Undo() {
  for (const std::unique_ptr<RoutingHandlerAction>& action : mActions) {
    // One barrier per action, so a failing undo does not keep the older ones from running.
    ExceptionBarrier([&action] { action->Undo(); }, "RoutingHandlerAction.cpp", __LINE__);
  }
  mActions.clear();
}

std::vector<std::string> RoutingHandlerActionList::CopyDescriptions() const {
  std::vector<std::string> descriptions;
  for (const std::unique_ptr<RoutingHandlerAction>& action : mActions) {
    OX_PRECONDITION(kLogArea_Utilities, action != nullptr);
    const Option<std::string> description = action->GetDescription();
    if (description.HasValue()) descriptions.push_back(description.Value());
  }
  return descriptions;
}

}  // namespace ox
