#pragma once
// HID event system stand-in: services with a primary usage and key states, clients that match
// them and receive keyboard events on their dispatch queue (harvold's delivery thread when none
// is set). Client calls from any non-IO thread; the HID mutex guards services and client lists.

#include "harvold/Harvold.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harvold {

struct HIDUsage {
    std::uint32_t page = 0;
    std::uint32_t usage = 0;
    bool operator<(const HIDUsage& o) const { return page != o.page ? page < o.page : usage < o.usage; }
    bool operator==(const HIDUsage& o) const { return page == o.page && usage == o.usage; }
};

// "<usagePage>:<usage>", each number as C writes it (11, 0xFF09, octal after a 0) and within 32
// bits, with no blank or sign, as profiles and scenarios name a usage; false for anything else.
bool ParseHIDUsage(const std::string& text, HIDUsage* usage);

struct HIDKeyboardEvent {
    HIDUsage usage;
    bool down = false;
    std::uint64_t serviceID = 0;
};

// A service seen by a client: its identity, and live queries of its current key events.
class HIDService {
public:
    HIDService(std::uint64_t id, std::uint32_t primaryUsagePage, std::uint32_t primaryUsage)
        : mID(id), mPrimaryUsagePage(primaryUsagePage), mPrimaryUsage(primaryUsage) {}
    std::uint64_t RegistryID() const { return mID; }
    std::uint32_t PrimaryUsagePage() const { return mPrimaryUsagePage; }
    std::uint32_t PrimaryUsage() const { return mPrimaryUsage; }
    // The current keyboard event for a usage; nothing when the service is gone or lacks the key.
    std::optional<HIDKeyboardEvent> CopyEvent(HIDUsage usage) const;

private:
    std::uint64_t mID;
    std::uint32_t mPrimaryUsagePage;
    std::uint32_t mPrimaryUsage;
};

namespace detail {
struct HIDClientCore;
}

class HIDEventSystemClient {
public:
    using Executor = std::function<void(std::function<void()>)>;
    using EventCallback = std::function<void(const HIDKeyboardEvent&, const HIDService&)>;
    using ServiceCallback = std::function<void(const HIDService&)>;

    HIDEventSystemClient();
    ~HIDEventSystemClient();  // cancels
    HIDEventSystemClient(const HIDEventSystemClient&) = delete;
    HIDEventSystemClient& operator=(const HIDEventSystemClient&) = delete;

    // Without matching a client sees every service.
    void SetMatching(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage);
    std::vector<HIDService> CopyServices() const;

    void SetDispatchQueue(Executor executor);
    void RegisterEventCallback(EventCallback callback);
    void UnregisterEventCallback();
    void RegisterDeviceMatchingCallback(ServiceCallback callback);
    void UnregisterDeviceMatchingCallback();
    void RegisterRemovalCallback(std::uint64_t serviceID, ServiceCallback callback);
    void SetCancelHandler(std::function<void()> handler);
    // Nothing is delivered before activation.
    void Activate();
    // Once this returns no callback runs again (a running one has finished unless Cancel is
    // called from inside it); the cancel handler is then queued last.
    void Cancel();

private:
    std::shared_ptr<detail::HIDClientCore> mCore;
};

inline constexpr HIDUsage kVendorKeyServiceUsage{0xFF00, 0x29};
inline constexpr HIDUsage kCoverServiceUsage{11, 1};
inline constexpr HIDUsage kCoverOpenKey{0xFF09, 1};
inline constexpr HIDUsage kCoverFlapKey{0xFF09, 2};

// Key-down state of a usage on the first vendor-key service; false without one.
bool GetHIDVendorKeyState(std::uint32_t usagePage, std::uint32_t usage);

// Test controls. Adding or removing a service tells matching clients; a key change raises a
// keyboard event on the clients that match the service.
std::uint64_t AddHIDService(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage,
                            std::map<HIDUsage, bool> keys = {});
void RemoveHIDService(std::uint64_t serviceID);
bool SetHIDKeyState(std::uint64_t serviceID, HIDUsage usage, bool down);  // false: no such service
// The first service with that primary usage; 0 when there is none.
std::uint64_t FindHIDService(std::uint32_t primaryUsagePage, std::uint32_t primaryUsage);
void SetHIDVendorKeyState(std::uint32_t usagePage, std::uint32_t usage, bool down);  // adds the service if needed
// The cover: its open key stays down, the flap key is down while closed.
void SetCoverClosed(bool closed);

}  // namespace harvold
