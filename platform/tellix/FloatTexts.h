#pragma once
// The float a JSON number's text becomes, which its double cannot always tell. JSON keeps a number
// as the double nearest its text, and the float nearest that double is the float nearest the text
// but where the double lies halfway between two floats (the largest float and 2^128, 0 and the
// least float among them) and the text off that point: rounded twice, it would go the wrong way.
// The host's parse (ParseJsonValue) notes the numbers so placed, by the value that holds each, with
// the float its text becomes, renewing the note of each place it fills; a note is taken only by a
// value that holds the double it was made for. Any thread; the notes are kept under a lock for the
// process. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include <string_view>

namespace tellix {

// The float a finite JSON number becomes as the conversion rounds its text: an infinity beyond the
// largest float's range, 0 below half the least float. A number the parse did not note (one made in
// code, a copy) is taken as its double.
float FloatOf(const nlohmann::json& number);

// After text parsed as root, which stays where it is: notes each of its numbers whose double lies
// halfway between two floats, with the float its text becomes.
void NoteFloatTexts(std::string_view text, const nlohmann::json& root);

}  // namespace tellix
