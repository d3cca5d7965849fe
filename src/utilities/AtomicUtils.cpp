/*
 * Flips a two-bank word by compare-and-swap, with memcpy converting between struct and integer so
 * that both directions use the same byte layout.
 */
#include "utilities/AtomicUtils.h"

#include <cstring>

#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

static_assert(sizeof(BankSwitchWord) == sizeof(uint32_t), "two 16-bit banks in one word");

OX_IO_CYCLE_CODE uint32_t PackBankSwitchWord(BankSwitchWord banks) noexcept {
  uint32_t word = 0;
  std::memcpy(&word, &banks, sizeof(word));
  return word;
}

OX_IO_CYCLE_CODE BankSwitchWord UnpackBankSwitchWord(uint32_t word) noexcept {
  BankSwitchWord banks{};
  std::memcpy(&banks, &word, sizeof(word));
  return banks;
}

void AtomicBankSwap(std::atomic<uint32_t>& word) {
  const uint16_t active = UnpackBankSwitchWord(word.load(std::memory_order_seq_cst)).activeBank;
  const uint16_t other = active == 0 ? 1 : 0;
  // With (0, 1) in the word, active is 0, other is 1 and the word becomes (1, 1). A word of (0, 0)
  // differs from the expected (0, 1), so the exchange fails and leaves it alone.
  uint32_t expected = PackBankSwitchWord(BankSwitchWord{active, other});
  const uint32_t swapped = PackBankSwitchWord(BankSwitchWord{other, other});
  const bool done = word.compare_exchange_strong(expected, swapped, std::memory_order_seq_cst);
  OX_ASSERT(kLogArea_Utilities, done, "this shouldn't happen: failed to atomically swap banks.");
}

}  // namespace ox
