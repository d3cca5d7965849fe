// Preferences: one property-list file per (domain, user, host) under the preferences folder.
// Any thread; one process-wide mutex guards the per-domain caches. Not for IO threads.
// Folder: ORVEX_PREFERENCES_DIR, else "$HOME/.orvex/Preferences", else /tmp/orvex-preferences.
// Files: <dir>/<domain>.plist (current user, any host), <dir>/ByHost/<domain>.plist (current host),
// <dir>/AnyUser/<domain>.plist and <dir>/AnyUser/ByHost/<domain>.plist; the any-application domain
// is the file ".AnyApplication.plist" there. A domain name that is empty, longer than 255 bytes or
// holds '/', '\\', "..", a leading '.' or control characters is refused (logged, nothing read or written).
// User names other than the current one and host names other than the two constants are refused too.
// A domain file is read only when it is a regular file of at most kQBPreferencesMaxFileBytes (the
// lock is never held waiting on anything else); one that cannot be taken reads as empty, and
// synchronising first moves it aside to "<file>.unreadable-<n>" (logged) instead of writing over it.
// Files are written in the XML form when it reads back equal, else in the binary form. A
// synchronisation whose file would be larger than kQBPreferencesMaxFileBytes writes nothing,
// drops the domain's unsynchronised changes (it then reads as on disk), logs and answers false.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

enum { kQBPreferencesMaxFileBytes = 8 << 20 };

extern const QBStringRef kQBPreferencesAnyApplication;
extern const QBStringRef kQBPreferencesCurrentApplication;
extern const QBStringRef kQBPreferencesAnyHost;
extern const QBStringRef kQBPreferencesCurrentHost;
extern const QBStringRef kQBPreferencesAnyUser;
extern const QBStringRef kQBPreferencesCurrentUser;

// Searches (app, any-application) x (current user, any user) x (current host, any host), most specific
// first. +1 or null.
QBPropertyListRef QBPreferencesCopyAppValue(QBStringRef key, QBStringRef applicationID);
// Current user, any host. A null value removes the key. Kept in memory until synchronised.
void QBPreferencesSetAppValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID);
bool QBPreferencesAppSynchronize(QBStringRef applicationID);
// A boolean, a number (not 0 is true) or the strings "yes"/"true"/"no"/"false" (any case) or a decimal integer.
bool QBPreferencesGetAppBooleanValue(QBStringRef key, QBStringRef applicationID, bool* keyExistsAndHasValidFormat);
// A number (truncated), a boolean (0/1) or a string holding a decimal integer.
QBIndex QBPreferencesGetAppIntegerValue(QBStringRef key, QBStringRef applicationID, bool* keyExistsAndHasValidFormat);
// Forced values (a managed setting): a key forced in an application's domain answers that value
// to every search of the domain, over any file, and is never written; a null value lifts it.
bool QBPreferencesAppValueIsForced(QBStringRef key, QBStringRef applicationID);
void QBPreferencesSetForcedAppValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID);

// One exact (domain, user, host) without searching.
QBPropertyListRef QBPreferencesCopyValue(QBStringRef key, QBStringRef applicationID, QBStringRef userName,
                                         QBStringRef hostName);
void QBPreferencesSetValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID, QBStringRef userName,
                           QBStringRef hostName);
// Writes pending changes (merged over what is on disk now), then re-reads the file. False when the
// domain is refused or the file cannot be written.
bool QBPreferencesSynchronize(QBStringRef applicationID, QBStringRef userName, QBStringRef hostName);
QBArrayRef QBPreferencesCopyKeyList(QBStringRef applicationID, QBStringRef userName, QBStringRef hostName);
QBDictionaryRef QBPreferencesCopyMultiple(QBArrayRef keysToFetch, QBStringRef applicationID, QBStringRef userName,
                                          QBStringRef hostName);  // null keys: all

// Points the preferences at another folder and forgets every cached domain (tests use a temporary one).
// Null goes back to the environment / default.
void QBPreferencesSetDirectoryForTesting(const char* path);

QB_EXTERN_C_END

#ifdef __cplusplus
#include <string>
namespace fennick {
std::string PreferencesDirectory();
}  // namespace fennick
#endif
