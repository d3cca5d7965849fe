// What tests read back from a call: the status or the message it threw; and addresses as
// "selector/scope/element" text.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"

namespace oxtest {

// The status of the VLException the body threw, or 0.
inline CorvailStatus StatusOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ox::VLException& e) {
    return e.GetStatus();
  }
  return 0;
}

// The message of the exception of type Exception the body threw, or "".
template <class Exception>
std::string MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

inline std::string ErrorOf(const std::function<void()>& body) { return MessageOf<std::exception>(body); }
inline std::string LogicErrorOf(const std::function<void()>& body) { return MessageOf<std::logic_error>(body); }

inline std::string Text(const CorvailPropertyAddress& address) {
  return corvail::FourCCToString(address.mSelector) + "/" + corvail::FourCCToString(address.mScope) + "/" +
         std::to_string(address.mElement);
}

inline std::vector<std::string> Texts(const std::vector<CorvailPropertyAddress>& addresses) {
  std::vector<std::string> texts;
  for (const CorvailPropertyAddress& address : addresses) texts.push_back(Text(address));
  return texts;
}

}  // namespace oxtest
