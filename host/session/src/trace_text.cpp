/*
 * Turns what happens in a session into trace lines and hands each finished line to the session's
 * Trace. The functions build the whole line first, with raw bytes made printable by AppendQuoted
 * or HexBytes, and the lines for output routines end with UserNote's text, which is empty while
 * user2 is 0. Value and field description lines show the bytes as given and, where decoding can
 * change them, the decoded text after them. A value's index leads through s.valueFields to
 * s.fields, so both must be filled before its field can be named.
 */
#include "trace_text.h"

#include <cstdio>
#include <cstring>

#include "high_bytes.h"

namespace sdb::host {

namespace {

// Appends to `out` without clearing it. With keepHigh false the result is pure ASCII: the bytes 41
// 22 0a become "A\"\x0a".
void AppendQuoted(const uint8_t* bytes, size_t length, bool keepHigh, std::string* out) {
    *out += '"';
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        // Escaping the backslash too keeps the text unambiguous: a literal \x41 in the bytes shows
        // as \\x41, unlike an escaped byte.
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if ((c >= 0x20 && c < 0x7F) || (keepHigh && c >= 0x80)) {
            *out += static_cast<char>(c);
        } else {
            // A backslash, an x, two digits and the zero byte: a uint8_t never needs a third hex
            // digit.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            *out += escape;
        }
    }
    *out += '"';
}

// UTF-8 in double quotes: as QuotedBytes, except that bytes from 0x80 up are
// kept as they are.
std::string QuotedUtf8(const std::string& text) {
    std::string out;
    AppendQuoted(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, &out);
    return out;
}

// The decoded text beside the bytes, where decoding changes anything.
std::string DecodedNote(const SdbSession& s, const uint8_t* bytes, size_t length) {
    // An empty string means that there is no note. A decoded text can't be mistaken for it, since
    // QuotedUtf8 gives at least the two quotes.
    if (s.decoder.encoding() == SDB_ENCODING_RAW || !HasHighByte(bytes, length)) return std::string();
    return QuotedUtf8(s.decoder.Decode(bytes, length));
}

// The leading space lets callers append the note unconditionally: 7 gives " (user2 7, expected
// 0)".
std::string UserNote(uint64_t user2) {
    return user2 == 0 ? std::string() : " (user2 " + std::to_string(user2) + ", expected 0)";
}

// `fieldIndex` is a position in s.fields and is not checked here, so callers must pass a valid
// one.
std::string FieldLabel(const SdbSession& s, size_t fieldIndex) {
    const SdbField& f = s.fields[fieldIndex];
    return "field " + std::to_string(fieldIndex) + " " +
           QuotedBytes(reinterpret_cast<const uint8_t*>(f.name), f.nameLength);
}

// What an 8-byte value of the type means.
std::string EightByteMeaning(const SdbSession& s, uint8_t type, const uint8_t* bytes) {
    char text[40];
    const double value = SdbValueDouble(bytes);
    const sdb::format::ValueMeaning meaning = sdb::format::ValueMeaningOf(type);
    if (meaning == sdb::format::ValueMeaning::kDate) {
        // A day that cannot be shown as a date leaves no usable text, so the plain number is
        // written over the same buffer: 1e10 gives "day 1e+10, no calendar date".
        if (SdbFormatDate(value, s.dateBase, text)) return text;
        SdbFormatNumber(value, text);
        return std::string("day ") + text + ", no calendar date";
    }
    if (meaning == sdb::format::ValueMeaning::kTime) {
        if (SdbFormatTime(value, text)) return text;
        SdbFormatNumber(value, text);
        return std::string("fraction ") + text + ", no time";
    }
    SdbFormatNumber(value, text);
    return text;
}

}  // namespace

std::string QuotedBytes(const uint8_t* bytes, size_t length) {
    std::string out;
    AppendQuoted(bytes, length, false, &out);
    return out;
}

