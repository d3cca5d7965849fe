// Where the tuning files lie: the folder every tuning path starts from. Read at every use, on any
// thread except IO threads (it reads the environment).
#pragma once

namespace ox {

// The tuning root: the host setting ORVEX_TUNING_ROOT, else the install's tunings folder. Read at
// every use, so it converts to text wherever a C string is wanted.
struct TuningRootPathSetting {
  const char* c_str() const;
  operator const char*() const { return c_str(); }
};
extern const TuningRootPathSetting kTuningRootPath;

}  // namespace ox
