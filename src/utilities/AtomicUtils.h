// The bank switch of a double-buffered value: one 32-bit word holding the active bank and then
// the target bank (16 bits each, 0 or 1). Lock-free and allocation-free; the switch itself is
// IO-safe, but a word in a bad state logs.
#pragma once

#include <atomic>
#include <cstdint>

namespace ox {

struct BankSwitchWord {
  uint16_t activeBank;
  uint16_t targetBank;
};

uint32_t PackBankSwitchWord(BankSwitchWord banks) noexcept;
BankSwitchWord UnpackBankSwitchWord(uint32_t word) noexcept;

// Makes the target bank the active one when the word holds (a, not a); anything else is left
// as it is and logged as an assertion.
void AtomicBankSwap(std::atomic<uint32_t>& word);

}  // namespace ox
