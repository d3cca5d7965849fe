#include "hal/RouteChangeAnnouncements.h"

#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_Object.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
thread_local RouteChangeAnnouncements* tOpen = nullptr;
}  // namespace

RouteChangeAnnouncements::RouteChangeAnnouncements() : mOuter(tOpen) {
  if (mOuter == nullptr) tOpen = this;
}

RouteChangeAnnouncements::~RouteChangeAnnouncements() {
  if (mOuter != nullptr) return;
  tOpen = nullptr;
  for (const Announcement& announcement : mKept) {
    ExceptionBarrier(
        [&] {
          const CorvailStatus status = CorvailHardwarePlugIn_PropertiesChanged(
              announcement.mPlugIn, announcement.mObjectID, static_cast<uint32_t>(announcement.mAddresses.size()),
              announcement.mAddresses.data());
          OX_ASSERT_NOERR(kLogArea_Utilities, status, "got an error calling the listeners");
        },
        "", __LINE__);
  }
}

bool RouteChangeAnnouncements::Keep(const HP_Object& inObject, uint32_t inNumberAddresses,
                                    const CorvailPropertyAddress* inAddresses) {
  if (tOpen == nullptr) return false;
  HP_HardwarePlugIn* const plugIn = inObject.GetOwningPlugIn();
  if (plugIn == nullptr || inNumberAddresses == 0) return true;
  tOpen->mKept.push_back(
      {plugIn->GetInterface(), inObject.GetObjectID(), {inAddresses, inAddresses + inNumberAddresses}});
  return true;
}

}  // namespace ox
