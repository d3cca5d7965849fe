/*
 * Delivers notifications synchronously, on the posting thread, to observers filtered by name and
 * object. Posting takes a snapshot of the matches under the mutex, then calls each one without the
 * lock, noting it in running meanwhile. Removal waits on idle until the observer's noted callbacks
 * on other threads have finished.
 */
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fennick/Object.h"
#include "fennick/QBNotificationCenter.h"
#include "fennick/QBString.h"

using namespace fennick;

struct QBOpaqueNotificationCenter : Object {
  QBOpaqueNotificationCenter() : Object(kTypeIDNotificationCenter) { MakeImmortal(); }

  struct Observer {
    const void* observer;
    QBNotificationCallback callBack;
    QBStringRef name;  // retained; null = every name
    const void* object;
    // Unique per registration, so a snapshot entry can be recognised even if the same observer is
    // registered several times.
    uint64_t id;
  };

  std::mutex mutex;  // guards observers, running and nextID
  std::condition_variable idle;
  std::vector<Observer> observers;
  std::vector<std::pair<uint64_t, std::thread::id>> running;  // callbacks in progress
  uint64_t nextID = 1;

  // The caller must hold mutex. Callbacks on the current thread do not count, otherwise an
  // observer removing itself from its own callback would wait for itself forever.
  bool RunningLocked(const void* observer) const {
    for (const auto& r : running)
      for (const auto& o : observers)
        if (o.id == r.first && o.observer == observer && r.second != std::this_thread::get_id()) return true;
    return false;
  }
};

namespace {
QBOpaqueNotificationCenter* Center(QBNotificationCenterRef c) {
  return AsMutable<QBOpaqueNotificationCenter>(c, kTypeIDNotificationCenter);
}
}  // namespace

extern "C" {

QBTypeID QBNotificationCenterGetTypeID(void) { return kTypeIDNotificationCenter; }

QBNotificationCenterRef QBNotificationCenterGetLocalCenter(void) {
  // Created once on first use and never deleted, so it stays usable while other static objects are
  // destroyed.
  static QBOpaqueNotificationCenter* center = new QBOpaqueNotificationCenter();
  return center;
}

void QBNotificationCenterAddObserver(QBNotificationCenterRef center, const void* observer,
                                     QBNotificationCallback callBack, QBStringRef name, const void* object,
                                     QBNotificationSuspensionBehavior) {
  QBOpaqueNotificationCenter* c = Center(center);
  if (!c || !callBack) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->observers.push_back({observer, callBack, static_cast<QBStringRef>(QBRetain(name)), object, c->nextID++});
}

void QBNotificationCenterRemoveObserver(QBNotificationCenterRef center, const void* observer, QBStringRef name,
                                        const void* object) {
  QBOpaqueNotificationCenter* c = Center(center);
  if (!c) return;
  std::unique_lock<std::mutex> lock(c->mutex);
  // Wait for callbacks of this observer on other threads; one on this thread may remove itself.
  c->idle.wait(lock, [&] { return !c->RunningLocked(observer); });
  std::vector<QBStringRef> names;
  for (auto it = c->observers.begin(); it != c->observers.end();) {
    bool match = it->observer == observer && (!name || QBEqual(name, it->name)) && (!object || object == it->object);
    if (match) {
      // Names are collected and released after unlocking, so no string is destroyed while the
      // mutex is held.
      names.push_back(it->name);
      it = c->observers.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (QBStringRef n : names) QBRelease(n);
}

void QBNotificationCenterRemoveEveryObserver(QBNotificationCenterRef center, const void* observer) {
  QBNotificationCenterRemoveObserver(center, observer, nullptr, nullptr);
}

void QBNotificationCenterPostNotification(QBNotificationCenterRef center, QBStringRef name, const void* object,
                                          QBDictionaryRef userInfo, bool) {
  QBOpaqueNotificationCenter* c = Center(center);
  if (!c || !name) return;
  // Name and user info are held until the last callback returns, in case one drops the poster's
  // references.
  QBRetain(name);
  QBRetain(userInfo);
  std::vector<QBOpaqueNotificationCenter::Observer> matched;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    // A null name or object in the registration matches everything. Observers added during
    // delivery miss this notification, as the snapshot is already taken.
    for (const auto& o : c->observers)
      if ((!o.name || QBEqual(o.name, name)) && (!o.object || o.object == object)) matched.push_back(o);
  }
  for (const auto& o : matched) {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      bool still = false;
      for (const auto& x : c->observers) still = still || x.id == o.id;
      if (!still) continue;  // removed by an earlier callback
      c->running.emplace_back(o.id, std::this_thread::get_id());
    }
    // Called without the mutex, so the callback may add, remove or post on this center.
    o.callBack(center, const_cast<void*>(o.observer), name, object, userInfo);
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      for (auto it = c->running.begin(); it != c->running.end(); ++it)
        if (it->first == o.id && it->second == std::this_thread::get_id()) {
          // Erases a single entry, so when posts nest on one thread the outer callback stays noted
          // as running.
          c->running.erase(it);
          break;
        }
    }
    c->idle.notify_all();
  }
  QBRelease(userInfo);
  QBRelease(name);
}

}  // extern "C"
