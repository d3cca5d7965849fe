// What a product profile's hardware tells of the plug-in's start-up, beside the loading that
// CorvailHost.h declares (Host::LoadProfile refuses what every product's start-up finds at fault).
// Stateless; any thread. Nothing here runs on an IO thread.
#pragma once

#include <string>

namespace tellix {
struct ProfileDocument;
}

namespace corvail {

// For a product profile that loaded, whose start-up device ("Null_Device") has more than one
// output stream: what the start-up of a product the plug-in does not know finds there, which
// routes to one alone, as a profile's refusal names it ("<file>:<line>: "host"."devices"[1].
// "streams": "Null_Device" has 2 output streams, and the start-up of a product the plug-in does
// not know routes to one alone"). Empty for any other profile. Only the load can tell that the
// product is one the plug-in does not know where the profile answers no product code; for any
// other code only the start-up can.
std::string FallbackStartUpFault(const tellix::ProfileDocument& doc);

}  // namespace corvail
