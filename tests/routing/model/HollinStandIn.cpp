// A stand-in statistics library for the tests: it keeps every single message it is sent, with
// its two integer arguments, for the test to read back through HollinStandInMessage, and every
// message sent for a reporter ID (HollinStandInReporterMessage).
#include <cstdint>
#include <mutex>
#include <vector>

#include "fennick/QBBase.h"
#include "fennick/QBDictionary.h"

namespace {

struct Message {
  QBDictionaryRef dictionary;
  int32_t category;
  int32_t type;
};

// Gives the kept messages back when the library goes.
struct Messages : std::vector<Message> {
  ~Messages() {
    for (const Message& message : *this) QBRelease(message.dictionary);
  }
};

std::mutex sMutex;
Messages sMessages;
Messages sReporterMessages;
std::vector<int64_t> sReporters;  // one per reporter message

}  // namespace

extern "C" __attribute__((visibility("default"))) void VLReportingClientSendSingleMessage(QBDictionaryRef message,
                                                                                          int32_t category,
                                                                                          int32_t type) {
  std::lock_guard<std::mutex> lock(sMutex);
  sMessages.push_back({static_cast<QBDictionaryRef>(QBRetain(message)), category, type});
}

extern "C" __attribute__((visibility("default"))) void VLReportingClientSendMessage(int64_t reporter,
                                                                                    QBDictionaryRef message,
                                                                                    int32_t category, int32_t type) {
  std::lock_guard<std::mutex> lock(sMutex);
  sReporterMessages.push_back({static_cast<QBDictionaryRef>(QBRetain(message)), category, type});
  sReporters.push_back(reporter);
}

extern "C" __attribute__((visibility("default"))) uint32_t HollinStandInReporterMessageCount() {
  std::lock_guard<std::mutex> lock(sMutex);
  return static_cast<uint32_t>(sReporterMessages.size());
}

// The message stays owned by the stand-in.
extern "C" __attribute__((visibility("default"))) QBDictionaryRef HollinStandInReporterMessage(uint32_t index,
                                                                                               int64_t* reporter,
                                                                                               int32_t* category,
                                                                                               int32_t* type) {
  std::lock_guard<std::mutex> lock(sMutex);
  if (index >= sReporterMessages.size()) return nullptr;
  *reporter = sReporters[index];
  *category = sReporterMessages[index].category;
  *type = sReporterMessages[index].type;
  return sReporterMessages[index].dictionary;
}

extern "C" __attribute__((visibility("default"))) uint32_t HollinStandInMessageCount() {
  std::lock_guard<std::mutex> lock(sMutex);
  return static_cast<uint32_t>(sMessages.size());
}

// The message stays owned by the stand-in.
extern "C" __attribute__((visibility("default"))) QBDictionaryRef HollinStandInMessage(uint32_t index,
                                                                                       int32_t* category,
                                                                                       int32_t* type) {
  std::lock_guard<std::mutex> lock(sMutex);
  if (index >= sMessages.size()) return nullptr;
  *category = sMessages[index].category;
  *type = sMessages[index].type;
  return sMessages[index].dictionary;
}

// Drops every kept message, so that a test reads only what it sent itself.
extern "C" __attribute__((visibility("default"))) void HollinStandInForget() {
  std::lock_guard<std::mutex> lock(sMutex);
  for (const Message& message : sMessages) QBRelease(message.dictionary);
  for (const Message& message : sReporterMessages) QBRelease(message.dictionary);
  sMessages.clear();
  sReporterMessages.clear();
  sReporters.clear();
}
