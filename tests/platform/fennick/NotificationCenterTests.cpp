// The local notification centre: observers by name and sender, removal, and the live-object
// balance of what a post carries.
#include <string>
#include <vector>

#include "FennickTestSupport.h"

namespace {

// Each delivery appends one element to every vector, so equal indexes describe the same post.
struct Seen {
  std::vector<std::string> names;
  std::vector<const void*> objects;
  std::vector<QBIndex> userInfoCounts;
};

// The observer pointer is the Seen to fill in. A count of -1 records that no dictionary came with
// the post, which keeps it apart from an empty dictionary's 0.
void Record(QBNotificationCenterRef, void* observer, QBStringRef name, const void* object, QBDictionaryRef userInfo) {
  auto* seen = static_cast<Seen*>(observer);
  seen->names.push_back(Text(name));
  seen->objects.push_back(object);
  seen->userInfoCounts.push_back(userInfo != nullptr ? QBDictionaryGetCount(userInfo) : -1);
}

class NotificationCenterTest : public BalancedTest {};

TEST_F(NotificationCenterTest, PostsReachObserversByNameAndSender) {
  QBNotificationCenterRef center = QBNotificationCenterGetLocalCenter();
  ASSERT_NE(center, nullptr);
  Owned<QBStringRef> ring(Str("ring")), knock(Str("knock"));
  // Senders are told apart by address alone; the values are not used.
  int sender = 0, other = 0;
  Seen byName, bySender, everything;
  // A null sender matches any sender, and in the third registration a null name matches any name.
  QBNotificationCenterAddObserver(center, &byName, Record, ring, nullptr, QBNotificationSuspensionBehaviorDeliverImmediately);
  QBNotificationCenterAddObserver(center, &bySender, Record, ring, &sender,
                                  QBNotificationSuspensionBehaviorDeliverImmediately);
  QBNotificationCenterAddObserver(center, &everything, Record, nullptr, nullptr,
                                  QBNotificationSuspensionBehaviorDeliverImmediately);

  // The first post matches all three observers, the second misses bySender because of its sender,
  // and the third reaches only the unfiltered one.
  QBNotificationCenterPostNotification(center, ring, &sender, nullptr, true);
  QBNotificationCenterPostNotification(center, ring, &other, nullptr, true);
  QBNotificationCenterPostNotification(center, knock, &sender, nullptr, true);

  EXPECT_EQ(byName.names, (std::vector<std::string>{"ring", "ring"}));
  EXPECT_EQ(bySender.objects, (std::vector<const void*>{&sender}));
  EXPECT_EQ(everything.names, (std::vector<std::string>{"ring", "ring", "knock"}));

  // Removing one registration leaves the observer's others; removing everything stops all.
  QBNotificationCenterRemoveObserver(center, &bySender, ring, &sender);
  QBNotificationCenterRemoveEveryObserver(center, &everything);
  // Only byName is still registered, so its count goes from 2 to 3 while the others stay at 1 and
  // 3.
  QBNotificationCenterPostNotification(center, ring, &sender, nullptr, true);
  EXPECT_EQ(byName.names.size(), 3u);
  EXPECT_EQ(bySender.objects.size(), 1u);
  EXPECT_EQ(everything.names.size(), 3u);
  // The centre was given the address of a local variable, so the registration has to go before
  // that variable does.
  QBNotificationCenterRemoveEveryObserver(center, &byName);
  QBNotificationCenterPostNotification(center, ring, &sender, nullptr, true);
  EXPECT_EQ(byName.names.size(), 3u);
}

TEST_F(NotificationCenterTest, UserInfoReachesTheObserver) {
  QBNotificationCenterRef center = QBNotificationCenterGetLocalCenter();
  Owned<QBStringRef> name(Str("info")), key(Str("k")), value(Str("v"));
  Owned<QBMutableDictionaryRef> info(
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  QBDictionarySetValue(info, key.get(), value.get());
  Seen seen;
  QBNotificationCenterAddObserver(center, &seen, Record, name, nullptr, QBNotificationSuspensionBehaviorDeliverImmediately);
  QBNotificationCenterPostNotification(center, name, nullptr, info, true);
  // Delivery is expected to have happened by the time the post returned, so the observer can be
  // removed before the check.
  QBNotificationCenterRemoveEveryObserver(center, &seen);
  // The dictionary holds one entry; -1 here would mean it was lost on the way.
  EXPECT_EQ(seen.userInfoCounts, (std::vector<QBIndex>{1}));
}

}  // namespace
