// Internal: the XML and binary readers and writers behind QBPropertyList.h. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fennick/QBPropertyList.h"
#include "log/RegularFile.h"

namespace fennick {
namespace plist {

// Checks types, string keys, depth and cycles; `forXML` also refuses text XML cannot carry.
bool Validate(QBPropertyListRef plist, bool forXML, std::string& error);

QBPropertyListRef ReadXML(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                          std::string& error);
QBPropertyListRef ReadBinary(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                             std::string& error);
bool WriteXML(QBPropertyListRef plist, std::string& out, std::string& error);
bool WriteBinary(QBPropertyListRef plist, std::vector<uint8_t>& out, std::string& error);

// Either form, detected from the bytes; null and `error` on failure.
QBPropertyListRef Parse(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                        QBPropertyListFormat* format, std::string& error);

using logging::FileRead;
using logging::ReadRegularFile;
// Writes a temporary file in the same folder, then renames it over path: a reader never sees
// half a file. The temporary is made new (never through a link planted at its name, never over a
// file), readable by all and writable by its owner as the umask allows; on failure it is removed.
bool WriteFileAtomically(const char* path, const std::vector<uint8_t>& bytes, std::string& error);

// Deep copy with the mutability asked; fails (null) past `maxNodes` created objects.
QBPropertyListRef DeepCopy(QBPropertyListRef plist, QBPropertyListMutabilityOptions options, size_t maxNodes);

// Shared by the readers: dates as text and base64.
bool ParseISODate(const std::string& text, double& absoluteTime);
std::string FormatISODate(double absoluteTime);
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);
std::string EncodeBase64(const uint8_t* bytes, size_t length);

}  // namespace plist
}  // namespace fennick
