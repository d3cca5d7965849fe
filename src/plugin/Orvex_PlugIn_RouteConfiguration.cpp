// The parse of a route-change dictionary into the plug-in's route configuration record.
#include "fennick/QBDictionary.h"
#include "plugin/Orvex_PlugIn.h"
#include "utilities/StandardUtilities.h"

namespace ox {

PluginRouteConfiguration Orvex_PlugIn::CreateRouteConfiguration(QBDictionaryRef inRequest, bool, bool) const {
  OX_PRECONDITION(kLogArea_OrvexPlugIn, inRequest != nullptr);
  PluginRouteConfiguration configuration;
  configuration.mRouteConfiguration.mCategoryMode = {mCurrentCategoryAndMode.mCategory, mCurrentCategoryAndMode.mMode,
                                                     Option<uint32_t>()};
  configuration.mVoiceProcessingEnabled = mVoiceProcessingHandler->mEnabled;
  configuration.mVPBlockConfiguration = {mVoiceProcessingHandler->mIsSet, mVoiceProcessingHandler->mParameters};
  configuration.mColisteningInfo = mColisteningInfo;
  return configuration;
}

PluginRouteConfiguration Orvex_PlugIn::CreateDefaultRouteConfiguration() const {
  const VLQBDictionary request = VLQBDictionary::CreateMutable();
  return CreateRouteConfiguration(request.Get(), false, false);
}

}  // namespace ox
