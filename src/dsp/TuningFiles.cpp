/*
 * Takes the tuning root from TuningPListMgr, which decides the default folder.
 */
#include "dsp/TuningFiles.h"

#include "dsp/TuningPListMgr.h"

namespace ox {

std::string TuningsDirectory() { return TuningPListMgr::DefaultBaseFolder(); }

}  // namespace ox
