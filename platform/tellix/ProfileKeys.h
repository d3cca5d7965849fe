#pragma once
// The keys a JSON document's objects may hold and the kinds of value each takes, so that a reader
// refuses a misspelt key or a value of the wrong type with its place (path and line) before it
// reads: a typo never silently falls back to a default. Also the nearest known key, for the
// message, and the text scanning that finds a path's line. Trees are built once by the reader
// that owns a section, then only read; any thread. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellix {

// A place in a JSON document: object keys and array indices from the top down.
struct JsonPathStep {
    std::string key;
    std::size_t index = 0;
    bool isIndex = false;
};
using JsonPath = std::vector<JsonPathStep>;

// "services"."bluetooth"[0]."uid"
std::string JsonPathText(const JsonPath& path);

// On text that parsed as JSON: the index after the white space at i, and after the value at i.
std::size_t SkipJsonSpace(std::string_view text, std::size_t i);
std::size_t SkipJsonValue(std::string_view text, std::size_t i);

// Byte offset in text (which parsed as JSON) of the path's last key, or of its last element;
// npos when the path is not there.
std::size_t FindJsonPathOffset(std::string_view text, const JsonPath& path);

// The known key that key most likely meant (a letter or two off, or another case); empty when
// none is that close.
std::string NearestKey(std::string_view key, const std::vector<std::string>& known);

class KeyTree {
public:
    // What a value may be: any of the bits given.
    enum : unsigned {
        kNull = 1u,
        kBoolean = 2u,
        kInteger = 4u,
        kNumber = 4u | 8u,  // an integer or a fraction
        kString = 16u,
        kObject = 32u,
        kArray = 64u,
        kAnything = 127u,
    };

    explicit KeyTree(unsigned types = kAnything) : mTypes(types) {}

    // A key an object may hold, and what it holds; an object with keys given holds no other.
    KeyTree& Key(std::string name, KeyTree value);
    // What every member holds of an object whose keys are data.
    KeyTree& Values(KeyTree value);
    // What every element of an array holds.
    KeyTree& Elements(KeyTree element);

    // The first key this tree does not know in value, or a value of a kind it does not take:
    // false, with the place and, in *what, what is wrong ("unknown key ..." or "... is a string,
    // not 7"). Walks at most as deep as the document (which the parser bounds).
    bool Check(const nlohmann::json& value, JsonPath* place, std::string* what) const;

private:
    unsigned mTypes;
    std::vector<std::pair<std::string, KeyTree>> mKeys;
    std::shared_ptr<const KeyTree> mValues;
    std::shared_ptr<const KeyTree> mElements;
};

}  // namespace tellix
