#include "tellix/Tellix.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tellix {
namespace {

template <typename V>
using Table = std::map<std::string, V, std::less<>>;

struct Snapshot {
    Table<Answer> answers;  // by question, each under its hashed spelling (Canonical)
    Table<Table<bool>> flags;
    Table<std::string> systemInfo;
};

struct Registration {
    std::vector<std::string> canonicalKeys;
    std::vector<std::string> keys;
    std::shared_ptr<AnswerChangeHandler> handler;
};

struct Notice {
    int token;
    std::string key;
};

// All state lives here; one mutex guards it. The notification thread runs handlers unlocked.
struct Service {
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;
    Snapshot state;
    std::string lastError;
    Table<Table<std::uint64_t>> flagQueries;  // kept across Reset: what the process asked

    std::map<int, Registration> registrations;
    int nextToken = 1;
    std::deque<Notice> notices;
    int runningToken = 0;
    bool stopping = false;
    std::thread worker;

    ~Service() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }
};

Service& S() {
    static Service service;
    return service;
}

bool IsHashedKey(std::string_view key) { return !key.empty() && key.front() == '#'; }

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The hashed form of any key, so that plain and hashed spellings of one question compare equal.
std::string Canonical(std::string_view key) {
    if (IsHashedKey(key)) return "#" + Lower(key.substr(1));
    return "#" + HashQuestionKey(key);
}

// The questions the plug-in asks and the answer each takes: a profile answers no other (a
// misspelt question would leave the plug-in on its default), and each in its kind. Questions the
// plug-in asks only by hash are listed by their hash.
struct Questions {
    std::map<std::string, KeyTree, std::less<>> plain;
    std::map<std::string, const KeyTree*, std::less<>> hashed;  // "#<hash>" of every question
    std::vector<std::string> names;                             // the plain ones, for suggestions
};

const Questions& KnownQuestions() {
    static const Questions* const questions = [] {
        auto* q = new Questions();
        const KeyTree boolean(KeyTree::kBoolean);
        // Integers as wide as the plug-in reads each: a wider answer would fail its start-up or be cut.
        const KeyTree integer(KeyTree::kInteger);
        const KeyTree int32 =
            KeyTree(KeyTree::kInteger)
                .Range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        const KeyTree uint32 = KeyTree(KeyTree::kInteger).Range(0, std::numeric_limits<std::uint32_t>::max());
        const KeyTree text(KeyTree::kString);
        const KeyTree data = KeyTree(KeyTree::kObject).Require("data", KeyTree(KeyTree::kString));
        const std::pair<const char*, const KeyTree*> plain[] = {
            {"ProductType", &integer},
            {"DeviceClassNumber", &integer},
            {"AcousticID", &int32},
            {"MicrophoneCount", &uint32},
            {"InternalBuild", &boolean},
            {"IsUIBuild", &boolean},
            {"ReleaseType", &text},
            {"HasBaseband", &boolean},
            {"BasebandChipset", &text},
            {"DeviceSupportsStereoAudioRecording", &boolean},
            {"DeviceSupportsNembraBargeIn", &boolean},
            {"DeviceSupportsUSBTypeC", &boolean},
            {"DeviceSupportsQuillon", &boolean},
            {"RendleCapability", &boolean},
            {"RegionalBehaviorShutterClick", &boolean},
            {"assistant", &boolean},
            {"HapticActuatorAudioOutput", &boolean},
            {"SupportsAccessoryDeviceIdentifiers", &boolean},
            {"UserAssignedDeviceName", &text},
            {"device-name-localized", &text},
            {"MicrophoneTrimGainCalibration", &data},
        };
        for (const auto& [name, tree] : plain) q->plain.emplace(name, *tree);
        for (const auto& [name, tree] : q->plain) {
            q->hashed.emplace("#" + HashQuestionKey(name), &tree);
            q->names.push_back(name);
        }
        // Asked by hash alone, each for a boolean.
        static const KeyTree sBoolean(KeyTree::kBoolean);
        for (const char* hash : {"4b7e19c2d8a0f356", "8a308ae41589ce8a", "9c3d5e1f20a7b846", "25ad0edba79dc3de",
                                 "7f4ddc09d318fee3", "dd09b1392577a6a8", "5e0a7c3b91d46f28"}) {
            q->hashed.emplace(std::string("#") + hash, &sBoolean);
        }
        return q;
    }();
    return *questions;
}

bool IsHashText(std::string_view key) {
    return key.size() == 17 && key.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string_view::npos;
}

