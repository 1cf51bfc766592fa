// Single-byte code page to UTF-8, through the platform's converter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdb/host/session.h"

namespace sdb::host {

class TextDecoder {
  public:
    // The most UTF-8 bytes one byte of the code page decodes to: a text of n
    // bytes takes at most n times this many.
    static constexpr size_t kMostBytesPerByte = SDB_MOST_UTF8_BYTES_PER_BYTE;

    // Asks the platform's converter (iconv on POSIX, MultiByteToWideChar on
    // Windows) for every byte of the code page once; false, with a message,
    // when the platform has no converter for it.
    bool Init(SdbEncoding encoding, std::string* error);

    SdbEncoding encoding() const { return encoding_; }
    void Append(const uint8_t* bytes, size_t length, std::string* out) const;
    // The UTF-8 length of the bytes, and the UTF-8 written at out (room for
    // DecodedLength bytes); returns the end of what was written.
    size_t DecodedLength(const uint8_t* bytes, size_t length) const {
        size_t n = 0;
        for (size_t i = 0; i < length; ++i) n += table_[bytes[i]].length;
        return n;
    }
    char* Write(const uint8_t* bytes, size_t length, char* out) const {
        if (sameBytes_ == 256) {
            std::memcpy(out, bytes, length);
            return out + length;
        }
        size_t i = 0;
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

  private:
    struct Utf8 {
        uint8_t length = 0;
        char bytes[kMostBytesPerByte] = {};
    };
    SdbEncoding encoding_ = SDB_ENCODING_CP437;
    std::array<Utf8, 256> table_{};
    int sameBytes_ = 0;  // bytes 0 to sameBytes_ - 1 decode to themselves
};

}  // namespace sdb::host
