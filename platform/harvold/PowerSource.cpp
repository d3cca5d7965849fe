#include "harvold/PowerSource.h"

#include "harvold/Internal.h"

#include <memory>
#include <mutex>

namespace harvold {
namespace {

struct Registration {
    std::recursive_mutex callMutex;  // held while the handler runs; cancel waits on it
    bool active = true;
    std::function<void()> handler;
};

struct Power {
    std::mutex mutex;
    std::optional<PowerAdapterDetails> adapter;
    std::map<int, std::shared_ptr<Registration>> registrations;
    int nextToken = 1;
};

Power& P() {
    static Power power;
    return power;
}

void NotifyAll(std::vector<std::shared_ptr<Registration>> regs) {
    for (auto& reg : regs) {
        detail::Post([reg] {
            std::lock_guard<std::recursive_mutex> call(reg->callMutex);
            if (reg->active) reg->handler();
        });
    }
}

}  // namespace

std::optional<PowerAdapterDetails> CopyExternalPowerAdapterDetails() {
    detail::EnsureLoaded();
    Power& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.adapter;
}

int RegisterPowerSourceChange(std::function<void()> handler) {
    if (!handler) return -1;
    auto reg = std::make_shared<Registration>();
    reg->handler = std::move(handler);
    Power& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    const int token = p.nextToken++;
    p.registrations.emplace(token, std::move(reg));
    return token;
}

void CancelPowerSourceChange(int token) {
    std::shared_ptr<Registration> reg;
    {
        Power& p = P();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.registrations.find(token);
        if (it == p.registrations.end()) return;
        reg = std::move(it->second);
        p.registrations.erase(it);
    }
    std::lock_guard<std::recursive_mutex> call(reg->callMutex);
    reg->active = false;
}

void SetExternalPowerAdapterDetails(std::optional<PowerAdapterDetails> details) {
    detail::EnsureLoaded();
    std::vector<std::shared_ptr<Registration>> regs;
    {
        Power& p = P();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.adapter == details) return;
        p.adapter = std::move(details);
        for (auto& kv : p.registrations) regs.push_back(kv.second);
    }
    NotifyAll(std::move(regs));
}

namespace detail {

PowerData ParsePower(const tellix::ProfileDocument& doc) {
    PowerData data;
    const auto ps = doc.root.find("powerSource");
    if (ps == doc.root.end() || !ps->contains("externalAdapter") || (*ps)["externalAdapter"].is_null()) return data;
    PowerAdapterDetails details;
    for (const auto& item : (*ps)["externalAdapter"].items()) {
        const std::string& key = item.key();
        const nlohmann::json& v = item.value();
        // An integer is kept as one (one beyond 64 bits signed is refused, never taken as a float).
        const tellix::JsonPath at = {{"powerSource"}, {"externalAdapter"}, {key}};
        if (v.is_boolean())
            details[key] = v.get<bool>();
        else if (v.is_number_integer())
            details[key] = doc.Read(at, [&] { return tellix::NumberAs<std::int64_t>(v); });
        else if (v.is_number())
            details[key] = doc.Read(at, [&] { return tellix::NumberAs<double>(v); });
        else
            details[key] = v.get<std::string>();
    }
    data.adapter = std::move(details);
    return data;
}

void CommitPower(PowerData data) {
    Power& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.adapter = std::move(data.adapter);
}

}  // namespace detail
}  // namespace harvold