// The feature flags the plug-in asks, by domain.
const KeyTree& FeatureFlagKeys() {
    static const KeyTree tree = [] {
        const std::pair<const char*, std::vector<const char*>> domains[] = {
            {"Orvex",
             {"additive_routing", "morvishEnabled", "multi_channel_audio_for_talvon", "nembra_ducking_for_speaker",
              "nembra_recording_flexibility", "remap_movie_mode_to_general", "spatial_capture_demo", "spp_hal_graph",
              "stereo_capture_interface", "talvon_requires_tap_stream", "vspd_in_play_and_record"}},
            {"BluetoothFeatures", {"AnnounceTelephony", "RingtoneOverA2DP"}},
            {"Nembra", {"hang_up"}},
        };
        KeyTree flags(KeyTree::kObject);
        for (const auto& [domain, names] : domains) {
            KeyTree domainFlags(KeyTree::kObject);
            for (const char* name : names) domainFlags.Key(name, KeyTree(KeyTree::kBoolean));
            flags.Key(domain, std::move(domainFlags));
        }
        return flags;
    }();
    return tree;
}

// The system information the plug-in reads by name, each a text.
const KeyTree& SystemInfoKeys() {
    static const KeyTree tree = KeyTree(KeyTree::kObject).Key("hw.model", KeyTree(KeyTree::kString));
    return tree;
}

// One answer of the profile, checked against its question.
Answer ParseAnswer(const ProfileDocument& doc, const std::string& key, const nlohmann::json& v) {
    const JsonPath at{{"capabilities"}, {key}};
    const Questions& questions = KnownQuestions();
    const KeyTree* tree = nullptr;
    if (IsHashedKey(key)) {
        if (!IsHashText(key)) doc.Fail(at, "a question asked by hash is \"#\" and 16 hexadecimal digits");
        const auto found = questions.hashed.find(Canonical(key));
        if (found != questions.hashed.end()) tree = found->second;
    } else if (const auto found = questions.plain.find(key); found != questions.plain.end()) {
        tree = &found->second;
    }
    if (tree == nullptr) {
        const std::string nearest = IsHashedKey(key) ? std::string() : NearestKey(key, questions.names);
        throw ProfileError(doc.Where(at) + ": unknown key " + JsonPathText(at) +
                           (nearest.empty() ? std::string() : " (did you mean " + QuotedText(nearest) + "?)"));
    }
    doc.Check(v, *tree, at);
    if (v.is_boolean()) return Answer(v.get<bool>());
    if (v.is_string()) return Answer(v.get<std::string>());
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        doc.Fail(at, ValueText(v) + " is beyond the 64-bit signed range");
    }
    if (v.is_number_integer()) return Answer(v.get<std::int64_t>());
    try {
        return Answer(ParseHexBytes(v["data"].get<std::string>()));
    } catch (const std::invalid_argument& e) {
        doc.Fail(at + JsonPath{{"data"}}, std::string("bad hex data: ") + e.what());
    }
}

Snapshot ParseSnapshot(const ProfileDocument& doc) {
    Snapshot snap;
    if (const auto caps = doc.root.find("capabilities"); caps != doc.root.end()) {
        if (!caps->is_object()) doc.Fail({{"capabilities"}}, "is an object of questions and their answers");
        Table<std::string> spelt;  // the key that answered each question
        for (auto it = caps->begin(); it != caps->end(); ++it) {
            const std::string question = Canonical(it.key());
            Answer answer = ParseAnswer(doc, it.key(), it.value());
            if (const auto first = spelt.find(question); first != spelt.end()) {
                doc.Fail({{"capabilities"}, {it.key()}},
                         "the same question as " + QuotedText(first->second) + ", answered twice");
            }
            spelt.emplace(question, it.key());
            snap.answers.emplace(question, std::move(answer));
        }
    }
    if (const auto flags = doc.root.find("featureFlags"); flags != doc.root.end()) {
        for (auto d = flags->begin(); d != flags->end(); ++d) {
            for (auto f = d.value().begin(); f != d.value().end(); ++f)
                snap.flags[d.key()][f.key()] = f.value().get<bool>();
        }
    }
    if (const auto info = doc.root.find("systemInfo"); info != doc.root.end()) {
        for (auto it = info->begin(); it != info->end(); ++it)
            snap.systemInfo[it.key()] = it.value().get<std::string>();
    }
    return snap;
}

Snapshot ReadSnapshot(const std::string& path) {
    return ParseSnapshot(
        *ReadProfileDocument(path, {{"featureFlags", &FeatureFlagKeys()}, {"systemInfo", &SystemInfoKeys()}}));
}

