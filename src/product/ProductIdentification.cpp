/*
 * Turns a product number into a short model code through a fixed table, and builds the text of the
 * acoustic identifier. The model code depends on the number alone, so equal input gives equal
 * output. The identifier text has two sources tried in turn: a folder set in the run-time defaults
 * wins, and without one the capability answer is asked again and formatted.
 */
#include "product/ProductIdentification.h"

#include <cstdio>
#include <sstream>

#include <boost/optional.hpp>

#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

// A row holds no product number: its position in the table is the key, so a row inserted or
// dropped in the middle shifts the code of each later product.
struct ModelCode {
  char letter;
  int number;
  char variant;  // 0: none
};

// Products 1 to 167, in order.
constexpr ModelCode kModelCodes[] = {
    {'c', 17, 0}, {'f', 24, 0}, {'h', 31, 'p'}, {'k', 38, 0}, {'m', 45, 0}, {'r', 52, 'e'}, {'t', 59, 0},
    {'a', 66, 0}, {'c', 73, 't'}, {'f', 80, 0}, {'h', 87, 0}, {'k', 94, 'i'}, {'m', 101, 0}, {'r', 108, 0},
    {'t', 115, 'x'}, {'a', 122, 0}, {'c', 129, 0}, {'f', 136, 'm'}, {'h', 143, 0}, {'k', 150, 0},
    {'m', 157, 'b'}, {'r', 164, 0}, {'t', 171, 0}, {'a', 178, 'q'}, {'c', 185, 0}, {'f', 192, 0},
    {'h', 199, 'f'}, {'k', 206, 0}, {'m', 213, 0}, {'r', 220, 'u'}, {'t', 227, 0}, {'a', 234, 0},
    {'c', 241, 'j'}, {'f', 248, 0}, {'h', 255, 0}, {'k', 262, 'y'}, {'m', 269, 0}, {'r', 276, 0},
    {'t', 283, 'n'}, {'a', 290, 0}, {'c', 297, 0}, {'f', 304, 'c'}, {'h', 311, 0}, {'k', 318, 0},
    {'m', 325, 'r'}, {'r', 332, 0}, {'t', 339, 0}, {'a', 346, 'g'}, {'c', 353, 0}, {'f', 360, 0},
    {'h', 367, 'v'}, {'k', 374, 0}, {'m', 381, 0}, {'r', 388, 'k'}, {'t', 395, 0}, {'a', 402, 0},
    {'c', 409, 'z'}, {'f', 416, 0}, {'h', 423, 0}, {'k', 430, 'o'}, {'m', 437, 0}, {'r', 444, 0},
    {'t', 451, 'd'}, {'a', 458, 0}, {'c', 465, 0}, {'f', 472, 's'}, {'h', 479, 0}, {'k', 486, 0},
    {'m', 493, 'h'}, {'r', 500, 0}, {'t', 507, 0}, {'a', 514, 'w'}, {'c', 521, 0}, {'f', 528, 0},
    {'h', 535, 'l'}, {'k', 542, 0}, {'m', 549, 0}, {'r', 556, 'a'}, {'t', 563, 0}, {'a', 570, 0},
    {'c', 577, 'p'}, {'f', 584, 0}, {'h', 591, 0}, {'k', 598, 'e'}, {'m', 605, 0}, {'r', 612, 0},
    {'t', 619, 't'}, {'a', 626, 0}, {'c', 633, 0}, {'f', 640, 'i'}, {'h', 647, 0}, {'k', 654, 0},
    {'m', 661, 'x'}, {'r', 668, 0}, {'t', 675, 0}, {'a', 682, 'm'}, {'c', 689, 0}, {'f', 696, 0},
    {'h', 703, 'b'}, {'k', 710, 0}, {'m', 717, 0}, {'r', 724, 'q'}, {'t', 731, 0}, {'a', 738, 0},
    {'c', 745, 'f'}, {'f', 752, 0}, {'h', 759, 0}, {'k', 766, 'u'}, {'m', 773, 0}, {'r', 780, 0},
    {'t', 787, 'j'}, {'a', 794, 0}, {'c', 801, 0}, {'f', 808, 'y'}, {'h', 815, 0}, {'k', 822, 0},
    {'m', 829, 'n'}, {'r', 836, 0}, {'t', 843, 0}, {'a', 850, 'c'}, {'c', 857, 0}, {'f', 864, 0},
    {'h', 871, 'r'}, {'k', 878, 0}, {'m', 885, 0}, {'r', 892, 'g'}, {'t', 899, 0}, {'a', 906, 0},
    {'c', 913, 'v'}, {'f', 920, 0}, {'h', 927, 0}, {'k', 934, 'k'}, {'m', 941, 0}, {'r', 948, 0},
    {'t', 955, 'z'}, {'a', 962, 0}, {'c', 969, 0}, {'f', 976, 'o'}, {'h', 983, 0}, {'k', 990, 0},
    {'m', 997, 'd'}, {'r', 1004, 0}, {'t', 1011, 0}, {'a', 1018, 's'}, {'c', 1025, 0}, {'f', 1032, 0},
    {'h', 1039, 'h'}, {'k', 1046, 0}, {'m', 1053, 0}, {'r', 1060, 'w'}, {'t', 1067, 0}, {'a', 1074, 0},
    {'c', 1081, 'l'}, {'f', 1088, 0}, {'h', 1095, 0}, {'k', 1102, 'a'}, {'m', 1109, 0}, {'r', 1116, 0},
    {'t', 1123, 'p'}, {'a', 1130, 0}, {'c', 1137, 0}, {'f', 1144, 0}, {'h', 1151, 0}, {'k', 1158, 0},
    {'m', 1165, 0}, {'r', 1172, 0}, {'t', 1179, 0},
};
// Ties the table's length to the bound 167 written out in GetModelCodeForProductID; it counts rows
// but cannot notice two that are swapped.
static_assert(sizeof(kModelCodes) / sizeof(kModelCodes[0]) == 167, "one model code per product 1 to 167");

}  // namespace

std::string GetModelCodeForProductID(uint32_t inProduct) {
  // Zero must be turned away before the subtraction below, since 0 - 1 wraps round in unsigned
  // arithmetic and would index far outside the table.
  if (inProduct == 0 || inProduct > 167) return std::string();
  const ModelCode& code = kModelCodes[inProduct - 1];
  char buffer[24] = {};
  // A variant of 0 is written as a NUL character, at which the string built from the buffer ends:
  // product 1 gives "c17", product 3 gives "h31p".
  std::snprintf(buffer, sizeof(buffer), "%c%d%c", code.letter, code.number, code.variant);
  return std::string(buffer);
}

namespace PlatformUtilities_Kelvane {

TL::QB::StringRef GetAcousticID() {
  // The answer is read only for a valid question; otherwise the text is "AID0", the same as for an
  // answer of 0.
  const int32_t identifier =
      TXIsValidQuestion("AcousticID") ? static_cast<int32_t>(TXGetSInt64Answer("AcousticID", 0)) : 0;
  std::ostringstream text;
  text << "AID" << identifier;
  return TL::QB::MakeString(text.str().c_str());
}

}  // namespace PlatformUtilities_Kelvane

std::string GetAcousticIDString() {
  // Only the override is cached (by the defaults): the identifier follows the capability answer.
  if (const boost::optional<std::string> folder = RunTimeDefaults::GetAcousticIDFolder()) return *folder;
  // Reached only without an override. The temporary reference lives until the end of the full
  // expression, so its text is still there while it is converted.
  return TL::QB::StringToStdString(PlatformUtilities_Kelvane::GetAcousticID().get());
}

}  // namespace ox
