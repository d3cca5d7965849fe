// Loads the property-list files that tune processors from the tuning folder, caches each by
// kind, hands out the cached dictionaries and can dump what it loaded.
// Made on the stack of one reading pass of the chain settings and used by that thread only;
// no lock. Never on an IO thread (it reads files and logs).
#pragma once

#include <cstdint>

#include "fennick/QBBase.h"
#include "log/Log.h"

namespace ox {

class TuningPListMgr {
 public:
  enum Kind : uint32_t {
    kKind_UnitStrip = 0,      // ".mrstrip"
    kKind_UnitPreset = 1,     // ".mrpreset"
    kKind_PropertyList = 2,   // ".plist"
    kKind_PropertyStrip = 3,  // ".propstrip"
    kKindCount = 4,
  };
  struct DumpContext {
    int mFileDescriptor = -1;
    int32_t mIndentation = 0;
    bool mInsidePreset = false;
  };

  // The manager's own log ("quarnell.corvail.utility", "TPLM").
  static logging::Handle* Log();

  explicit TuningPListMgr(const char* baseFolder);
  ~TuningPListMgr();
  TuningPListMgr(const TuningPListMgr&) = delete;
  TuningPListMgr& operator=(const TuningPListMgr&) = delete;

  // 0 when loaded, -1 otherwise (also for a kind outside 0 to 3).
  int32_t LoadPListFile(QBStringRef component0, QBStringRef component1, QBStringRef fileName, uint32_t kind);
  // The cached dictionary (not retained; valid while the manager lives) or null.
  QBDictionaryRef GetStripDictionary(const char* name, uint32_t kind) const;

  // Dumps every later load to an open descriptor, which the manager then owns.
  void SetDumpFile(int fileDescriptor);

  static bool GetSInt32(QBTypeRef object, int32_t& outValue);
  static void DumpObject(QBTypeRef object, const char* label, DumpContext& context);

 private:
  QBStringRef mBaseFolder;
  QBMutableDictionaryRef mCaches[kKindCount];
  DumpContext* mDumpContext = nullptr;
};

}  // namespace ox
