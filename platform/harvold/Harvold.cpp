#include "harvold/Harvold.h"

#include "harvold/Internal.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace harvold {
namespace {

struct LoadState {
    std::mutex mutex;
    bool loaded = false;
    std::string lastError;
};

LoadState& Load() {
    static LoadState state;
    return state;
}

void CommitAll(detail::TreeData tree, detail::HIDData hid, detail::PowerData power) {
    detail::CommitDeviceTree(std::move(tree));
    detail::CommitHID(std::move(hid));
    detail::CommitPower(std::move(power));
}

// The keys and kinds of the three sections; the parsers check what the trees cannot say.
using tellix::KeyTree;

const KeyTree& DeviceTreeKeys() {
    static const KeyTree tree = KeyTree(KeyTree::kObject)
                                    .Values(KeyTree(KeyTree::kObject)
                                                .Values(KeyTree(KeyTree::kString | KeyTree::kInteger | KeyTree::kObject)
                                                            .Require("data", KeyTree(KeyTree::kString))));
    return tree;
}

const KeyTree& HIDKeys() {
    static const KeyTree tree = [] {
        const KeyTree keys = KeyTree(KeyTree::kObject).Values(KeyTree(KeyTree::kBoolean | KeyTree::kInteger));
        const KeyTree usage = KeyTree(KeyTree::kInteger).Range(0, UINT32_MAX);
        return KeyTree(KeyTree::kObject)
            .Key("vendorKeys", keys)
            .Key("services", KeyTree(KeyTree::kArray)
                                 .Elements(KeyTree(KeyTree::kObject)
                                               .Require("primaryUsagePage", usage)
                                               .Require("primaryUsage", usage)
                                               .Key("keys", keys)));
    }();
    return tree;
}

// The adapter's details the plug-in reads ("FamilyCode" as a 32-bit code, "IsWireless") and the
// ones a profile shows a person: a misspelt one would read as an adapter without it.
const KeyTree& PowerSourceKeys() {
    static const KeyTree tree =
        KeyTree(KeyTree::kObject)
            .Key("externalAdapter", KeyTree(KeyTree::kObject | KeyTree::kNull)
                                        .Key("FamilyCode", KeyTree(KeyTree::kInteger).Range(INT32_MIN, UINT32_MAX))
                                        .Key("IsWireless", KeyTree(KeyTree::kBoolean))
                                        .Key("Watts", KeyTree(KeyTree::kNumber))
                                        .Key("Name", KeyTree(KeyTree::kString)));
    return tree;
}

void ParseAndCommit(const std::string& path) {
    const tellix::ProfileDocumentRef doc = tellix::ReadProfileDocument(
        path, {{"deviceTree", &DeviceTreeKeys()}, {"hid", &HIDKeys()}, {"powerSource", &PowerSourceKeys()}});
    auto tree = detail::ParseDeviceTree(*doc);
    auto hid = detail::ParseHID(*doc);
    auto power = detail::ParsePower(*doc);
    CommitAll(std::move(tree), std::move(hid), std::move(power));
}

// One serial thread for notices of clients that gave no queue of their own.
class DeliveryThread {
public:
    ~DeliveryThread() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mChanged.notify_all();
        if (mThread.joinable()) mThread.join();
    }

    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping) return;
        mQueue.push_back(std::move(work));
        if (!mThread.joinable()) mThread = std::thread([this] { Run(); });
        mChanged.notify_all();
    }

    void Drain() {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id()) return;
        mChanged.wait(lock, [&] { return mQueue.empty() && !mBusy; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mChanged.wait(lock, [&] { return mStopping || !mQueue.empty(); });
            if (mStopping) return;
            auto work = std::move(mQueue.front());
            mQueue.pop_front();
            mBusy = true;
            lock.unlock();
            try {
                work();
            } catch (const std::exception& e) {
                std::cerr << "harvold: delivered callback threw: " << e.what() << "\n";
            } catch (...) {
                std::cerr << "harvold: delivered callback threw\n";
            }
            lock.lock();
            mBusy = false;
            mChanged.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mQueue;
    bool mBusy = false;
    bool mStopping = false;
    std::thread mThread;
};

DeliveryThread& Delivery() {
    static DeliveryThread thread;
    return thread;
}

}  // namespace

namespace detail {

void EnsureLoaded() {
    LoadState& s = Load();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.loaded) return;
    s.loaded = true;
    const std::string path = tellix::ResolveProfilePath();
    try {
        ParseAndCommit(path);
        s.lastError.clear();
    } catch (const ProfileError& e) {
        s.lastError = e.what();
        std::cerr << "harvold: " << e.what() << "; device tree, HID services and power source are empty\n";
    }
}

void Post(std::function<void()> work) { Delivery().Post(std::move(work)); }

}  // namespace detail

void LoadProfile(const std::string& path) {
    LoadState& s = Load();
    std::lock_guard<std::mutex> lock(s.mutex);
    ParseAndCommit(path);
    s.loaded = true;
    s.lastError.clear();
}

std::string LastProfileError() {
    LoadState& s = Load();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}

void Reset() {
    LoadState& s = Load();
    std::lock_guard<std::mutex> lock(s.mutex);
    CommitAll({}, {}, {});
    detail::DropHandles();
    s.loaded = false;
    s.lastError.clear();
}

void WaitForDeliveries() { Delivery().Drain(); }

}  // namespace harvold
