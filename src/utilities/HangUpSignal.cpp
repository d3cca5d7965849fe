#include "utilities/HangUpSignal.h"

#include <signal.h>

#include <mutex>
#include <vector>

#include "dispatch/Queue.h"
#include "dispatch/Source.h"

namespace ox {

void StartHangUpSignalSource(std::function<void()> handler) {
  // Sources live for the rest of the process: dropping the last handle would cancel them.
  static std::mutex* sMutex = new std::mutex();
  static auto* sSources = new std::vector<dispatch::SourceRef>();
  dispatch::SourceRef source = dispatch::Source::CreateSignal(SIGHUP, dispatch::get_global_queue(dispatch::Priority::kDefault));
  source->SetEventHandler(std::move(handler));
  source->Resume();
  std::lock_guard<std::mutex> lock(*sMutex);
  sSources->push_back(std::move(source));
}

}  // namespace ox
