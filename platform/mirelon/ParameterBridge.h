// The parameter bridge: a process-wide registry of published sets of processing units that
// tuning clients inspect and edit through the publishers' callbacks.
// Any thread. The registry's lock is never held while a callback runs, so callbacks may call
// back into the bridge; unregistering waits for the publisher's callbacks in flight to return.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBBase.h"

// 0 is never a handle.
typedef uint64_t MRPBHandle;

typedef int32_t (*MRPBGetBridgePropertyProc)(void* context, uint32_t selector, QBTypeRef* outValue);
typedef int32_t (*MRPBSetBridgePropertyProc)(void* context, uint32_t selector, QBTypeRef value);
typedef int32_t (*MRPBGetPropertyInfoProc)(void* context, uint64_t unit, uint32_t propertyID, uint32_t scope,
                                           uint32_t element, uint32_t* outSize, bool* outWritable);
typedef int32_t (*MRPBGetPropertyProc)(void* context, uint64_t unit, uint32_t propertyID, uint32_t scope,
                                       uint32_t element, void* outData, uint32_t* ioSize);
typedef int32_t (*MRPBSetPropertyProc)(void* context, uint64_t unit, uint32_t propertyID, uint32_t scope,
                                       uint32_t element, const void* data, uint32_t size);
typedef int32_t (*MRPBGetParameterProc)(void* context, uint64_t unit, uint32_t parameterID, uint32_t scope,
                                        uint32_t element, float* outValue);
typedef int32_t (*MRPBSetParameterProc)(void* context, uint64_t unit, uint32_t parameterID, uint32_t scope,
                                        uint32_t element, float value);

struct MRPBCallbacks {
  uint64_t version;  // 0
  MRPBGetBridgePropertyProc getBridgeProperty;
  MRPBSetBridgePropertyProc setBridgeProperty;
  MRPBGetPropertyInfoProc getPropertyInfo;
  MRPBGetPropertyProc getProperty;
  MRPBSetPropertyProc setProperty;
  MRPBGetParameterProc getParameter;
  MRPBSetParameterProc setParameter;
};

// Properties of a published set.
constexpr uint32_t kMRPBProperty_Units = corvail::FourCC("mrun");           // data: 24-byte unit records
constexpr uint32_t kMRPBProperty_AvailableUnits = corvail::FourCC("avmr");  // data: 12-byte descriptions
constexpr uint32_t kMRPBProperty_Name = corvail::FourCC("name");            // string

enum : int32_t {
  kMRPBErr_UnknownProperty = static_cast<int32_t>(corvail::FourCC("?prp")),
  kMRPBErr_BadValue = static_cast<int32_t>(corvail::FourCC("pval")),
  kMRPBErr_UnknownUnitKind = static_cast<int32_t>(corvail::FourCC("?mr?")),
  kMRPBErr_NoPublisher = static_cast<int32_t>(corvail::FourCC("!pub")),
};

extern "C" {
int32_t MRPBRegister(const MRPBCallbacks* callbacks, void* context, MRPBHandle* outHandle);
int32_t MRPBUnregister(MRPBHandle handle);
int32_t MRPBRegisterMR(MRPBHandle handle, uint64_t unit);
int32_t MRPBUnregisterMR(MRPBHandle handle, uint64_t unit);
// Tells the clients that the selectors' values changed; the last two arguments are 0.
int32_t MRPBPropertiesChanged(MRPBHandle handle, uint32_t count, const uint32_t* selectors, uint64_t, uint64_t);
}

namespace mirelon {
namespace bridge {

// The client side, for tests and tools: what is published, and calls into a publisher
// (kMRPBErr_NoPublisher for a handle that is not registered).
std::vector<MRPBHandle> Publishers();
std::vector<uint64_t> RegisteredUnits(MRPBHandle handle);
// How many times the publisher announced the selector.
uint32_t AnnouncementCount(MRPBHandle handle, uint32_t selector);

int32_t GetBridgeProperty(MRPBHandle handle, uint32_t selector, QBTypeRef* outValue);
int32_t SetBridgeProperty(MRPBHandle handle, uint32_t selector, QBTypeRef value);
int32_t GetPropertyInfo(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                        uint32_t* outSize, bool* outWritable);
int32_t GetProperty(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                    void* outData, uint32_t* ioSize);
int32_t SetProperty(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                    const void* data, uint32_t size);
int32_t GetParameter(MRPBHandle handle, uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                     float* outValue);
int32_t SetParameter(MRPBHandle handle, uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                     float value);

}  // namespace bridge
}  // namespace mirelon
