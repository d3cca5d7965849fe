// Turns a request's category and mode into the ones the routing database knows: obsolete
// categories become a current one plus port types the request must not use, chat modes follow
// whether the client runs voice processing. Stateless; the caller's thread (route configuration
// and the plug-in's properties, under the Global Routing Mutex); never on an IO thread.
#pragma once

#include <boost/optional.hpp>
#include <cstdint>
#include <set>

#include "routing/model/RoutingTypes.h"
#include "utilities/TolvaneQB.h"

namespace ox {

struct RoutingCategoryTranslation {
  uint32_t mCategory = 0;
  uint32_t mMode = 0;
  Option<uint32_t> mOutputMode;  // the request's, unchanged
  std::set<uint32_t> mDisallowedPortTypes;
};

// A null or empty voice-processing block counts as none. ioStereoChat is only ever set ('sfer'),
// never cleared. Category or mode 0: "Precondition failure."; 'cvoc': std::runtime_error.
RoutingCategoryTranslation TranslateRoutingCategoryAndMode(const CategoryMode& inRequest,
                                                           const TL::QB::DictionaryRef& inVPBlock,
                                                           boost::optional<uint32_t>& ioStereoChat);
// The same, dropping the stereo-chat code.
RoutingCategoryTranslation GetTranslatedRoutingCategoryAndMode(const CategoryMode& inRequest,
                                                               const TL::QB::DictionaryRef& inVPBlock);

}  // namespace ox