void WorkerLoop();

// Caller holds the mutex.
void QueueNoticesFor(Service& s, const std::string& storedKey) {
    const std::string canon = Canonical(storedKey);
    for (const auto& [token, reg] : s.registrations) {
        for (std::size_t i = 0; i < reg.canonicalKeys.size(); ++i) {
            if (reg.canonicalKeys[i] == canon) s.notices.push_back({token, reg.keys[i]});
        }
    }
    if (s.notices.empty()) return;
    if (!s.worker.joinable()) s.worker = std::thread(WorkerLoop);
    s.changed.notify_all();
}

void QueueDiff(Service& s, const Table<Answer>& before, const Table<Answer>& after) {
    std::set<std::string> keys;
    for (const auto& kv : before) keys.insert(kv.first);
    for (const auto& kv : after) keys.insert(kv.first);
    for (const auto& key : keys) {
        auto b = before.find(key);
        auto a = after.find(key);
        const Answer none;
        if ((b == before.end() ? none : b->second) != (a == after.end() ? none : a->second)) QueueNoticesFor(s, key);
    }
}

// Caller holds the mutex. A failed first load is reported once; the service then answers nothing.
void EnsureLoaded(Service& s) {
    if (s.loaded) return;
    s.loaded = true;
    const std::string path = ResolveProfilePath();
    try {
        Snapshot snap = ReadSnapshot(path);
        QueueDiff(s, s.state.answers, snap.answers);
        s.state = std::move(snap);
        s.lastError.clear();
    } catch (const ProfileError& e) {
        s.lastError = e.what();
        std::cerr << "tellix: " << e.what() << "; capability answers and feature flags are empty\n";
    }
}

// Caller holds the mutex. The answer to a question however it is spelt.
const Answer* FindStored(const Service& s, std::string_view key) {
    const auto it = s.state.answers.find(Canonical(key));
    return it == s.state.answers.end() ? nullptr : &it->second;
}

void WorkerLoop() {
    Service& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return s.stopping || !s.notices.empty(); });
        if (s.stopping) return;
        Notice n = std::move(s.notices.front());
        s.notices.pop_front();
        auto reg = s.registrations.find(n.token);
        if (reg == s.registrations.end()) {
            s.changed.notify_all();
            continue;
        }
        std::shared_ptr<AnswerChangeHandler> handler = reg->second.handler;
        s.runningToken = n.token;
        lock.unlock();
        try {
            (*handler)(n.key);
        } catch (const std::exception& e) {
            std::cerr << "tellix: answer change handler threw: " << e.what() << "\n";
        } catch (...) {
            std::cerr << "tellix: answer change handler threw\n";
        }
        lock.lock();
        s.runningToken = 0;
        s.changed.notify_all();
    }
}

bool OnWorkerThread(const Service& s) { return s.worker.joinable() && s.worker.get_id() == std::this_thread::get_id(); }

}  // namespace

std::string HashQuestionKey(std::string_view plainKey) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : plainKey) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[h & 0xF];
        h >>= 4;
    }
    return out;
}

Answer CopyAnswer(std::string_view key) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    const Answer* a = FindStored(s, key);
    return a ? *a : Answer();
}

Answer CopyAnswerByHash(std::string_view hash) {
    if (IsHashedKey(hash)) hash.remove_prefix(1);
    return CopyAnswer("#" + std::string(hash));
}

bool IsValidQuestion(std::string_view key) { return !CopyAnswer(key).IsAbsent(); }

namespace {
bool ToBool(const Answer& a) {
    if (const bool* b = a.AsBool()) return *b;
    if (const std::int64_t* i = a.AsInt()) return *i != 0;
    return false;
}
}  // namespace

bool GetBoolAnswer(std::string_view key) { return ToBool(CopyAnswer(key)); }
bool GetBoolAnswerByHash(std::string_view hash) { return ToBool(CopyAnswerByHash(hash)); }

std::int64_t GetIntAnswer(std::string_view key, std::int64_t defaultValue) {
    const Answer a = CopyAnswer(key);
    if (const std::int64_t* i = a.AsInt()) return *i;
    if (const bool* b = a.AsBool()) return *b ? 1 : 0;
    if (const double* d = a.AsDouble()) {
        // Only values that fit; a cast of anything else is undefined.
        if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0) return static_cast<std::int64_t>(*d);
    }
    return defaultValue;
}

