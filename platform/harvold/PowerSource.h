#pragma once
// External power adapter details and their change notices. Any non-IO thread; the power
// mutex guards the details; notices run on harvold's delivery thread.

#include "harvold/Harvold.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace harvold {

using PowerValue = std::variant<bool, std::int64_t, double, std::string>;
using PowerAdapterDetails = std::map<std::string, PowerValue, std::less<>>;  // "FamilyCode", "IsWireless", "Watts", ...

// Nothing when no external adapter is attached.
std::optional<PowerAdapterDetails> CopyExternalPowerAdapterDetails();

// Returns a token (> 0), or -1 without a handler. Once Cancel returns the handler is not running
// and will not run again (calling Cancel from inside the handler is allowed).
int RegisterPowerSourceChange(std::function<void()> handler);
void CancelPowerSourceChange(int token);

// Test control: replaces the details and notifies when they changed.
void SetExternalPowerAdapterDetails(std::optional<PowerAdapterDetails> details);

}  // namespace harvold
