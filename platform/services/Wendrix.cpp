#include "services/Wendrix.h"

#include <memory>
#include <mutex>
#include <set>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

const QBStringRef kWXDaemonReadyNotification = QBSTR("kWXDaemonReadyNotification");
const QBStringRef kWXAudioVocoderInfoNotification = QBSTR("kWXAudioVocoderInfoNotification");
const QBStringRef kWXAudioSampleRateSwitchCompleteNotification = QBSTR("kWXAudioSampleRateSwitchCompleteNotification");
const QBStringRef kWXAudioVocoderType = QBSTR("kWXAudioVocoderType");
const QBStringRef kWXAudioVocoderSampleRate = QBSTR("kWXAudioVocoderSampleRate");
const QBStringRef kWXAudioVocoderI2SClockRate = QBSTR("kWXAudioVocoderI2SClockRate");
const QBStringRef kWXAudioSampleRateSwitchCompleteStatus = QBSTR("kWXAudioSampleRateSwitchCompleteStatus");
const QBStringRef kWXAudioVocoderTypeQCELP13 = QBSTR("QCELP13");
const QBStringRef kWXAudioVocoderTypeEVRC = QBSTR("EVRC");
const QBStringRef kWXAudioVocoderTypeEVRCB = QBSTR("EVRC-B");
const QBStringRef kWXAudioVocoderType4GVNB = QBSTR("4GV-NB");
const QBStringRef kWXAudioVocoderType4GVWB = QBSTR("4GV-WB");
const QBStringRef kWXAudioVocoderType4GVNW = QBSTR("4GV-NW");
const QBStringRef kWXAudioVocoderTypeFR = QBSTR("FR");
const QBStringRef kWXAudioVocoderTypeHR = QBSTR("HR");
const QBStringRef kWXAudioVocoderTypeEFR = QBSTR("EFR");
const QBStringRef kWXAudioVocoderTypeAMR = QBSTR("AMR");
const QBStringRef kWXAudioVocoderTypeWAMR = QBSTR("AMR-WB");
const QBStringRef kWXAudioVocoderTypeEAMR = QBSTR("EAMR");
const QBStringRef kWXAudioVocoderTypeEVS = QBSTR("EVS");
const QBStringRef kWXAudioInputsKey = QBSTR("kWXAudioInputsKey");
const QBStringRef kWXAudioOutputsKey = QBSTR("kWXAudioOutputsKey");
const QBStringRef kWXAudioNoiseReductionEnabledKey = QBSTR("kWXAudioNoiseReductionEnabledKey");
const QBStringRef kWXAudioConnectedPortsKey = QBSTR("kWXAudioConnectedPortsKey");
const QBStringRef kWXAudioBuiltInMic1Key = QBSTR("kWXAudioBuiltInMic1Key");
const QBStringRef kWXAudioBuiltInMic2Key = QBSTR("kWXAudioBuiltInMic2Key");
const QBStringRef kWXAudioBuiltInMic3Key = QBSTR("kWXAudioBuiltInMic3Key");
const QBStringRef kWXAudioSpeakerKey = QBSTR("kWXAudioSpeakerKey");
const QBStringRef kWXAudioOtherKey = QBSTR("kWXAudioOtherKey");
const QBStringRef kWXAudioReceiverKey = QBSTR("kWXAudioReceiverKey");
const QBStringRef kWXAudioHeadphonesWiredPort = QBSTR("kWXAudioHeadphonesWiredPort");

struct WXServerConnection {
  uint64_t mID = 0;
  dispatch::QueueRef mQueue;
  WXNotificationHandler mHandler;
  std::set<std::string> mRegistered;
};

