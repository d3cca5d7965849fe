#include "harvold/HID.h"

#include "harvold/Internal.h"

#include <mutex>

namespace harvold {
namespace detail {

// Shared between a client and the work it queued, so queued work outlives the client safely.
struct HIDClientCore {
    std::mutex mutex;                // guards the fields below
    std::recursive_mutex callMutex;  // held while a callback runs; Cancel takes it to wait one out
    bool hasMatching = false;
    HIDUsage matching;
    HIDEventSystemClient::Executor executor;
    HIDEventSystemClient::EventCallback eventCallback;
    HIDEventSystemClient::ServiceCallback matchingCallback;
    std::map<std::uint64_t, HIDEventSystemClient::ServiceCallback> removalCallbacks;
    std::function<void()> cancelHandler;
    bool active = false;
    bool cancelled = false;
};

}  // namespace detail

namespace {

using Core = detail::HIDClientCore;

struct ServiceState {
    std::uint32_t page = 0;
    std::uint32_t usage = 0;
    std::map<HIDUsage, bool> keys;
};

struct World {
    std::mutex mutex;
    std::map<std::uint64_t, ServiceState> services;
    std::uint64_t nextID = 1;
    std::vector<std::weak_ptr<Core>> clients;
};

World& W() {
    static World world;
    return world;
}

bool Matches(const Core& c, const ServiceState& s) {
    return !c.hasMatching || (c.matching.page == s.page && c.matching.usage == s.usage);
}

HIDService MakeService(std::uint64_t id, const ServiceState& s) { return HIDService(id, s.page, s.usage); }

// Caller holds the world mutex; cores are locked one at a time below it.
std::vector<std::shared_ptr<Core>> LiveClients(World& w) {
    std::vector<std::shared_ptr<Core>> out;
    for (auto it = w.clients.begin(); it != w.clients.end();) {
        if (auto c = it->lock()) {
            out.push_back(std::move(c));
            ++it;
        } else {
            it = w.clients.erase(it);
        }
    }
    return out;
}

// Runs fn on the client's queue unless the client is cancelled by then.
void PostTo(const std::shared_ptr<Core>& core, std::function<void(Core&)> fn) {
    HIDEventSystemClient::Executor executor;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        if (core->cancelled || !core->active) return;
        executor = core->executor;
    }
    auto work = [core, fn = std::move(fn)] {
        std::lock_guard<std::recursive_mutex> call(core->callMutex);
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->cancelled) return;
        }
        fn(*core);
    };
    if (executor)
        executor(std::move(work));
    else
        detail::Post(std::move(work));
}

void RaiseKeyEvent(std::uint64_t id, const ServiceState& s, HIDUsage usage, bool down,
                   std::vector<std::pair<std::shared_ptr<Core>, std::function<void(Core&)>>>& out,
                   World& w) {
    const HIDKeyboardEvent event{usage, down, id};
    const HIDService service = MakeService(id, s);
    for (auto& c : LiveClients(w)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (!Matches(*c, s)) continue;
        out.emplace_back(c, [event, service](Core& core) {
            HIDEventSystemClient::EventCallback cb;
            {
                std::lock_guard<std::mutex> coreLock(core.mutex);
                cb = core.eventCallback;
            }
            if (cb) cb(event, service);
        });
    }
}

using PendingPosts = std::vector<std::pair<std::shared_ptr<Core>, std::function<void(Core&)>>>;

void Flush(PendingPosts& posts) {
    for (auto& [core, fn] : posts) PostTo(core, std::move(fn));
}

