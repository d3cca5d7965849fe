#pragma once
// Device-capability answers, feature flags and system information, loaded from the product
// profile on first use. Any non-IO thread may call; one internal mutex guards the state.
// Change handlers run on the service's own notification thread, never under that mutex.

#include "tellix/Profile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tellix {

// An answer: absent, or one of the kinds a profile can hold.
class Answer {
public:
    using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes>;

    Answer() = default;
    explicit Answer(Value v) : mValue(std::move(v)) {}

    bool IsAbsent() const { return std::holds_alternative<std::monostate>(mValue); }
    bool IsBool() const { return std::holds_alternative<bool>(mValue); }
    bool IsInt() const { return std::holds_alternative<std::int64_t>(mValue); }
    bool IsDouble() const { return std::holds_alternative<double>(mValue); }
    bool IsString() const { return std::holds_alternative<std::string>(mValue); }
    bool IsData() const { return std::holds_alternative<Bytes>(mValue); }

    // Typed access; nullptr when the answer is of another kind.
    const bool* AsBool() const { return std::get_if<bool>(&mValue); }
    const std::int64_t* AsInt() const { return std::get_if<std::int64_t>(&mValue); }
    const double* AsDouble() const { return std::get_if<double>(&mValue); }
    const std::string* AsString() const { return std::get_if<std::string>(&mValue); }
    const Bytes* AsData() const { return std::get_if<Bytes>(&mValue); }

    const Value& value() const { return mValue; }
    bool operator==(const Answer& o) const { return mValue == o.mValue; }
    bool operator!=(const Answer& o) const { return !(*this == o); }

private:
    Value mValue;
};

// --- Capability answers -------------------------------------------------------------------
// Some question keys are known to callers only in hashed form: "#" followed by the hash. A
// question is one however it is spelt: its plain key and its hashed key ask, set and answer
// the same, and a profile answers it once.
std::string HashQuestionKey(std::string_view plainKey);  // FNV-1a 64, 16 lower-case hex digits

Answer CopyAnswer(std::string_view key);
Answer CopyAnswerByHash(std::string_view hash);  // hash with or without the leading '#'

// Valid when the profile (or a test) gives the question an answer.
bool IsValidQuestion(std::string_view key);

// Bool: the boolean, or an integer != 0. Anything else (absent included): false.
bool GetBoolAnswer(std::string_view key);
bool GetBoolAnswerByHash(std::string_view hash);
// Int: the integer, a boolean as 0/1, or a double inside the int64 range truncated; else the default.
std::int64_t GetIntAnswer(std::string_view key, std::int64_t defaultValue = 0);
std::optional<double> GetNumberAnswer(std::string_view key);  // int or double
std::optional<std::string> GetStringAnswer(std::string_view key);
std::optional<Bytes> GetDataAnswer(std::string_view key);
std::optional<Bytes> GetDataAnswerByHash(std::string_view hash);

// The product code: the integer answer to "ProductType", 0 when there is none.
inline constexpr const char* kProductTypeQuestion = "ProductType";
std::int64_t GetProductType();

// --- Change registration --------------------------------------------------------------------
// The handler is called with the key (as registered) each time its answer changes through a
// setter or a profile load. Calls run in order on the service's notification thread.
using AnswerChangeHandler = std::function<void(const std::string& key)>;
int RegisterForAnswerChanges(std::vector<std::string> keys, AnswerChangeHandler handler);  // -1: refused
// Once this returns, the handler is not running and will not be called again; calling it from
// inside the handler itself is allowed.
void CancelAnswerChanges(int token);
// Blocks until every change notice queued so far has been delivered (tests).
void WaitForAnswerChangeDeliveries();

// --- Feature flags -------------------------------------------------------------------------
// Asked anew on each call; unknown flags are off.
bool IsFeatureEnabled(std::string_view domain, std::string_view name);
// How often the process has asked the flag so far (Reset keeps the counts), for tests that check
// a flag was or was not consulted.
std::uint64_t FeatureFlagQueryCount(std::string_view domain, std::string_view name);

// --- System information by name --------------------------------------------------------------
std::optional<std::string> CopySystemInfo(std::string_view name);
// Kernel-style by-name read: copies at most *ioSize bytes of the value and its terminating zero.
// 0 on success with *ioSize the bytes copied; -1 when the name is unknown (ENOENT) or the
// buffer was too small (ENOMEM, the first *ioSize bytes are still written). Never writes past
// *ioSize.
int GetSystemInfoByName(const char* name, void* outBuffer, std::size_t* ioSize);

// --- Profile and test controls ----------------------------------------------------------------
// Replaces the whole state with the profile's "capabilities", "featureFlags" and "systemInfo".
// Throws ProfileError (naming the file, and the JSON position) and then leaves the state as it was.
void LoadProfile(const std::string& path);
// The error of the last automatic (first-use) load, empty when it succeeded or did not run.
std::string LastProfileError();

void SetAnswer(std::string_view key, Answer answer);  // an absent answer removes it
void RemoveAnswer(std::string_view key);
void SetFeatureFlag(std::string_view domain, std::string_view name, bool enabled);
void SetSystemInfo(std::string_view name, std::optional<std::string> value);
// Forgets everything loaded or set; the next question loads the profile again. Registrations stay.
void Reset();

}  // namespace tellix