namespace {

std::string Text(QBStringRef inString) {
  if (inString == nullptr) return std::string();
  char buffer[256] = {};
  if (!QBStringGetCString(inString, buffer, sizeof(buffer), kQBStringEncodingUTF8)) return std::string();
  return buffer;
}

// A retained framework object, released when the last holder goes.
std::shared_ptr<const void> Hold(QBTypeRef inObject) {
  return std::shared_ptr<const void>(QBRetain(inObject), [](const void* object) { QBRelease(object); });
}

// What the server reports before any call chose a vocoder: narrowband AMR on an 8 kHz link. The
// information always carries the name and both rates; a client may require each.
std::shared_ptr<const void> MakeIdleVocoderInfo() {
  const uint32_t rate = services::kWendrixIdleVocoderRate;
  QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &rate);
  const void* keys[] = {kWXAudioVocoderType, kWXAudioVocoderSampleRate, kWXAudioVocoderI2SClockRate};
  const void* values[] = {kWXAudioVocoderTypeAMR, number, number};
  QBDictionaryRef info =
      QBDictionaryCreate(nullptr, keys, values, 3, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  std::shared_ptr<const void> held = Hold(info);
  QBRelease(info);
  QBRelease(number);
  return held;
}

struct Server {
  std::mutex mMutex;
  uint64_t mNextID = 1;
  std::map<uint64_t, WXServerConnection*> mConnections;
  bool mReachable = true;
  std::shared_ptr<const void> mVocoderInfo = MakeIdleVocoderInfo();
  WXError mCopyError{0, 0};
  WXError mTTYError{0, 0};
  services::WendrixSwitchReply mSwitchReply = services::WendrixSwitchReply::kCompleted;
  WXError mSwitchError{0, 0};
  std::vector<std::string> mCalls;
  std::vector<services::WendrixAudioConfiguration> mConfigurations;
};

Server& TheServer() {
  static Server* const server = new Server();
  return *server;
}

// Under the mutex: delivered later on the connection's queue when it is still live then.
void QueueDelivery(Server& inServer, const WXServerConnection& inConnection, QBStringRef inName,
                   const std::shared_ptr<const void>& inInfo) {
  const uint64_t id = inConnection.mID;
  const std::shared_ptr<const void> name = Hold(inName);
  dispatch::async(inConnection.mQueue, [&inServer, id, name, inInfo]() {
    WXNotificationHandler handler;
    {
      std::lock_guard<std::mutex> lock(inServer.mMutex);
      const auto found = inServer.mConnections.find(id);
      if (found == inServer.mConnections.end()) return;
      handler = found->second->mHandler;
    }
    if (handler) {
      handler(static_cast<QBStringRef>(name.get()), static_cast<QBDictionaryRef>(inInfo.get()));
    }
  });
}

std::shared_ptr<const void> MakeStatusInfo(services::WendrixSwitchReply inReply) {
  const void* keys[] = {kWXAudioSampleRateSwitchCompleteStatus};
  const void* values[] = {inReply == services::WendrixSwitchReply::kCompleted ? kQBBooleanTrue : kQBBooleanFalse};
  const QBIndex count = inReply == services::WendrixSwitchReply::kWithoutStatus ? 0 : 1;
  QBDictionaryRef info = QBDictionaryCreate(nullptr, keys, values, count, &kQBTypeDictionaryKeyCallBacks,
                                            &kQBTypeDictionaryValueCallBacks);
  std::shared_ptr<const void> held = Hold(info);
  QBRelease(info);
  return held;
}

std::map<std::string, bool> ReadBooleans(QBDictionaryRef inConfiguration, QBStringRef inKey) {
  std::map<std::string, bool> booleans;
  const void* group = QBDictionaryGetValue(inConfiguration, inKey);
  if (group == nullptr || QBGetTypeID(group) != QBDictionaryGetTypeID()) return booleans;
  const QBDictionaryRef dictionary = static_cast<QBDictionaryRef>(group);
  const QBIndex count = QBDictionaryGetCount(dictionary);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  for (size_t index = 0; index < keys.size(); ++index) {
    if (QBGetTypeID(values[index]) != QBBooleanGetTypeID()) continue;
    booleans[Text(static_cast<QBStringRef>(keys[index]))] = QBBooleanGetValue(static_cast<QBBooleanRef>(values[index]));
  }
  return booleans;
}

services::WendrixAudioConfiguration ReadConfiguration(QBDictionaryRef inConfiguration) {
  services::WendrixAudioConfiguration configuration;
  configuration.mInputs = ReadBooleans(inConfiguration, kWXAudioInputsKey);
  configuration.mOutputs = ReadBooleans(inConfiguration, kWXAudioOutputsKey);
  const void* reduction = QBDictionaryGetValue(inConfiguration, kWXAudioNoiseReductionEnabledKey);
  if (reduction != nullptr && QBGetTypeID(reduction) == QBBooleanGetTypeID()) {
    configuration.mNoiseReduction.push_back(QBBooleanGetValue(static_cast<QBBooleanRef>(reduction)));
  }
  const void* ports = QBDictionaryGetValue(inConfiguration, kWXAudioConnectedPortsKey);
  if (ports != nullptr && QBGetTypeID(ports) == QBArrayGetTypeID()) {
    const QBArrayRef array = static_cast<QBArrayRef>(ports);
    for (QBIndex index = 0; index < QBArrayGetCount(array); ++index) {
      configuration.mConnectedPorts.push_back(Text(static_cast<QBStringRef>(QBArrayGetValueAtIndex(array, index))));
    }
  }
  return configuration;
}

}  // namespace

WXServerConnectionRef _WXServerConnectionCreateOnTargetQueue(QBAllocatorRef, QBStringRef clientName,
                                                             const dispatch::QueueRef& targetQueue,
                                                             WXNotificationHandler handler) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back("create " + Text(clientName));
  if (!server.mReachable || targetQueue == nullptr) return nullptr;
  auto* connection = new WXServerConnection();
  connection->mID = server.mNextID++;
  connection->mQueue = targetQueue;
  connection->mHandler = std::move(handler);
  server.mConnections[connection->mID] = connection;
  return connection;
}

