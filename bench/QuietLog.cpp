#include "QuietLog.h"

#include <cstdlib>

#include "log/Log.h"

namespace benchlog {

namespace {

bool IsSet(const char* inName) {
  const char* value = std::getenv(inName);
  return value != nullptr && *value != '\0';
}

}  // namespace

void LogErrorsOnlyUnlessAsked() {
  // The plug-in logs every route it builds: thousands of runs would bury a failure's line.
  if (IsSet("ORVEX_LOG") || IsSet("ORVEX_LOG_CONFIG")) return;
  logging::SetConfiguration("error");
}

}  // namespace benchlog
