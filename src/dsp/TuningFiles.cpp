#include "dsp/TuningFiles.h"

#include <mutex>

#include "dsp/TuningPListMgr.h"
#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {

std::string TuningsDirectory() { return TuningPListMgr::DefaultBaseFolder(); }

uint32_t GetAcousticID() {
  static std::once_flag once;
  static uint32_t acousticID = 0;
  std::call_once(once, [] {
    const TL::QB::ObjectRef answer(TXCopyAnswer("AcousticID"));
    acousticID = TL::QB::NumberToOptionalUInt32(answer.get()).value_or(0);
  });
  return acousticID;
}

std::string GetAcousticIDString() {
  if (const boost::optional<std::string> folder = RunTimeDefaults::GetAcousticIDFolder()) return *folder;
  return std::to_string(GetAcousticID());
}

}  // namespace ox
