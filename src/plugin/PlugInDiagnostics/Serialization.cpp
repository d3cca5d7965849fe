// The serialization context ('srzl'): the host's serializer handle, handed to the settings
// manager, after which every device is allowed. Host request threads, under the Global Routing
// Mutex taken by the property operation.
#include <cstring>

#include "corvail/CorvailHardware.h"
#include "physical/DeviceManager.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInDiagnostics.h"
#include "routing/engine/RoutingManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

void PlugInDiagnostics::GetSerializationContext(const PlugInPropertyRequest&, uint32_t&, void* outData) const {
  const uint64_t block[2] = {SystemSettingsManager_Kelvane::GetInstance().GetSerializationContext().mSerializerHandle,
                             mSerializationContextWord};
  std::memcpy(outData, block, sizeof(block));
}

void PlugInDiagnostics::SetSerializationContext(const PlugInPropertyRequest& inRequest, uint32_t, const void* inData) {
  OX_PRECONDITION(kLogArea_Utilities, mPlugIn.GetRoutingManager() != nullptr);
  uint64_t block[2] = {0, 0};
  std::memcpy(block, inData, sizeof(block));
  // Commands are only ever handed to a serializer the host made; the words are no addresses.
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, block[0] != 0 && !CorvailSerializerIsValid(block[0]),
                     kCorvailHardwareIllegalOperationError, "%s: the serializer handle is not one the host issued",
                     PropertyAddressToString(inRequest.mAddress).c_str());
  mSerializationContextWord = block[1];
  SystemSettingsManager_Kelvane::GetInstance().SetSerializationContext(mPlugIn.GetRoutingManager(), block[0]);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "SerializationContext is ready. Allowing all devices");
  DeviceManager::GetInstance().AllowAllDevices();
}

}  // namespace ox
