#include "json_text.h"

#include <cstdint>
#include <cstdio>

#include "text_width.h"

namespace sdb::tools::dump {

namespace {

// \uXXXX of a code point of the Basic Multilingual Plane.
void AppendEscape(uint32_t codePoint, std::string* out) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint & 0xFFFF));
    *out += escape;
}

}  // namespace

std::string JsonString(const std::string& text, JsonHigh high) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && high == JsonHigh::kCodePoints) {
            const uint32_t codePoint = NextCodePoint(text, &i);
            if (codePoint >= 0x10000) {
                AppendEscape(0xD800 + ((codePoint - 0x10000) >> 10), &out);
                AppendEscape(0xDC00 + ((codePoint - 0x10000) & 0x3FF), &out);
            } else {
                AppendEscape(codePoint, &out);
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && high == JsonHigh::kBytes)) {
                    AppendEscape(c, &out);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace sdb::tools::dump
