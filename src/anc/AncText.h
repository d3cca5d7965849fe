// Appending printf-style text to the error and report texts of the noise-cancellation code.
// Any non-IO thread (it allocates).
#pragma once

#include <string>

namespace ox {

// Appends to ioText; a null text is left alone.
void AncAppendFormat(std::string* ioText, const char* inFormat, ...) __attribute__((format(printf, 2, 3)));

}  // namespace ox
