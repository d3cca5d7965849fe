#include "services/Yalvek.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "fennick/QBString.h"

const QBStringRef kYalvekPowerTimeScaleInstantaneous = QBSTR("YalvekPowerTimeScaleInstantaneous");
const QBStringRef kYalvekPowerTimeScale100ms = QBSTR("YalvekPowerTimeScale100ms");
const QBStringRef kYalvekPowerTimeScale1s = QBSTR("YalvekPowerTimeScale1s");
const QBStringRef kYalvekPowerTimeScaleThermal = QBSTR("YalvekPowerTimeScaleThermal");

namespace {

std::mutex& Mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

std::optional<std::set<uint32_t>>& SupportedClients() {
  static std::optional<std::set<uint32_t>>* const clients = new std::optional<std::set<uint32_t>>();
  return *clients;
}

std::set<uint32_t> ClientsFromEnvironment() {
  std::set<uint32_t> clients;
  const char* text = std::getenv("ORVEX_YALVEK_CLIENTS");
  if (text == nullptr) return clients;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str(), &end, 10);
    if (end != item.c_str() && *end == '\0' && value <= UINT32_MAX) clients.insert(static_cast<uint32_t>(value));
  }
  return clients;
}

}  // namespace

bool YalvekAgentIsYalvekSupportedForClient(uint32_t inClient) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (!SupportedClients()) SupportedClients() = ClientsFromEnvironment();
  return SupportedClients()->count(inClient) != 0;
}

namespace services {

void SetYalvekSupportedClients(std::set<uint32_t> inClients) {
  std::lock_guard<std::mutex> lock(Mutex());
  SupportedClients() = std::move(inClients);
}

}  // namespace services
