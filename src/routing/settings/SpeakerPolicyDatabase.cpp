/*
 * Looks up the running product's number and turns it into the speaker policy record. The number is
 * matched against a fixed list of products, the answer becomes the record's 1 or 0, and the
 * finished record is kept for all later callers.
 */
#include "routing/settings/SpeakerPolicyDatabase.h"

#include "services/PlatformUtilities_Kelvane.h"

namespace ox {

namespace {

bool InRange(uint32_t product, uint32_t first, uint32_t last) { return product >= first && product <= last; }

// The products whose speaker policy allows the speaker alert: every product group but the two
// of products 161, 164 and 165 and the default group.
bool AllowsSpeakerAlert(uint32_t product) {
  switch (product) {
    case 6: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
    case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 40: case 44: case 106: case 109:
    case 110: case 111: case 144: case 152: case 154: case 155: case 156: case 158: case 166: case 167:
      return true;
    default:
      break;
  }
  // Both ends of a range count: 28 and 36 pass, while 37 is in no range and no case above, so it
  // gives false.
  return InRange(product, 28, 36) || InRange(product, 54, 57) || InRange(product, 59, 68) ||
         InRange(product, 70, 71) || InRange(product, 73, 78) || InRange(product, 80, 83) ||
         InRange(product, 86, 87) || InRange(product, 90, 91) || InRange(product, 116, 143);
}

SpeakerPolicyDatabase Build() {
  SpeakerPolicyDatabase database;
  database.alternateDeviceOption = AllowsSpeakerAlert(PlatformUtilities_Kelvane::GetProductType()) ? 1 : 0;
  return database;
}

}  // namespace

const SpeakerPolicyDatabase& GetSpeakerPolicyDatabase() {
  // The first call builds the record; callers arriving meanwhile wait for it.
  static const SpeakerPolicyDatabase sDatabase = Build();
  return sDatabase;
}

}  // namespace ox