// Digits follow the order of the bytes in memory, not the value's magnitude: the double 1.0,
// stored low byte first, shows as 000000000000f03f.
std::string HexBytes(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

void TraceCall(const SdbSession& s, const std::string& what) {
    s.Trace("call " + what);
}

void TraceReturn(const SdbSession& s, const std::string& what) {
    s.Trace("return " + what);
}

void TraceBreak(const SdbSession& s, uint16_t kind, uint32_t position, uint16_t result, uint64_t user2) {
    s.Trace("  5 OutBreak(" + std::to_string(kind) + ", " + std::to_string(position) + ") -> " +
            std::to_string(result) + UserNote(user2));
}

void TraceFieldValue(const SdbSession& s, const void* value, size_t length, size_t index, uint64_t user2) {
    // `index` counts only the fields with values: if valueFields holds 0 and 2, index 1 means
    // field 2. For an index past the end, field 0 and type 0 are mere placeholders, and the line
    // is finished below without a field label.
    const bool known = index < s.valueFields.size();
    const size_t fieldIndex = known ? s.valueFields[index] : 0;
    const uint8_t type = known ? s.fields[fieldIndex].type : 0;
    const auto* bytes = static_cast<const uint8_t*>(value);
    std::string line = "  9 OutFieldValue(";
    if (value == nullptr) {
        line += "null)";
    } else if (sdb::format::IsTextType(type)) {
        line += "text " + QuotedBytes(bytes, length) + ")";
    } else {
        // `length` plays no part here, so a value that is not text must have kEightByteValueSize
        // readable bytes whatever length was passed.
        line += "8 bytes " + HexBytes(bytes, sdb::format::kEightByteValueSize) + ")";
    }
    if (!known) {
        s.Trace(line + " for no field: the schema has " + std::to_string(s.valueFields.size()) + " fields with values" +
                UserNote(user2));
        return;
    }
    line += " for " + FieldLabel(s, fieldIndex);
    if (value != nullptr) {
        // In a Latin-1 file the bytes of a city name could give: text "Z\xfcrich") for field 2
        // "CITY": "Zürich".
        if (sdb::format::IsTextType(type)) {
            const std::string decoded = DecodedNote(s, bytes, length);
            if (!decoded.empty()) line += ": " + decoded;
        } else {
            line += ": " + EightByteMeaning(s, type, bytes);
        }
    }
    s.Trace(line + UserNote(user2));
}

void TraceFieldInfoBegin(const SdbSession& s, uint64_t user2) {
    s.Trace("  13 OutFieldInfoBegin()" + UserNote(user2));
}

void TraceFieldInfo(const SdbSession& s, const FieldInfoRecord& info, const SdbField& field, size_t fieldIndex,
                    bool defined, uint64_t user2) {
    // The fixed text takes 73 characters and five 32-bit numbers at most 49, so the longest
    // result, 122 and its zero byte, fits.
    char words[160];
    std::snprintf(words, sizeof words,
                  ", valueKind %u, valueSubKind %u, valueFlags 0x%x, valueParameter %d, valueClass %u)", info.valueKind,
                  info.valueSubKind, info.valueFlags, info.valueParameter, info.valueClass);
    // The name's length comes from `field`, not from a zero byte, so info.name must hold at least
    // field.nameLength bytes.
    const auto* name = reinterpret_cast<const uint8_t*>(info.name);
    std::string line = "  15 OutFieldInfo(size " + std::to_string(info.size) + ", displayWidth " +
                       std::to_string(info.displayWidth) + ", name " + QuotedBytes(name, field.nameLength) + words;
    line += " for field " + std::to_string(fieldIndex) + ": type " + std::to_string(field.type) + " " +
            SdbTypeMeaning(field.type) + ", width " + std::to_string(field.width);
    if (!defined) line += " (no definition in the file: type from the words)";
    const std::string decoded = DecodedNote(s, name, field.nameLength);
    if (!decoded.empty()) line += ", name " + decoded;
    s.Trace(line + UserNote(user2));
}

void TraceFieldInfoEnd(const SdbSession& s, uint64_t user2) {
    s.Trace("  17 OutFieldInfoEnd()" + UserNote(user2));
}

void TraceSectionKind(const SdbSession& s, int32_t a, int32_t b, int32_t c, uint64_t user2) {
    s.Trace("  18 OutSectionKind(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")" +
            UserNote(user2));
}

void TraceAbort(const SdbSession& s, int32_t reason, uint64_t user2) {
    s.Trace("  20 OutAbort(" + std::to_string(reason) + ")" + UserNote(user2));
}

void TraceDateBase(const SdbSession& s, int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user2) {
    s.Trace("  99 OutDateBase(" + std::to_string(a) + ", " + std::to_string(julianDay) + ", " + std::to_string(c) +
            ", " + std::to_string(d) + ")" + UserNote(user2));
}

void TraceOpenReturn(const SdbSession& s, int16_t result, const FilterInfo& info) {
    const auto* name = reinterpret_cast<const uint8_t*>(info.name);
    char words[64];
    std::snprintf(words, sizeof words, "; FilterInfo %u, 0x%x, ", info.kind, info.version);
    // strnlen stops at the end of the array, so a name that fills it without a zero byte is still
    // read within bounds.
    TraceReturn(
        s, "VwStreamOpen: " + std::to_string(result) + words + QuotedBytes(name, strnlen(info.name, sizeof info.name)));
}

}  // namespace sdb::host
