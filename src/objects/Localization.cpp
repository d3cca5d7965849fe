#include "objects/Localization.h"

#include <stdexcept>
#include <string>

#include "fennick/QBBundle.h"
#include "fennick/QBString.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr const char* kOrvexBundleIdentifier = "quarnell.audio.Corvail.Orvex";

VLQBString LookUp(uint32_t inCode, const char* inPrefix) {
  VLQBString bundleID(QBStringCreateWithCString(nullptr, kOrvexBundleIdentifier, kQBStringEncodingASCII));
  QBBundleRef bundle = QBBundleGetBundleWithIdentifier(bundleID.Get());
  OX_THROW_IF(kLogArea_Utilities, bundle == nullptr, std::runtime_error,
              "QBBundleGetBundleWithIdentifier() returned NULL.");

  const std::string keyText = std::string(inPrefix) + FourCCToString(inCode);
  VLQBString key(QBStringCreateWithCString(nullptr, keyText.c_str(), kQBStringEncodingASCII));
  OX_THROW_IF(kLogArea_Utilities, key.Get() == nullptr || QBStringGetLength(key.Get()) == 0, std::runtime_error,
              "QBStringCreateWithCString() returned NULL for our key");

  VLQBString table(QBStringCreateWithCString(nullptr, "Localizable", kQBStringEncodingASCII));
  VLQBString answer(QBBundleCopyLocalizedString(bundle, key.Get(), nullptr, table.Get()));
  OX_THROW_IF(kLogArea_Utilities, answer.Get() == nullptr || QBStringGetLength(answer.Get()) == 0,
              std::runtime_error, "QBBundleCopyLocalizedString returned NULL.");

  // The bundle answers the key itself when the table has no entry.
  if (QBEqual(answer.Get(), key.Get())) return VLQBString();
  return answer;
}

}  // namespace

VLQBString Localization::CopyLocalizedString(uint32_t inCode) { return LookUp(inCode, ""); }

VLQBString Localization::CopySpecificLocalizedString(uint32_t inCode) {
  VLQBString specific = LookUp(inCode, "specific-");
  if (specific.Get() != nullptr) return specific;
  return CopyLocalizedString(inCode);
}

}  // namespace ox
