// Text as a JSON string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdb::tools::dump {

// What becomes of the bytes from 0x80 up; every other byte is written as
// JSON writes it, a control character escaped.
enum class JsonHigh {
    kAsTheyAre,   // UTF-8 text: its bytes as they are
    kBytes,       // the raw encoding's bytes: each stands for the code point of its value, as \u00XX
    kCodePoints,  // UTF-8 text in ASCII: each character from U+0080 up as \uXXXX (a pair beyond U+FFFF)
};

// The most bytes the JSON string of a text of n bytes takes: a byte written
// \u00XX, quotes around.
constexpr size_t JsonRoom(size_t n) {
    return 6 * n + 2;
}

// Writes the JSON string at out (room for JsonRoom(text.size()) bytes);
// returns the end of what was written.
char* WriteJsonString(std::string_view text, JsonHigh high, char* out);
std::string JsonString(std::string_view text, JsonHigh high);

}  // namespace sdb::tools::dump
