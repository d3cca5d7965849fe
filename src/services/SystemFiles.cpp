/*
 * Loads a property list from disk and hands it out as a dictionary, turning both an unreadable
 * file and a wrong top-level type into std::runtime_error.
 */
#include "services/SystemFiles.h"

#include <stdexcept>

#include "fennick/QBDictionary.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"
#include "tellix/TX.h"
#include "utilities/StandardUtilities.h"

namespace ox {
namespace SoundAutoConfigUtilities {

TL::QB::DictionaryRef DictionaryWithContentsOfPath(const std::string& inPath) {
  QBStringRef error = nullptr;
  QBPropertyListRef list =
      QBPropertyListCreateWithContentsOfFile(kQBAllocatorDefault, inPath.c_str(), kQBPropertyListImmutable, nullptr, &error);
  // Both objects are held from here on, so the throws below release them too.
  const TL::QB::ObjectRef held(list);
  const TL::QB::ObjectRef heldError(error);
  if (list == nullptr) {
    const std::string text = error != nullptr ? QBStringToStdString(error) : std::string("unknown error");
    // The caller learns which file and why, not the bare pattern.
    const std::string message = "Failed to open plist file '" + inPath + "' with error: " + text;
    OX_LOG_ERROR(kLogArea_Utilities, "%s", message.c_str());
    throw std::runtime_error(message);
  }
  // A file that parses but has, say, an array at its top level ends here.
  OX_THROW_IF(kLogArea_Utilities, QBGetTypeID(list) != QBDictionaryGetTypeID(), std::runtime_error,
              "DictionaryWithContentsOfPath null GXDictionary");
  // The result takes a reference of its own, because held gives up its reference on return.
  return TL::QB::DictionaryRef(list, TL::QB::kRetain);
}

}  // namespace SoundAutoConfigUtilities
}  // namespace ox