// A number as C writes it and nothing around it: decimal, octal after a 0, hexadecimal after 0x
// or 0X; no blank, no sign.
bool ParseNumber(const std::string& text, std::uint32_t& out) {
    unsigned base = 10;
    std::size_t i = 0;
    if (text.size() > 1 && text[0] == '0') {
        const bool hex = text[1] == 'x' || text[1] == 'X';
        base = hex ? 16 : 8;
        i = hex ? 2 : 1;
    }
    if (i >= text.size()) return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : base;
        if (digit >= base) return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// A key list of the profile, at: keys "<usagePage>:<usage>", states true, false or an integer.
std::map<HIDUsage, bool> ParseKeys(const tellix::ProfileDocument& doc, const nlohmann::json& keys,
                                   const tellix::JsonPath& at) {
    std::map<HIDUsage, bool> out;
    for (auto k = keys.begin(); k != keys.end(); ++k) {
        const std::string& key = k.key();
        HIDUsage usage;
        if (!ParseHIDUsage(key, &usage)) {
            doc.Fail(at + tellix::JsonPath{{key}}, "a usage is \"<usagePage>:<usage>\", each a 32-bit number");
        }
        out[usage] = k.value().is_boolean() ? k.value().get<bool>() : k.value() != 0;
    }
    return out;
}

std::uint64_t AddServiceLocked(World& w, ServiceState state, PendingPosts& posts) {
    const std::uint64_t id = w.nextID++;
    auto& s = w.services[id] = std::move(state);
    const HIDService service = MakeService(id, s);
    for (auto& c : LiveClients(w)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (!Matches(*c, s)) continue;
        posts.emplace_back(c, [service](Core& core) {
            HIDEventSystemClient::ServiceCallback cb;
            {
                std::lock_guard<std::mutex> coreLock(core.mutex);
                cb = core.matchingCallback;
            }
            if (cb) cb(service);
        });
    }
    return id;
}

// Caller holds the world mutex.
std::uint64_t FirstServiceWith(const World& w, HIDUsage primary) {
    for (const auto& [id, s] : w.services) {
        if (s.page == primary.page && s.usage == primary.usage) return id;
    }
    return 0;
}

bool SetKeyLocked(World& w, std::uint64_t id, HIDUsage usage, bool down, PendingPosts& posts) {
    auto it = w.services.find(id);
    if (it == w.services.end()) return false;
    it->second.keys[usage] = down;
    RaiseKeyEvent(id, it->second, usage, down, posts, w);
    return true;
}

}  // namespace

std::optional<HIDKeyboardEvent> HIDService::CopyEvent(HIDUsage usage) const {
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto s = w.services.find(mID);
    if (s == w.services.end()) return std::nullopt;
    auto k = s->second.keys.find(usage);
    if (k == s->second.keys.end()) return std::nullopt;
    return HIDKeyboardEvent{usage, k->second, mID};
}

HIDEventSystemClient::HIDEventSystemClient() : mCore(std::make_shared<Core>()) {
    detail::EnsureLoaded();
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.clients.push_back(mCore);
}

HIDEventSystemClient::~HIDEventSystemClient() { Cancel(); }

void HIDEventSystemClient::SetMatching(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    mCore->hasMatching = true;
    mCore->matching = {primaryUsagePage, primaryUsage};
}

std::vector<HIDService> HIDEventSystemClient::CopyServices() const {
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::lock_guard<std::mutex> coreLock(mCore->mutex);
    std::vector<HIDService> out;
    for (const auto& [id, s] : w.services) {
        if (Matches(*mCore, s)) out.push_back(MakeService(id, s));
    }
    return out;
}

void HIDEventSystemClient::SetDispatchQueue(Executor executor) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    mCore->executor = std::move(executor);
}

void HIDEventSystemClient::RegisterEventCallback(EventCallback callback) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    mCore->eventCallback = std::move(callback);
}

void HIDEventSystemClient::UnregisterEventCallback() { RegisterEventCallback(nullptr); }

void HIDEventSystemClient::RegisterDeviceMatchingCallback(ServiceCallback callback) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    mCore->matchingCallback = std::move(callback);
}

void HIDEventSystemClient::UnregisterDeviceMatchingCallback() { RegisterDeviceMatchingCallback(nullptr); }

void HIDEventSystemClient::RegisterRemovalCallback(std::uint64_t serviceID, ServiceCallback callback) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (callback)
        mCore->removalCallbacks[serviceID] = std::move(callback);
    else
        mCore->removalCallbacks.erase(serviceID);
}

void HIDEventSystemClient::SetCancelHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    mCore->cancelHandler = std::move(handler);
}

void HIDEventSystemClient::Activate() {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (!mCore->cancelled) mCore->active = true;
}

void HIDEventSystemClient::Cancel() {
    std::function<void()> handler;
    Executor executor;
    {
        std::lock_guard<std::mutex> lock(mCore->mutex);
        if (mCore->cancelled) return;
        mCore->cancelled = true;
        handler = std::move(mCore->cancelHandler);
        executor = mCore->executor;
    }
    { std::lock_guard<std::recursive_mutex> wait(mCore->callMutex); }
    if (!handler) return;
    if (executor)
        executor(std::move(handler));
    else
        detail::Post(std::move(handler));
}

std::uint64_t FindHIDService(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage) {
    detail::EnsureLoaded();
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    return FirstServiceWith(w, HIDUsage{primaryUsagePage, primaryUsage});
}