void _WXServerConnectionRelease(WXServerConnectionRef connection) {
  if (connection == nullptr) return;
  Server& server = TheServer();
  {
    std::lock_guard<std::mutex> lock(server.mMutex);
    server.mCalls.push_back("release");
    server.mConnections.erase(connection->mID);
  }
  delete connection;
}

void _WXServerConnectionRegisterForNotification(WXServerConnectionRef connection, QBStringRef name) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back("register " + Text(name));
  if (connection != nullptr) connection->mRegistered.insert(Text(name));
}

void _WXServerConnectionUnregisterForNotification(WXServerConnectionRef connection, QBStringRef name) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back("unregister " + Text(name));
  if (connection != nullptr) connection->mRegistered.erase(Text(name));
}

WXError _WXServerConnectionSetTTYMode(WXServerConnectionRef, bool enabled) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back(enabled ? "tty 1" : "tty 0");
  return server.mTTYError;
}

WXError _WXServerConnectionCopyAudioVocoderInfo(WXServerConnectionRef, QBDictionaryRef* outInfo) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back("copy vocoder info");
  if (outInfo != nullptr) {
    *outInfo = server.mCopyError.error == 0 && server.mCopyError.domain == 0
                   ? static_cast<QBDictionaryRef>(QBRetain(server.mVocoderInfo.get()))
                   : nullptr;
  }
  return server.mCopyError;
}

WXError _WXServerConnectionAudioSampleRateSwitchDidComplete(WXServerConnectionRef connection, QBDictionaryRef info) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  int32_t rate = 0;
  const void* value = QBDictionaryGetValue(info, kWXAudioVocoderI2SClockRate);
  if (value != nullptr && QBGetTypeID(value) == QBNumberGetTypeID()) {
    QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt32Type, &rate);
  }
  server.mCalls.push_back("switch " + std::to_string(static_cast<uint32_t>(rate)));
  if (server.mSwitchError.error != 0 || server.mSwitchError.domain != 0) return server.mSwitchError;
  const bool answers = server.mSwitchReply != services::WendrixSwitchReply::kSilent && connection != nullptr &&
                       connection->mRegistered.count(Text(kWXAudioSampleRateSwitchCompleteNotification)) != 0;
  if (answers) {
    QueueDelivery(server, *connection, kWXAudioSampleRateSwitchCompleteNotification,
                  MakeStatusInfo(server.mSwitchReply));
  }
  return server.mSwitchError;
}

void _WXServerConnectionSetActiveAudioSystemConfiguration(WXServerConnectionRef, QBDictionaryRef configuration) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mCalls.push_back("configuration");
  server.mConfigurations.push_back(ReadConfiguration(configuration));
}

namespace services {

void ResetWendrixServer() {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mReachable = true;
  server.mVocoderInfo = MakeIdleVocoderInfo();
  server.mCopyError = {0, 0};
  server.mTTYError = {0, 0};
  server.mSwitchReply = WendrixSwitchReply::kCompleted;
  server.mSwitchError = {0, 0};
  server.mCalls.clear();
  server.mConfigurations.clear();
}

void SetWendrixServerReachable(bool inReachable) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mReachable = inReachable;
}

void SetWendrixVocoderInfo(QBDictionaryRef inInfo, WXError inCopyError) {
  std::shared_ptr<const void> held = inInfo == nullptr ? nullptr : Hold(inInfo);
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mVocoderInfo = std::move(held);
  server.mCopyError = inCopyError;
}

void SetWendrixTTYModeError(WXError inError) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mTTYError = inError;
}

void SetWendrixSwitchReply(WendrixSwitchReply inReply, WXError inCallError) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  server.mSwitchReply = inReply;
  server.mSwitchError = inCallError;
}

size_t PostWendrixNotification(QBStringRef inName, QBDictionaryRef inInfo) {
  const std::shared_ptr<const void> info = inInfo == nullptr ? nullptr : Hold(inInfo);
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  size_t delivered = 0;
  for (const auto& entry : server.mConnections) {
    if (entry.second->mRegistered.count(Text(inName)) == 0) continue;
    QueueDelivery(server, *entry.second, inName, info);
    ++delivered;
  }
  return delivered;
}

std::vector<std::string> WendrixCalls() {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  return server.mCalls;
}

std::vector<WendrixAudioConfiguration> WendrixConfigurations() {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  return server.mConfigurations;
}

size_t WendrixLiveConnections() {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mMutex);
  return server.mConnections.size();
}

}  // namespace services
