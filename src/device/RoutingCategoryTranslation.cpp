/*
 * Rewrites a client's category and mode into the pair used for routing, together with the port
 * types to keep out. Obsolete categories are replaced first; then the mode is adjusted by whether
 * a non-empty voice-processing block came with the request. Some later steps test the original
 * request and others the partly translated result, so the order of the steps and the choice
 * between the two matter. No state is kept between calls.
 */
#include "device/RoutingCategoryTranslation.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/RouteActivationDescription.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The voice-processing variant of a chat mode; the mode itself when it already is one, none
// for a mode that is no chat mode.
boost::optional<uint32_t> VoiceProcessingChatMode(uint32_t mode) {
  if (mode == FourCC("imoc")) return FourCC("vpvo");
  if (mode == FourCC("imvc")) return FourCC("vpvi");
  if (mode == FourCC("gmct")) return FourCC("vpgc");
  // These modes stay as they are even with voice processing on. Any other mode yields none, which
  // the caller takes as the sign of a malformed session, so a new chat mode has to be added here
  // or above.
  if (IsOneOf(mode, {FourCC("rmvc"), FourCC("vpvi"), FourCC("vpgc"), FourCC("vpvo"), FourCC("fdra")})) return mode;
  return boost::none;
}

// Obsolete categories: their replacement and the port types they kept out.
void TranslateObsoleteCategory(const CategoryMode& request, RoutingCategoryTranslation& result) {
  const uint32_t category = request.mCategory;
  // Mode 'hacc' lifts the Bluetooth exclusion of 'cprB' and 'cpBs'. For example, 'cpBs' with
  // 'hacc' keeps out just 'prec', and with another mode 'pmbt', 'phpb' and 'prec'.
  const bool keepsBluetooth = request.mMode == FourCC("hacc");
  const auto obsolete = [](const char* line) {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing, "%s", line);
  };
  if (category == FourCC("cprB")) {
    obsolete("kOrvexPlugInRoutingCategoryPlayAndRecordNoBT is now obsolete.");
    result.mCategory = FourCC("cpar");
    if (!keepsBluetooth) result.mDisallowedPortTypes.insert({FourCC("pmbt"), FourCC("phpb")});
  } else if (category == FourCC("cprs")) {
    obsolete("kOrvexPlugInRoutingCategoryPlayAndRecordDefaultToSpeaker is now obsolete.");
    result.mCategory = FourCC("cpar");
    result.mDisallowedPortTypes.insert(FourCC("prec"));
  } else if (category == FourCC("cpBs")) {
    obsolete("kOrvexPlugInRoutingCategoryPlayAndRecordDefaultToSpeakerNoBT is now obsolete.");
    result.mCategory = FourCC("cpar");
    if (!keepsBluetooth) result.mDisallowedPortTypes.insert({FourCC("pmbt"), FourCC("phpb")});
    result.mDisallowedPortTypes.insert(FourCC("prec"));
  } else if (category == FourCC("crcB")) {
    obsolete("kOrvexPlugInRoutingCategoryRecordNoBT is now obsolete.");
    result.mCategory = FourCC("crec");
    // The 'hacc' exception does not apply to this category: 'pmbt' is kept out whatever the mode.
    result.mDisallowedPortTypes.insert(FourCC("pmbt"));
  } else if (category == FourCC("cvct")) {
    // The requested mode is overwritten here. The result is 'cpar' with 'imvc', which a
    // voice-processing block later turns into 'vpvi'.
    result.mCategory = FourCC("cpar");
    result.mMode = FourCC("imvc");
  }
}

