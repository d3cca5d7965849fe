// A client's request for a route configuration ('rtcf' on the plug-in object, with its reply
// slot), as a host's client makes it. Test and benchmark threads only.
#pragma once

#include <cstdint>

#include "corvail/CorvailHardware.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "orvex/OrvexPlugInProperties.h"

namespace routerequest {

// The category and mode are four-character codes as text ("cvcl", "imdf"); the status of the set.
inline CorvailStatus RequestRoute(CorvailObjectID inPlugIn, const char* inCategory, const char* inMode) {
  QBMutableDictionaryRef request =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  // The codes go as numbers, as the plug-in reads them.
  const auto add = [request](const char* inKey, const char* inCode) {
    int32_t code = 0;
    for (int i = 0; i < 4 && inCode[i] != '\0'; ++i) {
      code = static_cast<int32_t>(static_cast<uint32_t>(code) << 8 | static_cast<unsigned char>(inCode[i]));
    }
    QBNumberRef value = QBNumberCreate(nullptr, kQBNumberSInt32Type, &code);
    QBDictionarySetValue(request, QBStringMakeConstant(inKey), value);
    QBRelease(value);
  };
  add(kOrvexPlugInRouteConfigurationCategoryKey, inCategory);
  add(kOrvexPlugInRouteConfigurationModeKey, inMode);
  PlugInRequestData record;
  record.mRequestValue = reinterpret_cast<uintptr_t>(request);
  record.mRequestSize = sizeof(QBTypeRef);
  QBTypeRef reply = nullptr;
  record.mReply = &reply;
  record.mReplySize = sizeof(reply);
  const CorvailPropertyAddress address{kOrvexPlugInPropertyRouteConfiguration, kCorvailObjectPropertyScopeGlobal, 0};
  const CorvailStatus status = CorvailObjectSetPropertyData(inPlugIn, &address, 0, nullptr, sizeof(record), &record);
  QBRelease(request);
  if (reply != nullptr) QBRelease(reply);
  return status;
}

}  // namespace routerequest
