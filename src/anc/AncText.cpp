#include "anc/AncText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ox {

void AncAppendFormat(std::string* ioText, const char* inFormat, ...) {
  if (ioText == nullptr) return;
  va_list arguments;
  va_start(arguments, inFormat);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, inFormat, copy);
  va_end(copy);
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), inFormat, arguments);
    ioText->append(buffer.data(), static_cast<size_t>(length));
  }
  va_end(arguments);
}

}  // namespace ox
