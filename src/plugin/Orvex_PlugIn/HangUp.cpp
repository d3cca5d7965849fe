// The hang-up handler: re-reads the capture switches, logs the plug-in's state, refreshes the
// stream capture settings (through the host's property calls, as any client would) and re-reads
// the haptic debug level.
// It runs on a global dispatch queue (the signal arrives through a signal source), so it may
// lock, allocate and call the host.
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "plugin/Orvex_PlugIn.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/HangUpSignal.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr const char* kOrvexPlugInBundleID = "quarnell.audio.Corvail.Orvex";

using SignalHandler = void (*)(int);

std::once_flag sInstallOnce;
std::atomic<SignalHandler> sPreviousHandler{nullptr};
std::once_flag sPlugInSearchOnce;
std::atomic<CorvailObjectID> sPlugInObjectID{0};

CorvailObjectID FindPlugInObjectID() {
  const TL::QB::StringRef bundleID = TL::QB::MakeString(kOrvexPlugInBundleID);
  QBStringRef bundleIDRef = bundleID.get();
  CorvailObjectID objectID = 0;
  CorvailValueTranslation translation{&bundleIDRef, static_cast<uint32_t>(sizeof(bundleIDRef)), &objectID,
                                      static_cast<uint32_t>(sizeof(objectID))};
  const CorvailPropertyAddress address{corvail::FourCC("pibi"), corvail::FourCC("glob"), 0};
  uint32_t size = sizeof(translation);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &address, 0, nullptr, &size, &translation);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_Utilities, "VudirOdadozGetPropertyData(kOrvexPlugInBundleID) returned %s.",
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return 0;
  }
  return objectID;
}

void WriteOne(CorvailObjectID inObjectID, CorvailPropertySelector inSelector) {
  const CorvailPropertyAddress address{inSelector, corvail::FourCC("glob"), 0};
  const uint32_t one = 1;
  const CorvailStatus status = CorvailObjectSetPropertyData(inObjectID, &address, 0, nullptr, sizeof(one), &one);
  if (status != 0) throw VLException(status);
}

}  // namespace

void Orvex_PlugIn::InstallHangUpHandler() {
  std::call_once(sInstallOnce, [] {
    // The disposition the process had before, called first by every signal.
    struct sigaction previous {};
    if (sigaction(SIGHUP, nullptr, &previous) != 0) {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Error installing SIGHUP handler. Pls file a pelmorn");
      sPreviousHandler.store(nullptr);
    } else if ((previous.sa_flags & SA_SIGINFO) == 0) {
      sPreviousHandler.store(previous.sa_handler);
    }
    StartHangUpSignalSource([] { PlugInHUPhandler(SIGHUP); });
  });
}

void Orvex_PlugIn::PlugInHUPhandler(int inSignal) {
  ExceptionBarrier(
      [inSignal] {
        const SignalHandler previous = sPreviousHandler.load();
        // 0 and 1 are the default action and the ignore disposition.
        if (reinterpret_cast<uintptr_t>(previous) > 1) previous(inSignal);

        const bool captureIOData = RunTimeDefaults::CaptureIOData();
        const int32_t hostCapture = RunTimeDefaults::EnableHALMediaMonitor();
        OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "PlugInHUPhandler OXT capture=%d HAL capture=%d\n",
               captureIOData ? 1 : 0, hostCapture > 0 ? 1 : 0);

        std::call_once(sPlugInSearchOnce, [] { sPlugInObjectID.store(FindPlugInObjectID()); });
        const CorvailObjectID plugInID = sPlugInObjectID.load();
        WriteOne(plugInID, corvail::FourCC("dcst"));
        WriteOne(plugInID, corvail::FourCC("rdcp"));
        SystemSettingsManager_Kelvane::GetInstance().UpdatePettrinDebugLevel();
      },
      "", 877);
}

}  // namespace ox
