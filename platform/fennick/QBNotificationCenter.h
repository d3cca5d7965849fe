// The process-local notification centre: observers by (name, object); a post calls every matching
// observer synchronously on the posting thread, with no centre lock held. One mutex guards the
// observer list; removing an observer does not return while another thread runs its callback.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef void (*QBNotificationCallback)(QBNotificationCenterRef center, void* observer, QBStringRef name,
                                       const void* object, QBDictionaryRef userInfo);

typedef QBIndex QBNotificationSuspensionBehavior;
enum {
  QBNotificationSuspensionBehaviorDrop = 1,
  QBNotificationSuspensionBehaviorCoalesce = 2,
  QBNotificationSuspensionBehaviorHold = 3,
  QBNotificationSuspensionBehaviorDeliverImmediately = 4
};

QBTypeID QBNotificationCenterGetTypeID(void);
QBNotificationCenterRef QBNotificationCenterGetLocalCenter(void);  // borrowed

// name null: every name; object null: any sender.
void QBNotificationCenterAddObserver(QBNotificationCenterRef center, const void* observer,
                                     QBNotificationCallback callBack, QBStringRef name, const void* object,
                                     QBNotificationSuspensionBehavior suspensionBehavior);
// name / object null match every registration of the observer.
void QBNotificationCenterRemoveObserver(QBNotificationCenterRef center, const void* observer, QBStringRef name,
                                        const void* object);
void QBNotificationCenterRemoveEveryObserver(QBNotificationCenterRef center, const void* observer);
void QBNotificationCenterPostNotification(QBNotificationCenterRef center, QBStringRef name, const void* object,
                                          QBDictionaryRef userInfo, bool deliverImmediately);

QB_EXTERN_C_END
