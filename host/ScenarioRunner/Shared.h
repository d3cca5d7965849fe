// What the runner's files share: shorthands, the miss a port reference throws, and the texts and
// lookups more than one step family uses (defined in ScenarioRunner.cpp). Each file takes them into
// its unnamed namespace with a using-directive; nothing outside the runner includes this.
#pragma once

#include "ScenarioRunner.h"
#include "corvail/FourCC.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvexhost {
namespace runner_files {

using corvail::FourCC;
using corvail::QuotedFourCC;
using nlohmann::json;

// A port reference that finds no port or several: the scenario's mistake, though a read that
// waits ("within") may see the port published yet.
class PortReferenceMiss : public InputError {
 public:
  using InputError::InputError;
};

// Codes held as their four bytes, as a list of fields: [phpw pmwi].
std::string CodesText(const std::vector<std::string>& codes);

// A status that is a printable code as the code, else as its number, which no quoted code looks like.
std::string StatusText(CorvailStatus status);

// The UID the host knows, else the object's own 'uid ' (plug-in objects answer it through their table);
// none when the object has none.
std::optional<std::string> UIDOf(const corvail::ObjectInfo& info);

// The simulated devices whose outputs the summary reports (aggregates share their sub-devices'
// captures, so they are left out).
std::vector<corvail::ObjectInfo> SimulatedDevices(corvail::Host& host);

// How many output streams a simulated device has.
uint32_t OutputStreamCount(corvail::Host& host, CorvailObjectID device);

// An address as a refusal names it: 'volm' (scope 'outp', element 0).
std::string AddressText(const CorvailPropertyAddress& a);

// A float measured, as the shortest text that reads back as it: a failure never shows it rounded
// to look like what it was compared with.
std::string FloatText(float value);

}  // namespace runner_files
}  // namespace orvexhost
