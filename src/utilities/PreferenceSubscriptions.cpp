/*
 * Keeps a process-wide list of key and domain pairs whose preference values are passed to a
 * function, at registration and again on each reload. Add and ReloadAll hold the list's mutex
 * while apply functions run, so an apply function that calls either would deadlock. The first Add
 * also starts the signal source that triggers reloads.
 */
#include "utilities/PreferenceSubscriptions.h"

#include <mutex>
#include <utility>
#include <vector>

#include "fennick/QBPreferences.h"
#include "utilities/HangUpSignal.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

struct Subscription {
  TL::QB::StringRef key;
  TL::QB::StringRef domain;
  PreferenceSubscriptions::ApplyFunction apply;
};

// Made on the first registration and kept for the life of the process.
struct SubscriptionList {
  std::mutex mutex;
  std::vector<TL::QB::StringRef> domains;
  std::vector<Subscription> subscriptions;
};

SubscriptionList& TheList() {
  // Never deleted, so a reload during process exit still finds a live mutex and list.
  static auto* list = new SubscriptionList();
  return *list;
}

void Apply(const Subscription& subscription) {
  const TL::QB::ObjectRef value(QBPreferencesCopyAppValue(subscription.key.get(), subscription.domain.get()));
  // Without a value the function is not called, so removing a preference does not undo what it set
  // earlier.
  if (!value) return;
  subscription.apply(value.get());
}

}  // namespace

void PreferenceSubscriptions::Add(QBStringRef key, QBStringRef domain, ApplyFunction apply) {
  SubscriptionList& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  static const bool sSourceStarted = [] {
    StartHangUpSignalSource([] { PreferenceSubscriptions::ReloadAll(); });
    return true;
  }();
  (void)sSourceStarted;

  for (const Subscription& existing : list.subscriptions) {
    if (QBEqual(existing.key.get(), key) && QBEqual(existing.domain.get(), domain)) return;
  }
  Subscription subscription{TL::QB::StringRef(key, TL::QB::kRetain), TL::QB::StringRef(domain, TL::QB::kRetain),
                            std::move(apply)};
  bool knownDomain = false;
  for (const TL::QB::StringRef& known : list.domains) knownDomain = knownDomain || QBEqual(known.get(), domain);
  // Several keys may share a domain; listing it once lets a reload synchronise it once.
  if (!knownDomain) list.domains.push_back(subscription.domain);
  list.subscriptions.push_back(std::move(subscription));
  // Uses the stored entry because the local one has been moved from.
  Apply(list.subscriptions.back());
}

void PreferenceSubscriptions::ReloadAll() {
  SubscriptionList& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  // Every variant of the domain (current user and host included): a user edits the any-host file.
  for (const TL::QB::StringRef& domain : list.domains) QBPreferencesAppSynchronize(domain.get());
  for (const Subscription& subscription : list.subscriptions) Apply(subscription);
}

}  // namespace ox
