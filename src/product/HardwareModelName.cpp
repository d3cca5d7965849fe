/*
 * Reads the model string from the system and cuts off the board and variant marks in a fixed
 * order.
 */
#include "product/HardwareModelName.h"

#include <cstddef>
#include <cstdint>

#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"

namespace ox {

namespace {

constexpr std::size_t kModelBufferSize = 64;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The products whose model names carry a one-letter variant mark.
const char* VariantMark(uint32_t product) {
  switch (product) {
    case 161: return "u";
    case 164: case 165: return "m";
    default: return nullptr;
  }
}

}  // namespace

std::string GetHardwareModelName() {
  char buffer[kModelBufferSize] = {};
  std::size_t size = sizeof(buffer);
  (void)tellix::GetSystemInfoByName("hw.model", buffer, &size);  // a failed read leaves it empty
  std::size_t length = 0;
  while (length < kModelBufferSize && buffer[length] != '\0') ++length;
  // Built from the counted length, because a value that fills all 64 bytes has no terminator.
  std::string model(buffer, length);

  // The break allows one suffix at most: "X1DEV" becomes "X1", and "APX1AP" loses both ends and
  // becomes "X1".
  for (const char* suffixText : {"AP", "DEV", "ap", "dev"}) {
    const std::string suffix(suffixText);
    if (!EndsWith(model, suffix)) continue;
    model.erase(model.size() - suffix.size());
    if (StartsWith(model, suffix)) model.erase(0, suffix.size());
    break;
  }

  // Runs after the suffix is gone, since that exposes the mark: on product 161 "X1uAP" is first
  // "X1u", then "X1".
  if (const char* mark = VariantMark(PlatformUtilities_Kelvane::GetProductType())) {
    if (EndsWith(model, mark)) model.pop_back();
  }
  return model;
}

}  // namespace ox
