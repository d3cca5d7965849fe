// Announcements that wait for the end of the route change this thread runs. Code the change calls
// under the routing mutex (a port's routability listener, when a Bluetooth switch fails inside
// the change) keeps its announcements here instead of letting the mutex go halfway through the
// change, or taking it back under an IO monitor; the change makes them once it has let its locks
// go, in the order they came.
// Threads: route-changing threads, each with a record of its own; never an IO thread.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailPlugIn.h"

namespace ox {

class HP_Object;

class RouteChangeAnnouncements {
 public:
  // Opens this thread's record; one opened inside another leaves the announcements to the outer.
  RouteChangeAnnouncements();
  // The outer one makes the announcements kept, with whatever it holds.
  ~RouteChangeAnnouncements();
  RouteChangeAnnouncements(const RouteChangeAnnouncements&) = delete;
  RouteChangeAnnouncements& operator=(const RouteChangeAnnouncements&) = delete;

  // Keeps the object's announcement when this thread has a record open; false, keeping nothing,
  // otherwise.
  static bool Keep(const HP_Object& inObject, uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);

 private:
  struct Announcement {
    CorvailHardwarePlugInRef mPlugIn;
    CorvailObjectID mObjectID;
    std::vector<CorvailPropertyAddress> mAddresses;
  };

  RouteChangeAnnouncements* mOuter;
  std::vector<Announcement> mKept;
};

}  // namespace ox
