// Bundles: a registry mapping identifiers to resource folders, and localized string tables
// ("<resources>/<table>.strings", the `"key" = "value";` text format). Any thread; one mutex guards
// the registry and the parsed tables.
// The plug-in's bundle "quarnell.audio.Corvail.Orvex" is registered on first use from
// ORVEX_BUNDLE_RESOURCES, else from the Resources of the data folder beside the library (the
// install's, or the build tree's: fennick/LoadedFile.h).
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

QBTypeID QBBundleGetTypeID(void);

// Borrowed; bundles live until the process ends. Null for an identifier nobody registered.
QBBundleRef QBBundleGetBundleWithIdentifier(QBStringRef bundleID);
QBBundleRef QBBundleGetMainBundle(void);  // resources: ORVEX_MAIN_BUNDLE_RESOURCES, else the working folder
// The plug-in's bundle, registered as above: the bundle whose executable a host loads as its
// plug-in library.
QBBundleRef QBBundleGetPlugInBundle(void);
QBStringRef QBBundleGetIdentifier(QBBundleRef bundle);  // borrowed
QBStringRef QBBundleCopyResourcesDirectoryPath(QBBundleRef bundle);
QBStringRef QBBundleCopyResourcePath(QBBundleRef bundle, QBStringRef name, QBStringRef type);  // null if absent
// tableName null means "Localizable". When the table lacks the key: value when it is a non-empty
// string, else the key itself. +1; null only for a null key or bundle.
QBStringRef QBBundleCopyLocalizedString(QBBundleRef bundle, QBStringRef key, QBStringRef value, QBStringRef tableName);

// Registers (or re-points) an identifier at a resources folder and drops its parsed tables.
QBBundleRef QBBundleRegister(QBStringRef bundleID, const char* resourcesDirectory);

// Parses a strings table; null and *error on malformed text. Keys and values are strings.
QBDictionaryRef QBBundleCreateStringsTableFromData(QBAllocatorRef alloc, QBDataRef data, QBStringRef* error);

QB_EXTERN_C_END
