// Where the tuning files lie: the folder every tuning path starts from. Read at every use, on any
// thread except IO threads (it reads the environment).
#pragma once

namespace ox {

// The tuning root: the host setting ORVEX_TUNING_ROOT when not empty, else the tunings of the
// data folder beside the plug-in's file (the install's, or the build tree's). Read at every use, so
// it converts to text wherever a C string is wanted.
struct TuningRootPathSetting {
  const char* c_str() const;
  operator const char*() const { return c_str(); }
};
extern const TuningRootPathSetting kTuningRootPath;

}  // namespace ox
