/*
 * Gives each field a column name that differs from the others even when ASCII case is ignored.
 * NameColumns first decodes all names through NameText and collects them lower-cased, then hands
 * them out in field order, numbering repeats. The session's fields and decoder must be ready
 * before it runs.
 */
#include "column_names.h"

#include <set>
#include <string>

#include "sdb/host/text.h"

namespace sdb::host {

namespace {

// A field's name as UTF-8: decoded from the code page, or for the raw
// encoding each byte from 0x80 up taken as the code point of its value.
std::string NameText(const SdbSession& s, const SdbField& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(field.name);
    if (s.decoder.encoding() != SDB_ENCODING_RAW) return s.decoder.Decode(bytes, field.nameLength);
    std::string out;
    for (uint32_t i = 0; i < field.nameLength; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Two bytes suffice up to U+00FF: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace

uint64_t NameColumns(SdbSession& s) {
    uint64_t replaced = 0;
    std::vector<std::string> bases;
    std::set<std::string> own;  // every field's own name, lower-cased
    for (size_t i = 0; i < s.fields.size(); ++i) {
        const SdbField& field = s.fields[i];
        replaced += s.decoder.Replacements(reinterpret_cast<const uint8_t*>(field.name), field.nameLength);
        std::string base = NameText(s, field);
        if (base.empty()) base = "field_" + std::to_string(i + 1);
        own.insert(AsciiLower(base));
        bases.push_back(std::move(base));
    }
    // The position column's name is taken from the start, so a field of that name gets a suffix.
    std::set<std::string> taken = {AsciiLower(SDB_POSITION_COLUMN)};
    s.columnNames.clear();
    for (const std::string& base : bases) {
        std::string name = base;
        if (taken.count(AsciiLower(name)) != 0) {
            for (int n = 2;; ++n) {
                name = base + "_" + std::to_string(n);
                const std::string key = AsciiLower(name);
                // With fields a, a and a_2, the second becomes a_3, because a_2 is the third
                // field's own name.
                if (taken.count(key) == 0 && own.count(key) == 0) break;
            }
        }
        taken.insert(AsciiLower(name));
        s.columnNames.push_back(std::move(name));
    }
    return replaced;
}

}  // namespace sdb::host
