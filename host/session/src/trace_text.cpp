#include "trace_text.h"

#include <cstdio>

namespace sdb::host {

namespace {

void AppendQuoted(const uint8_t* bytes, size_t length, bool keepHigh, std::string* out) {
    *out += '"';
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if ((c >= 0x20 && c < 0x7F) || (keepHigh && c >= 0x80)) {
            *out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            *out += escape;
        }
    }
    *out += '"';
}

}  // namespace

std::string QuotedBytes(const uint8_t* bytes, size_t length) {
    std::string out;
    AppendQuoted(bytes, length, false, &out);
    return out;
}

std::string QuotedUtf8(const std::string& text) {
    std::string out;
    AppendQuoted(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, &out);
    return out;
}

bool HasHighBytes(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80) return true;
    }
    return false;
}

std::string HexBytes(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace sdb::host
