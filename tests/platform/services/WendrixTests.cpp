/*
 * Drives the connection calls of the Wendrix server and checks what the client gets back, both as
 * direct results and as notifications. Each test starts from a reset server and a queue of its
 * own; Connect opens a connection whose handler turns each notification into a Delivery on that
 * queue. A test then sets the server's behaviour, posts or confirms something, and calls Drain
 * before it reads the deliveries. That order matters, because the handler writes the list without
 * a lock. The server's state is shared by the whole process, so settings would otherwise carry
 * over from one test to the next.
 */
#include "services/Wendrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace {

// One notification as the handler saw it, copied into plain values so that it can be checked after
// the dictionary is gone.
struct Delivery {
  std::string mName;
  std::vector<std::string> mKeys;
  int mStatus = -1;  // -1 absent, else 0 / 1
};

// Only reads the string and leaves its reference alone, so it suits borrowed names, dictionary
// values and constants.
std::string Text(QBStringRef inString) {
  char buffer[128] = {};
  QBStringGetCString(inString, buffer, sizeof(buffer), kQBStringEncodingUTF8);
  return buffer;
}

class WendrixServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::ResetWendrixServer();
    mQueue = dispatch::queue_create("wendrix test queue");
  }
  void TearDown() override {
    // Null when the test never connected or has released the connection itself.
    if (mConnection != nullptr) _WXServerConnectionRelease(mConnection);
  }

  void Connect() {
    // The handler keeps a pointer to the fixture, so the connection has to be released before the
    // fixture goes; TearDown does that.
    mConnection = _WXServerConnectionCreateOnTargetQueue(nullptr, QBSTR("Orvex"), mQueue,
                                                         [this](QBStringRef name, QBDictionaryRef info) {
                                                           Delivery delivery;
                                                           delivery.mName = Text(name);
                                                           const void* status = QBDictionaryGetValue(
                                                               info, kWXAudioSampleRateSwitchCompleteStatus);
                                                           // A missing status is left at -1, so the tests can
                                                           // tell it from one that is present and false.
                                                           if (status != nullptr) {
                                                             delivery.mStatus = QBBooleanGetValue(
                                                                 static_cast<QBBooleanRef>(status)) ? 1 : 0;
                                                           }
                                                           mDeliveries.push_back(delivery);
                                                         });
    ASSERT_NE(mConnection, nullptr);
  }
  // Work queued before this has run.
  void Drain() { dispatch::sync(mQueue, [] {}); }

  // Tells the server that a switch to this rate is done. The result is the call's own error; the
  // server's reply arrives separately, as a notification on mQueue.
  WXError Confirm(uint32_t inRate) {
    // The number is created as a signed 32-bit value and reads from this address, so the variable
    // must have exactly that type.
    const int32_t rate = static_cast<int32_t>(inRate);
    QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &rate);
    const void* keys[] = {kWXAudioVocoderI2SClockRate};
    const void* values[] = {number};
    QBDictionaryRef info =
        QBDictionaryCreate(nullptr, keys, values, 1, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
    const WXError error = _WXServerConnectionAudioSampleRateSwitchDidComplete(mConnection, info);
    QBRelease(info);
    QBRelease(number);
    return error;
  }

  dispatch::QueueRef mQueue;
  WXServerConnectionRef mConnection = nullptr;
  std::vector<Delivery> mDeliveries;  // written on mQueue, read after Drain
};

TEST_F(WendrixServerTest, AnUnreachableServerGivesNoConnection) {
  services::SetWendrixServerReachable(false);
  EXPECT_EQ(_WXServerConnectionCreateOnTargetQueue(nullptr, QBSTR("Orvex"), mQueue, nullptr), nullptr);
  // The attempt is recorded even though it gave no connection.
  EXPECT_EQ(services::WendrixCalls(), std::vector<std::string>{"create Orvex"});
  EXPECT_EQ(services::WendrixLiveConnections(), 0u);
}

