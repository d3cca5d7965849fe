// The shorthands of the virtual device's own source files: their log area, four-character codes,
// the statuses they throw most and the property scopes. Each file takes them into its unnamed
// namespace with a using-directive.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "utilities/Log.h"

namespace ox {
namespace device_files {

constexpr int32_t kArea = kLogArea_OrvexDevice;
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr CorvailStatus kWhat = kCorvailHardwareUnspecifiedError;
constexpr CorvailPropertyScope kGlobal = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailPropertyScope kInput = kCorvailObjectPropertyScopeInput;
constexpr CorvailPropertyScope kOutput = kCorvailObjectPropertyScopeOutput;

}  // namespace device_files
}  // namespace ox
