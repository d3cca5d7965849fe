#include "tellix/FloatTexts.h"

#include "tellix/ProfileKeys.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tellix {

namespace {

constexpr float kMost = std::numeric_limits<float>::max();
// Halfway from the largest float to the next power of two: from there on a float is an infinity.
const double kFloatLimit = static_cast<double>(kMost) + std::ldexp(1.0, 103);

// The float nearest a finite d, halfway rounding to the even one.
float NearestFloat(double d) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const double size = std::fabs(d);
    if (size >= kFloatLimit) return d > 0 ? kInfinity : -kInfinity;
    if (size > kMost) return d > 0 ? kMost : -kMost;
    return static_cast<float>(d);
}

// Whether a finite d lies halfway between two floats, where the text it was read from decides.
bool LiesHalfway(double d) {
    const double size = std::fabs(d);
    if (size >= kMost) return size == kFloatLimit;
    const float near = static_cast<float>(size);
    if (static_cast<double>(near) == size) return false;
    const float other = std::nextafter(near, static_cast<double>(near) < size ? kMost : 0.0f);
    // Two neighbouring floats and their half are exact as doubles.
    return (static_cast<double>(near) + static_cast<double>(other)) / 2 == size;
}

// The float a number's text (as the parser hands it) becomes; d is its double.
float TextFloat(std::string text, double d) {
    // The parser writes its locale's decimal point.
    for (char& c : text) {
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    float f = 0.0f;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), f);
    // Out of range: an infinity beyond the largest float, or 0 below half the least.
    if (read.ec == std::errc::result_out_of_range) {
        const float size = std::fabs(d) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
        return d > 0 ? size : -size;
    }
    return read.ec == std::errc() ? f : NearestFloat(d);
}

// Each number of a document whose double lies halfway between two floats: where it stands, its
// double and the float its text becomes.
class HalfwayNumbers : public nlohmann::json_sax<nlohmann::json> {
public:
    struct Found {
        JsonPath path;
        double value;
        float fromText;
    };
    std::vector<Found> found;

    bool null() override { return Next(); }
    bool boolean(bool) override { return Next(); }
    bool number_integer(number_integer_t) override { return Next(); }
    bool number_unsigned(number_unsigned_t) override { return Next(); }
    bool number_float(number_float_t value, const string_t& text) override {
        if (LiesHalfway(value)) found.push_back({mPath, value, TextFloat(text, value)});
        return Next();
    }
    bool string(string_t&) override { return Next(); }
    bool binary(binary_t&) override { return Next(); }
    bool start_object(std::size_t) override {
        mPath.push_back({});
        return true;
    }
    bool key(string_t& key) override {
        mPath.back().key = key;
        return true;
    }
    bool end_object() override {
        mPath.pop_back();
        return Next();
    }
    bool start_array(std::size_t) override {
        mPath.push_back({std::string(), 0, true});
        return true;
    }
    bool end_array() override {
        mPath.pop_back();
        return Next();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    // A value is read: its array's next one comes.
    bool Next() {
        if (!mPath.empty() && mPath.back().isIndex) ++mPath.back().index;
        return true;
    }

    JsonPath mPath;  // of the value being read
};

// The numbers noted, by the value that holds each: its double (a value made in the place of one
// gone holds another, or is not noted) and the float its text becomes.
struct Noted {
    double value;
    float fromText;
};
struct Notes {
    std::mutex mutex;
    std::unordered_map<const nlohmann::json*, Noted> byValue;
};

Notes& TheNotes() {
    static Notes* const notes = new Notes();  // read by readers running at exit too
    return *notes;
}

}  // namespace

float FloatOf(const nlohmann::json& number) {
    const double value = number.get<double>();
    if (number.is_number_float() && LiesHalfway(value)) {
        Notes& notes = TheNotes();
        std::lock_guard<std::mutex> lock(notes.mutex);
        const auto noted = notes.byValue.find(&number);
        if (noted != notes.byValue.end() && noted->second.value == value) return noted->second.fromText;
    }
    return NearestFloat(value);
}

void NoteFloatTexts(std::string_view text, const nlohmann::json& root) {
    HalfwayNumbers halfway;
    nlohmann::json::sax_parse(text.begin(), text.end(), &halfway);
    if (halfway.found.empty()) return;
    Notes& notes = TheNotes();
    std::lock_guard<std::mutex> lock(notes.mutex);
    for (const HalfwayNumbers::Found& found : halfway.found) {
        const nlohmann::json* value = &root;
        for (const JsonPathStep& step : found.path) value = step.isIndex ? &(*value)[step.index] : &value->at(step.key);
        // One written exactly halfway rounds as its double does; the place may hold a note of another.
        if (found.fromText == NearestFloat(found.value)) {
            notes.byValue.erase(value);
        } else {
            notes.byValue[value] = {found.value, found.fromText};
        }
    }
}

}  // namespace tellix