TEST_F(WendrixServerTest, NotificationsReachOnlyRegisteredLiveConnections) {
  Connect();
  // The result is the number of connections the notification went to: 0 before registration and 1
  // after it.
  EXPECT_EQ(services::PostWendrixNotification(kWXDaemonReadyNotification, nullptr), 0u);
  _WXServerConnectionRegisterForNotification(mConnection, kWXDaemonReadyNotification);
  EXPECT_EQ(services::PostWendrixNotification(kWXDaemonReadyNotification, nullptr), 1u);
  Drain();
  ASSERT_EQ(mDeliveries.size(), 1u);
  EXPECT_EQ(mDeliveries[0].mName, "kWXDaemonReadyNotification");

  // Queued but not yet delivered when the connection goes: dropped.
  dispatch::suspend(mQueue);
  services::PostWendrixNotification(kWXDaemonReadyNotification, nullptr);
  _WXServerConnectionRelease(mConnection);
  // Keeps TearDown from releasing the connection a second time.
  mConnection = nullptr;
  dispatch::resume(mQueue);
  Drain();
  // The one delivery is still the first; the notification posted while the queue was suspended
  // added none.
  EXPECT_EQ(mDeliveries.size(), 1u);
}

TEST_F(WendrixServerTest, SwitchConfirmationsAreAnsweredAsTheServerIsSet) {
  struct Case {
    services::WendrixSwitchReply mReply;
    WXError mCallError;
    size_t mDeliveries;
    int mStatus;
  };
  // Columns are the reply, the call's own error, the number of deliveries and the status in the
  // delivery. In the last row the reply is a completed switch, but the call fails with {7, 3} and
  // no notification follows.
  const Case cases[] = {
      {services::WendrixSwitchReply::kCompleted, {0, 0}, 1, 1},
      {services::WendrixSwitchReply::kNotCompleted, {0, 0}, 1, 0},
      {services::WendrixSwitchReply::kWithoutStatus, {0, 0}, 1, -1},
      {services::WendrixSwitchReply::kSilent, {0, 0}, 0, -1},
      {services::WendrixSwitchReply::kCompleted, {7, 3}, 0, -1},
  };
  Connect();
  _WXServerConnectionRegisterForNotification(mConnection, kWXAudioSampleRateSwitchCompleteNotification);
  for (const Case& c : cases) {
    // The drain of the case before has already run, so no late delivery can land in the emptied
    // list.
    mDeliveries.clear();
    services::SetWendrixSwitchReply(c.mReply, c.mCallError);
    const WXError error = Confirm(16000);
    Drain();
    EXPECT_EQ(error.domain, c.mCallError.domain);
    EXPECT_EQ(error.error, c.mCallError.error);
    // Stops the test on a wrong count, so that the read of the first delivery below never touches
    // an empty list.
    ASSERT_EQ(mDeliveries.size(), c.mDeliveries);
    if (c.mDeliveries != 0) {
      EXPECT_EQ(mDeliveries[0].mStatus, c.mStatus);
    }
  }
  // The recorded rate is the one taken from the dictionary that Confirm built.
  EXPECT_EQ(services::WendrixCalls().back(), "switch 16000");
}

// What a copy of the vocoder information holds: the entry's text, or its number as decimal text.
std::string CopiedEntry(WXServerConnectionRef inConnection, QBStringRef inKey) {
  QBDictionaryRef info = nullptr;
  const WXError error = _WXServerConnectionCopyAudioVocoderInfo(inConnection, &info);
  // The error is looked at before the dictionary, so a failed call gives "error" whether or not it
  // also set info.
  if (error.domain != 0 || error.error != 0) return "error";
  if (info == nullptr) return "none";
  // Stays when the key is missing or its value is neither text nor number. With "error" and "none"
  // above, each way of getting no value has its own word.
  std::string text = "absent";
  const void* value = QBDictionaryGetValue(info, inKey);
  // The type is checked before the cast, because a dictionary value is an untyped pointer.
  if (value != nullptr && QBGetTypeID(value) == QBStringGetTypeID()) text = Text(static_cast<QBStringRef>(value));
  int32_t number = 0;
  if (value != nullptr && QBGetTypeID(value) == QBNumberGetTypeID() &&
      QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt32Type, &number)) {
    text = std::to_string(number);
  }
  // The copy belongs to the caller. The text has been taken out of it by now, so nothing returned
  // depends on it.
  QBRelease(info);
  return text;
}

