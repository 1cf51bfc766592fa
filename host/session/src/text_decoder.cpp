#include "text_decoder.h"

#include <cstring>

#include "sdb/host/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sdb::host {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool TextDecoder::Init(SdbEncoding encoding, std::string* error) {
    encoding_ = encoding;
    sameBytes_ = 0;
    if (encoding == SDB_ENCODING_RAW) {
        for (int b = 0; b < 256; ++b) {
            table_[b].length = 1;
            table_[b].bytes[0] = static_cast<char>(b);
        }
        sameBytes_ = 256;
        return true;
    }
    // Every code page here is single-byte: the text of n bytes is the n
    // conversions of its bytes, so each byte is converted once, here.
#ifdef _WIN32
    const UINT codePage = WindowsCodePage(encoding);
    if (codePage == 0 || !IsValidCodePage(codePage)) {
        *error = std::string("this system has no converter for ") + EncodingTitle(encoding);
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        wchar_t wide[4];
        const int wideLength = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, wide, 4);
        char utf8[8];
        const int length =
            wideLength > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, sizeof utf8, nullptr, nullptr) : 0;
        Utf8& entry = table_[b];
        if (length <= 0 || length > static_cast<int>(kMostBytesPerByte)) {
            entry.length = 3;
            std::memcpy(entry.bytes, kReplacement, 3);
        } else {
            entry.length = static_cast<uint8_t>(length);
            std::memcpy(entry.bytes, utf8, static_cast<size_t>(length));
        }
    }
#else
    const char* name = IconvName(encoding);
    iconv_t converter = name != nullptr ? iconv_open("UTF-8", name) : reinterpret_cast<iconv_t>(-1);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("this system has no converter for ") + EncodingTitle(encoding);
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char utf8[8];
        char* inCursor = &in;
        char* outCursor = utf8;
        size_t inLeft = 1;
        size_t outLeft = sizeof utf8;
        const size_t done = iconv(converter, &inCursor, &inLeft, &outCursor, &outLeft);
        const size_t length = sizeof utf8 - outLeft;
        Utf8& entry = table_[b];
        if (done == static_cast<size_t>(-1) || inLeft != 0 || length == 0 || length > kMostBytesPerByte) {
            entry.length = 3;
            std::memcpy(entry.bytes, kReplacement, 3);
        } else {
            entry.length = static_cast<uint8_t>(length);
            std::memcpy(entry.bytes, utf8, length);
        }
        iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    iconv_close(converter);
#endif
    while (sameBytes_ < 128 && table_[sameBytes_].length == 1 &&
           table_[sameBytes_].bytes[0] == static_cast<char>(sameBytes_)) {
        ++sameBytes_;
    }
    return true;
}

void TextDecoder::Append(const uint8_t* bytes, size_t length, std::string* out) const {
    for (size_t i = 0; i < length; ++i) {
        const Utf8& entry = table_[bytes[i]];
        out->append(entry.bytes, entry.length);
    }
}

}  // namespace sdb::host
