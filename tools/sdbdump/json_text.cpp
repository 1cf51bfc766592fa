#include "json_text.h"

#include <cstdint>
#include <cstring>

#include "text_width.h"

namespace sdb::tools::dump {

namespace {

// \uXXXX of a code point of the Basic Multilingual Plane.
char* PutEscape(uint32_t codePoint, char* out) {
    static const char digits[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[(codePoint >> shift) & 0xF];
    return out;
}

// The escape of a byte below 0x80 that JSON writes as two characters, or 0.
char ShortEscape(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = kOnes << 7;

// Nonzero exactly when a byte of x is below n (n at most 128).
constexpr uint64_t ByteBelow(uint64_t x, uint64_t n) {
    return (x - kOnes * n) & ~x & kHighBits;
}

// Whether eight bytes go into a JSON string as they are: no control
// character, quote, backslash or DEL, and (unless high bytes stay as they
// are) no byte from 0x80 up.
bool EightAsTheyAre(uint64_t x, JsonHigh high) {
    const uint64_t bad = ByteBelow(x, 0x20) | ByteBelow(x ^ (kOnes * '"'), 1) | ByteBelow(x ^ (kOnes * '\\'), 1) |
                         ByteBelow(x ^ (kOnes * 0x7F), 1) | (high == JsonHigh::kAsTheyAre ? 0 : x & kHighBits);
    return bad == 0;
}

}  // namespace

char* WriteJsonString(std::string_view text, JsonHigh high, char* out) {
    *out++ = '"';
    for (size_t i = 0; i < text.size();) {
        // Eight bytes at once while they need no escape.
        if (i + 8 <= text.size()) {
            uint64_t eight;
            std::memcpy(&eight, text.data() + i, 8);
            if (EightAsTheyAre(eight, high)) {
                std::memcpy(out, &eight, 8);
                out += 8;
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // What most texts are made of goes as it is.
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && (c < 0x80 || high == JsonHigh::kAsTheyAre)) {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80 && high == JsonHigh::kCodePoints) {
            const uint32_t codePoint = NextCodePoint(text, &i);
            if (codePoint >= 0x10000) {
                out = PutEscape(0xD800 + ((codePoint - 0x10000) >> 10), out);
                out = PutEscape(0xDC00 + ((codePoint - 0x10000) & 0x3FF), out);
            } else {
                out = PutEscape(codePoint, out);
            }
            continue;
        }
        ++i;
        if (const char escape = ShortEscape(c)) {
            *out++ = '\\';
            *out++ = escape;
        } else {
            out = PutEscape(c, out);  // a control character, DEL, or a raw byte from 0x80 up
        }
    }
    *out++ = '"';
    return out;
}

std::string JsonString(std::string_view text, JsonHigh high) {
    std::string out(JsonRoom(text.size()), '\0');
    out.resize(static_cast<size_t>(WriteJsonString(text, high, out.data()) - out.data()));
    return out;
}

}  // namespace sdb::tools::dump