TEST_F(WendrixServerTest, TheVocoderInformationIsCompleteUntilSetOtherwise) {
  Connect();
  // The values expected from a server that has just been reset, here and again after the reset
  // below.
  const struct {
    QBStringRef mKey;
    const char* mIdle;
  } entries[] = {{kWXAudioVocoderType, "AMR"}, {kWXAudioVocoderSampleRate, "8000"}, {kWXAudioVocoderI2SClockRate, "8000"}};
  for (const auto& entry : entries) EXPECT_EQ(CopiedEntry(mConnection, entry.mKey), entry.mIdle) << Text(entry.mKey);
  // No information and no error: the call succeeds and hands back a null dictionary.
  services::SetWendrixVocoderInfo(nullptr);
  EXPECT_EQ(CopiedEntry(mConnection, kWXAudioVocoderType), "none");
  // The same null information, now with an error from the call itself.
  services::SetWendrixVocoderInfo(nullptr, {1, 4});
  EXPECT_EQ(CopiedEntry(mConnection, kWXAudioVocoderType), "error");
  // The connection opened before the reset is used again afterwards, so a reset restores the
  // information without cutting off a live connection.
  services::ResetWendrixServer();
  for (const auto& entry : entries) EXPECT_EQ(CopiedEntry(mConnection, entry.mKey), entry.mIdle) << Text(entry.mKey);
}

TEST_F(WendrixServerTest, TheConfigurationIsReadAsSent) {
  Connect();
  // One input on and one off, so that a reader that kept only the enabled ones, or took each
  // listed key as enabled, would fail.
  const void* inputKeys[] = {kWXAudioBuiltInMic1Key, kWXAudioBuiltInMic2Key};
  const void* inputValues[] = {kQBBooleanTrue, kQBBooleanFalse};
  QBDictionaryRef inputs = QBDictionaryCreate(nullptr, inputKeys, inputValues, 2, &kQBTypeDictionaryKeyCallBacks,
                                              &kQBTypeDictionaryValueCallBacks);
  const void* ports[] = {kWXAudioHeadphonesWiredPort};
  QBArrayRef portArray = QBArrayCreate(nullptr, ports, 1, &kQBTypeArrayCallBacks);
  const void* keys[] = {kWXAudioInputsKey, kWXAudioNoiseReductionEnabledKey, kWXAudioConnectedPortsKey};
  const void* values[] = {inputs, kQBBooleanTrue, portArray};
  QBDictionaryRef configuration =
      QBDictionaryCreate(nullptr, keys, values, 3, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  _WXServerConnectionSetActiveAudioSystemConfiguration(mConnection, configuration);
  // The test gives up its references before it looks at the result, so what the server recorded
  // must not lean on them.
  QBRelease(configuration);
  QBRelease(portArray);
  QBRelease(inputs);

  const std::vector<services::WendrixAudioConfiguration> sent = services::WendrixConfigurations();
  ASSERT_EQ(sent.size(), 1u);
  // Each key is recorded under the text of its constant, with its own flag.
  EXPECT_EQ(sent[0].mInputs, (std::map<std::string, bool>{{"kWXAudioBuiltInMic1Key", true},
                                                          {"kWXAudioBuiltInMic2Key", false}}));
  // No outputs were sent, which gives an empty map.
  EXPECT_TRUE(sent[0].mOutputs.empty());
  // The setting was sent once, so there is one element, and it is true.
  EXPECT_EQ(sent[0].mNoiseReduction, std::vector<bool>{true});
  EXPECT_EQ(sent[0].mConnectedPorts, std::vector<std::string>{"kWXAudioHeadphonesWiredPort"});
}

}  // namespace
