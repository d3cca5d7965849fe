// Shared helpers of the singleton and deferred-initialisation tests. Test threads only.
// The managers exist once per process: ctest runs every test case in a process of its own.
#pragma once

#include "LogTexts.h"

namespace singletontest {

using oxtest::CountText;
using oxtest::Text;
using oxtest::Texts;
using oxtest::TextsAmong;

}  // namespace singletontest