std::optional<double> GetNumberAnswer(std::string_view key) {
    const Answer a = CopyAnswer(key);
    if (const std::int64_t* i = a.AsInt()) return static_cast<double>(*i);
    if (const double* d = a.AsDouble()) return *d;
    return std::nullopt;
}

std::optional<std::string> GetStringAnswer(std::string_view key) {
    const Answer a = CopyAnswer(key);
    if (const std::string* str = a.AsString()) return *str;
    return std::nullopt;
}

std::optional<Bytes> GetDataAnswer(std::string_view key) {
    const Answer a = CopyAnswer(key);
    if (const Bytes* d = a.AsData()) return *d;
    return std::nullopt;
}

std::optional<Bytes> GetDataAnswerByHash(std::string_view hash) {
    const Answer a = CopyAnswerByHash(hash);
    if (const Bytes* d = a.AsData()) return *d;
    return std::nullopt;
}

std::int64_t GetProductType() { return GetIntAnswer(kProductTypeQuestion, 0); }

int RegisterForAnswerChanges(std::vector<std::string> keys, AnswerChangeHandler handler) {
    if (keys.empty() || !handler) return -1;
    Registration reg;
    for (const auto& k : keys) {
        if (k.empty()) return -1;
        reg.canonicalKeys.push_back(Canonical(k));
    }
    reg.keys = std::move(keys);
    reg.handler = std::make_shared<AnswerChangeHandler>(std::move(handler));
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int token = s.nextToken++;
    s.registrations.emplace(token, std::move(reg));
    return token;
}

void CancelAnswerChanges(int token) {
    Service& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.registrations.erase(token);
    if (OnWorkerThread(s)) return;
    s.changed.wait(lock, [&] { return s.runningToken != token; });
}

void WaitForAnswerChangeDeliveries() {
    Service& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (OnWorkerThread(s)) return;
    s.changed.wait(lock, [&] { return s.notices.empty() && s.runningToken == 0; });
}

bool IsFeatureEnabled(std::string_view domain, std::string_view name) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    ++s.flagQueries[std::string(domain)][std::string(name)];
    auto d = s.state.flags.find(domain);
    if (d == s.state.flags.end()) return false;
    auto f = d->second.find(name);
    return f != d->second.end() && f->second;
}

std::optional<std::string> CopySystemInfo(std::string_view name) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    auto it = s.state.systemInfo.find(name);
    if (it == s.state.systemInfo.end()) return std::nullopt;
    return it->second;
}

int GetSystemInfoByName(const char* name, void* outBuffer, std::size_t* ioSize) {
    if (name == nullptr || ioSize == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const auto value = CopySystemInfo(name);
    if (!value) {
        errno = ENOENT;
        return -1;
    }
    const std::size_t need = value->size() + 1;
    if (outBuffer == nullptr) {
        *ioSize = need;
        return 0;
    }
    const std::size_t n = std::min(*ioSize, need);
    std::memcpy(outBuffer, value->c_str(), n);
    *ioSize = n;
    if (n < need) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

void LoadProfile(const std::string& path) {
    Snapshot snap = ReadSnapshot(path);  // throws before anything changes
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    QueueDiff(s, s.state.answers, snap.answers);
    s.state = std::move(snap);
    s.loaded = true;
    s.lastError.clear();
}

std::string LastProfileError() {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}

void SetAnswer(std::string_view key, Answer answer) {
    if (key.empty()) return;
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    const std::string stored = Canonical(key);
    auto it = s.state.answers.find(stored);
    const bool had = it != s.state.answers.end();
    if (answer.IsAbsent()) {
        if (!had) return;
        s.state.answers.erase(it);
    } else {
        if (had && it->second == answer) return;
        s.state.answers[stored] = std::move(answer);
    }
    QueueNoticesFor(s, stored);
}

void RemoveAnswer(std::string_view key) { SetAnswer(key, Answer()); }

void SetFeatureFlag(std::string_view domain, std::string_view name, bool enabled) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    s.state.flags[std::string(domain)][std::string(name)] = enabled;
}

std::uint64_t FeatureFlagQueryCount(std::string_view domain, std::string_view name) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto d = s.flagQueries.find(domain);
    if (d == s.flagQueries.end()) return 0;
    auto f = d->second.find(name);
    return f == d->second.end() ? 0 : f->second;
}

void SetSystemInfo(std::string_view name, std::optional<std::string> value) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    if (value)
        s.state.systemInfo[std::string(name)] = std::move(*value);
    else
        s.state.systemInfo.erase(std::string(name));
}

void Reset() {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.state = Snapshot();
    s.loaded = false;
    s.lastError.clear();
}

}  // namespace tellix
