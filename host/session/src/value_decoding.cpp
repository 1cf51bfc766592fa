// A value's bytes as what they stand for: a text's bytes in UTF-8, eight
// bytes as a double.

#include <bit>
#include <cstring>
#include <string>

#include "sdb/file_format.h"
#include "sdb/host/session.h"
#include "session_impl.h"

static_assert(SDB_TEXT_LIMIT == sdb::format::kTextLimit, "the C API's text limit is the layout's");

extern "C" {

double SdbValueDouble(const uint8_t* bytes8) {
    if (bytes8 == nullptr) return 0.0;
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, bytes8, sizeof bits);  // the file's order is this machine's
    } else {
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes8[i];
    }
    double value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

size_t SdbSessionDecodeText(const SdbSession* s, const uint8_t* bytes, size_t length, char* out, size_t outSize) {
    if (s == nullptr || (bytes == nullptr && length > 0)) return sdb::host::CopyOut(std::string(), out, outSize);
    sdb::host::FinishEncoding(*s);
    // Decoded straight into out where it has room for any text of this length.
    if (out != nullptr && length < outSize / sdb::host::TextDecoder::kMostBytesPerByte) {
        char* end = s->decoder.Write(bytes, length, out);
        *end = '\0';
        return static_cast<size_t>(end - out);
    }
    try {
        return sdb::host::CopyOut(s->decoder.Decode(bytes, length), out, outSize);
    } catch (...) {
        return sdb::host::CopyOut(std::string(), out, outSize);
    }
}

}  // extern "C"
