// The names of the SQLite export: the table's, the columns', and how SQL text
// quotes them.  No SQLite needed here.

#include <set>
#include <string>

#include "sqlite_export.h"

namespace sdbdump {

namespace {

std::string AsciiLower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A name in UTF-8: decoded from the file's code page, or, for the raw
// encoding, each byte from 0x80 up taken as the code point of its value (the
// jsonl output's reading of raw bytes).
std::string NameText(const SdbSession* session, const SdbField& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(field.name);
    std::string out;
    if (SdbSessionEncoding(session) == SDB_ENCODING_RAW) {
        for (uint32_t i = 0; i < field.nameLength; ++i) {
            const uint8_t b = bytes[i];
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else {
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        return out;
    }
    char buffer[256];  // 40 bytes of at most 4 UTF-8 bytes each
    const size_t n = SdbSessionDecodeText(session, bytes, field.nameLength, buffer, sizeof buffer);
    return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

std::string Suffixed(const std::string& name, int n) {
    std::string out = name;
    out += '_';
    out += std::to_string(n);
    return out;
}

}  // namespace

std::string DefaultTableName(const std::string& inputPath) {
    const size_t cut = inputPath.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? inputPath : inputPath.substr(cut + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return base;
    return base.substr(0, dot);
}

bool UsableTableName(const std::string& name, std::string* why) {
    if (name.empty()) {
        *why = "the table name is empty";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        *why = "the table name holds a zero byte";
        return false;
    }
    if (AsciiLower(name).rfind("sqlite_", 0) == 0) {
        *why = "SQLite keeps the names that begin with 'sqlite_' for itself";
        return false;
    }
    return true;
}

std::vector<std::string> SqliteColumnNames(const SdbSession* session, bool positions) {
    std::vector<std::string> names;
    std::set<std::string> used;  // lower-cased
    if (positions) {
        names.push_back("_position");
        used.insert("_position");
    }
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField* f = SdbSessionField(session, i);
        if (f->valueIndex < 0) continue;
        std::string name = NameText(session, *f);
        if (name.empty()) name.append("field_").append(std::to_string(f->valueIndex + 1));
        if (used.count(AsciiLower(name)) != 0) {
            int n = 2;
            while (used.count(AsciiLower(Suffixed(name, n))) != 0) ++n;
            name = Suffixed(name, n);
        }
        used.insert(AsciiLower(name));
        names.push_back(name);
    }
    return names;
}

std::string QuotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace sdbdump
