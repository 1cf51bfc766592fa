// Text as a JSON string.
#pragma once

#include <string>

namespace sdb::tools::dump {

// What becomes of the bytes from 0x80 up; every other byte is written as
// JSON writes it, a control character escaped.
enum class JsonHigh {
    kAsTheyAre,   // UTF-8 text: its bytes as they are
    kBytes,       // the raw encoding's bytes: each stands for the code point of its value, as \u00XX
    kCodePoints,  // UTF-8 text in ASCII: each character from U+0080 up as \uXXXX (a pair beyond U+FFFF)
};

std::string JsonString(const std::string& text, JsonHigh high);

}  // namespace sdb::tools::dump
