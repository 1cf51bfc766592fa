// Code page text to UTF-8, from tables the platform's converter fills once.
//
// A single-byte code page is a table of 256 ready UTF-8 sequences, made per
// session. A double-byte code page (932, 936, 949, 950) adds, for each lead
// byte, the characters it makes with every trail byte from 0x40 to 0xFE: a
// table made once per process and shared. Both platforms follow one rule:
// a byte or a pair the code page leaves undefined is U+FFFD, a lead byte
// without a trail byte that makes a character with it is U+FFFD and the byte
// after it is decoded on its own, so the rest of the text is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sdb/host/session.h"

namespace sdb::host {

struct DoubleBytePairs;

class TextDecoder {
  public:
    // The most UTF-8 bytes one byte of the code page decodes to: a text of n
    // bytes takes at most n times this many.
    static constexpr size_t kMostBytesPerByte = SDB_MOST_UTF8_BYTES_PER_BYTE;

    // A single-byte page from the compiled-in table of what each byte reads
    // as (code_page_bytes.h), where it holds the page and the platform has
    // it; otherwise as InitFromConverter.  False, with a message, when the
    // platform has no converter for the page.
    bool Init(SdbEncoding encoding, std::string* error);
    // Asks the platform's converter (iconv on POSIX, MultiByteToWideChar on
    // Windows) for every byte of the code page once, and for a double-byte
    // page for its pairs; false, with a message, when the platform has no
    // converter for it.
    bool InitFromConverter(SdbEncoding encoding, std::string* error);

    SdbEncoding encoding() const { return encoding_; }
    void Append(const uint8_t* bytes, size_t length, std::string* out) const;
    // The UTF-8 length of the bytes, and the UTF-8 written at out (room for
    // DecodedLength bytes); returns the end of what was written.
    size_t DecodedLength(const uint8_t* bytes, size_t length) const {
        if (pairs_ != nullptr) return DoubleByteLength(bytes, length);
        size_t n = 0;
        for (size_t i = 0; i < length; ++i) n += table_[bytes[i]].length;
        return n;
    }
    char* Write(const uint8_t* bytes, size_t length, char* out) const {
        if (sameBytes_ == 256) {
            std::memcpy(out, bytes, length);
            return out + length;
        }
        if (pairs_ != nullptr) return WriteDoubleByte(bytes, length, out);
        size_t i = 0;
        // A text of eight bytes or more below 0x80, where the code page keeps
        // them: eight at a time, its last ones with a load of the last eight
        // that overlaps those before (written as they are).
        if (sameBytes_ >= 128 && length >= 8) {
            for (uint64_t eight; i + 8 <= length; i += 8, out += 8) {
                std::memcpy(&eight, bytes + i, 8);
                if ((eight & 0x8080808080808080ull) != 0) break;
                std::memcpy(out, &eight, 8);
            }
            if (i + 8 > length) {
                uint64_t last;
                std::memcpy(&last, bytes + length - 8, 8);
                if ((last & 0x8080808080808080ull) == 0) {
                    std::memcpy(out - (8 - (length - i)), &last, 8);
                    return out + (length - i);
                }
            }
        }
        while (i < length) {
            // Eight bytes below 0x80 at once, where the code page keeps them.
            if (sameBytes_ >= 128 && i + 8 <= length) {
                uint64_t eight;
                std::memcpy(&eight, bytes + i, 8);
                if ((eight & 0x8080808080808080ull) == 0) {
                    std::memcpy(out, &eight, 8);
                    out += 8;
                    i += 8;
                    continue;
                }
            }
            const Utf8& entry = table_[bytes[i++]];
            if (entry.length == 1) {
                *out++ = entry.bytes[0];
            } else {
                std::memcpy(out, entry.bytes, entry.length);
                out += entry.length;
            }
        }
        return out;
    }
    std::string Decode(const uint8_t* bytes, size_t length) const {
        std::string out;
        Append(bytes, length, &out);
        return out;
    }

    // How many U+FFFD the bytes decode to: each byte the code page leaves
    // undefined, each pair it leaves undefined, each lead byte without its
    // trail byte. 0 for a page that defines every byte.
    uint64_t Replacements(const uint8_t* bytes, size_t length) const {
        return firstCounted_ == 256 ? 0 : CountReplacements(bytes, length);
    }
    // Whether any text can decode to a U+FFFD: false for a page that defines
    // every byte, whose Replacements are always 0.
    bool MakesReplacements() const { return firstCounted_ < 256; }

    // One character's UTF-8, as the tables hold it.
    struct Utf8 {
        uint8_t length = 0;
        char bytes[kMostBytesPerByte] = {};
    };

  private:
    void Begin(SdbEncoding encoding);
    void Finish();
    size_t DoubleByteLength(const uint8_t* bytes, size_t length) const;
    char* WriteDoubleByte(const uint8_t* bytes, size_t length, char* out) const;
    uint64_t CountReplacements(const uint8_t* bytes, size_t length) const;

    SdbEncoding encoding_ = SDB_ENCODING_CP437;
    std::array<Utf8, 256> table_{};
    std::array<bool, 256> undefined_{};  // the byte decodes to U+FFFD
    int firstCounted_ = 256;             // the lowest undefined byte (or lead byte): none below it makes a U+FFFD
    int sameBytes_ = 0;                  // bytes 0 to sameBytes_ - 1 decode to themselves
    std::shared_ptr<const DoubleBytePairs> pairs_;  // a double-byte page's pairs, else null
};

// Whether Init can decode the encoding on this platform: raw, a single-byte
// page of the compiled-in table, or one the platform has a converter for.
bool HasConverter(SdbEncoding encoding);

}  // namespace sdb::host