// A voice-processing block with a mode that is no chat mode: a client with a malformed session.
uint32_t ModeForMalformedSession(uint32_t requestCategory, uint32_t mode) {
  OX_LOG(kLogLevel_Warning, kLogArea_OrvexPlugIn,
         "VP block was provided, but not in a chat mode! Please file a report naming the client whose "
         "session was set up this way.");
  const bool voiceProcessorX = PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9();
  // The request's category is tested, not the translated one: 'cpar' with 'vrcg' has become 'cspr'
  // by now, which IsPlayAndRecordCategory does not accept.
  const bool playAndRecord = IsPlayAndRecordCategory(requestCategory);
  // Both conditions are needed to replace the mode: 'cpar' with 'imdf' becomes 'vpvo' on a voice
  // processor above version 9 and stays 'imdf' on an older one. In the remaining cases the log
  // says which condition failed and the mode passes through.
  if (voiceProcessorX && playAndRecord) {
    OX_LOG_DETAILS(kLogArea_OrvexPlugIn,
                   "Is VP vX device, so we will turn this non chat mode into voice chat for now.");
    return FourCC("vpvo");
  }
  if (!voiceProcessorX) OX_LOG_NOTE(kLogArea_OrvexPlugIn, "Not a VP vX device, so using the original behavior");
  if (!playAndRecord) {
    OX_LOG_NOTE(kLogArea_OrvexPlugIn, "Not in a play & record category, so using the original behavior");
  }
  return mode;
}

}  // namespace

RoutingCategoryTranslation TranslateRoutingCategoryAndMode(const CategoryMode& inRequest,
                                                           const TL::QB::DictionaryRef& inVPBlock,
                                                           boost::optional<uint32_t>& ioStereoChat) {
  // Rejected before anything is translated, so ioStereoChat is untouched when either check throws.
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mCategory != 0 && inRequest.mMode != 0);
  OX_THROW_IF(kLogArea_Utilities, inRequest.mCategory == FourCC("cvoc"), std::runtime_error,
              "kOrvexPlugInRoutingCategoryVoiceChat is obsolete. Please use kOrvexPlugInRoutingCategoryPlayAndRecord "
              "+ kOrvexPlugInMode_VoiceChat.");
  RoutingCategoryTranslation result;
  result.mCategory = inRequest.mCategory;
  result.mMode = inRequest.mMode;
  result.mOutputMode = inRequest.mOutputMode;
  // Must follow the copies above, because it overwrites just the fields an obsolete category
  // changes and leaves the others as requested.
  TranslateObsoleteCategory(inRequest, result);

  const bool hasVPBlock = inVPBlock && QBDictionaryGetCount(inVPBlock.get()) > 0;
  if (inRequest.mCategory == FourCC("cvct") && !hasVPBlock) return result;
  // This tests the translated category, so an obsolete one takes part as well: 'cprB' with 'vrcg'
  // ends as 'cspr' and still keeps out 'pmbt' and 'phpb'.
  if (inRequest.mCategory != FourCC("cvct") && result.mCategory == FourCC("cpar") && result.mMode == FourCC("vrcg")) {
    result.mCategory = FourCC("cspr");
  }
  if (!hasVPBlock) {
    if (result.mMode == FourCC("rmvc")) {
      OX_LOG_MINUTIAE(kLogArea_OrvexPlugIn,
                      "Converting RemoteVoiceChat mode to VoiceChat mode since the VP is not (yet) in use");
      result.mMode = FourCC("imoc");
    }
    return result;
  }
  // A missing key counts as false and leaves the caller's value alone.
  if (TL::QB::get_bool(inVPBlock.get(), "vp client stereo chat enabled").value_or(false)) {
    ioStereoChat = FourCC("sfer");
  }
  const boost::optional<uint32_t> chatMode = VoiceProcessingChatMode(result.mMode);
  // For 'cpar' with 'gmct' the lookup gives 'vpgc'. The fallback, with its warning, runs only when
  // the lookup gives none.
  result.mMode = chatMode ? *chatMode : ModeForMalformedSession(inRequest.mCategory, result.mMode);
  return result;
}

RoutingCategoryTranslation GetTranslatedRoutingCategoryAndMode(const CategoryMode& inRequest,
                                                               const TL::QB::DictionaryRef& inVPBlock) {
  const TL::QB::DictionaryRef block = inVPBlock;
  boost::optional<uint32_t> stereoChat;
  return TranslateRoutingCategoryAndMode(inRequest, block, stereoChat);
}

}  // namespace ox
