// Single-byte code page to UTF-8, through the platform's converter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdb/host/session.h"

namespace sdb::host {

class TextDecoder {
public:
    // Asks the platform's converter (iconv on POSIX, MultiByteToWideChar on
    // Windows) for every byte of the code page once; false, with a message,
    // when the platform has no converter for it.
    bool Init(SdbEncoding encoding, std::string* error);

    SdbEncoding encoding() const { return encoding_; }
    void Append(const uint8_t* bytes, size_t length, std::string* out) const;
    std::string Decode(const uint8_t* bytes, size_t length) const {
        std::string out;
        Append(bytes, length, &out);
        return out;
    }

private:
    struct Utf8 {
        uint8_t length = 0;
        char bytes[4] = {};
    };
    SdbEncoding encoding_ = SDB_ENCODING_CP437;
    std::array<Utf8, 256> table_{};
};

}  // namespace sdb::host