bool GetHIDVendorKeyState(std::uint32_t usagePage, std::uint32_t usage) {
    detail::EnsureLoaded();
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    const std::uint64_t id = FirstServiceWith(w, kVendorKeyServiceUsage);
    if (id == 0) return false;
    const auto& keys = w.services[id].keys;
    auto k = keys.find(HIDUsage{usagePage, usage});
    return k != keys.end() && k->second;
}

std::uint64_t AddHIDService(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage, std::map<HIDUsage, bool> keys) {
    detail::EnsureLoaded();
    PendingPosts posts;
    std::uint64_t id;
    {
        World& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        id = AddServiceLocked(w, ServiceState{primaryUsagePage, primaryUsage, std::move(keys)}, posts);
    }
    Flush(posts);
    return id;
}

void RemoveHIDService(std::uint64_t serviceID) {
    detail::EnsureLoaded();
    PendingPosts posts;
    {
        World& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        auto it = w.services.find(serviceID);
        if (it == w.services.end()) return;
        const HIDService service = MakeService(serviceID, it->second);
        w.services.erase(it);
        for (auto& c : LiveClients(w)) {
            std::lock_guard<std::mutex> coreLock(c->mutex);
            auto r = c->removalCallbacks.find(serviceID);
            if (r == c->removalCallbacks.end()) continue;
            auto cb = std::move(r->second);
            c->removalCallbacks.erase(r);
            posts.emplace_back(c, [cb, service](Core&) { cb(service); });
        }
    }
    Flush(posts);
}

bool SetHIDKeyState(std::uint64_t serviceID, HIDUsage usage, bool down) {
    detail::EnsureLoaded();
    PendingPosts posts;
    bool found;
    {
        World& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        found = SetKeyLocked(w, serviceID, usage, down, posts);
    }
    Flush(posts);
    return found;
}

void SetHIDVendorKeyState(std::uint32_t usagePage, std::uint32_t usage, bool down) {
    detail::EnsureLoaded();
    PendingPosts posts;
    {
        World& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        std::uint64_t id = FirstServiceWith(w, kVendorKeyServiceUsage);
        if (id == 0) id = AddServiceLocked(w, ServiceState{kVendorKeyServiceUsage.page, kVendorKeyServiceUsage.usage, {}}, posts);
        SetKeyLocked(w, id, HIDUsage{usagePage, usage}, down, posts);
    }
    Flush(posts);
}

bool ParseHIDUsage(const std::string& text, HIDUsage* usage) {
    const std::size_t colon = text.find(':');
    HIDUsage parsed;
    if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), parsed.page) ||
        !ParseNumber(text.substr(colon + 1), parsed.usage)) {
        return false;
    }
    *usage = parsed;
    return true;
}

void SetCoverClosed(bool closed) {
    detail::EnsureLoaded();
    PendingPosts posts;
    {
        World& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        std::uint64_t id = FirstServiceWith(w, kCoverServiceUsage);
        if (id == 0) id = AddServiceLocked(w, ServiceState{kCoverServiceUsage.page, kCoverServiceUsage.usage, {}}, posts);
        SetKeyLocked(w, id, kCoverOpenKey, true, posts);
        SetKeyLocked(w, id, kCoverFlapKey, closed, posts);
    }
    Flush(posts);
}

namespace detail {

HIDData ParseHID(const tellix::ProfileDocument& doc) {
    HIDData data;
    const auto hid = doc.root.find("hid");
    if (hid == doc.root.end()) return data;
    if (const auto vendorKeys = hid->find("vendorKeys"); vendorKeys != hid->end()) {
        data.services.push_back(HIDServiceData{kVendorKeyServiceUsage.page, kVendorKeyServiceUsage.usage,
                                               ParseKeys(doc, *vendorKeys, {{"hid"}, {"vendorKeys"}})});
    }
    if (const auto list = hid->find("services"); list != hid->end()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto& s = (*list)[i];
            HIDServiceData sd;
            sd.page = s["primaryUsagePage"].get<std::uint32_t>();
            sd.usage = s["primaryUsage"].get<std::uint32_t>();
            if (s.contains("keys"))
                sd.keys = ParseKeys(doc, s["keys"], {{"hid"}, {"services"}, {"", i, true}, {"keys"}});
            data.services.push_back(std::move(sd));
        }
    }
    return data;
}

void CommitHID(HIDData data) {
    World& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.services.clear();
    for (auto& s : data.services) w.services[w.nextID++] = ServiceState{s.page, s.usage, std::move(s.keys)};
}

}  // namespace detail
}  // namespace harvold
