/*
 * Asks the system for the built-in microphone count once and keeps the answer for the process, so
 * that every options record starts from the same number.
 */
#include "routing/settings/RoutingSettingsOptions.h"

#include <stdexcept>

#include "fennick/QBNumber.h"
#include "tellix/TX.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// A throwing first attempt leaves the count unasked for the next caller.
OnceUnlessThrown sMicrophoneCountOnce;
uint32_t sMicrophoneCount = 0;

uint32_t AskMicrophoneCount() {
  const TL::QB::ObjectRef answer(TXCopyAnswer("MicrophoneCount"));
  // No answer counts as a normal result: 0 is kept, and later calls don't ask again.
  if (!answer) return 0;
  if (QBGetTypeID(answer.get()) != QBNumberGetTypeID()) throw std::runtime_error("Could not construct");
  return TL::QB::convert_to_UInt32(answer.get());
}

}  // namespace

uint32_t GetMicrophoneCount() {
  sMicrophoneCountOnce.Run([] { sMicrophoneCount = AskMicrophoneCount(); });
  return sMicrophoneCount;
}

RoutingSettingsOptions::RoutingSettingsOptions() : mMicrophoneCount(GetMicrophoneCount()) {}

}  // namespace ox
