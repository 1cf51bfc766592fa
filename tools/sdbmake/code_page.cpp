#include "code_page.h"

#include <cctype>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sdbmake {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string CodePointName(char32_t codePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
    return buffer;
}

// Decodes the UTF-8 sequence at text[*pos]; false when there is none (a bad
// lead byte, a missing or bad continuation byte, an overlong form, a
// surrogate, or a value above U+10FFFF).
bool DecodeOne(std::string_view text, size_t* pos, char32_t* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*pos);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        *pos += 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (*pos + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(*pos + i);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *codePoint = value;
    *pos += length;
    return true;
}

}  // namespace

std::optional<Encoding> EncodingFromName(std::string_view name) {
    const std::string n = Lower(name);
    if (n == "437" || n == "cp437") return Encoding::kCp437;
    if (n == "850" || n == "cp850") return Encoding::kCp850;
    if (n == "1252" || n == "cp1252") return Encoding::kCp1252;
    if (n == "latin1" || n == "iso-8859-1") return Encoding::kLatin1;
    if (n == "raw") return Encoding::kRaw;
    return std::nullopt;
}

const char* EncodingTitle(Encoding encoding) {
    switch (encoding) {
        case Encoding::kCp437:
            return "code page 437";
        case Encoding::kCp850:
            return "code page 850";
        case Encoding::kCp1252:
            return "code page 1252";
        case Encoding::kLatin1:
            return "latin1";
        case Encoding::kRaw:
            return "raw";
    }
    return "?";
}

CodePageEncoder::~CodePageEncoder() {
#ifndef _WIN32
    if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
#endif
}

bool CodePageEncoder::Init(Encoding encoding, std::string* error) {
    encoding_ = encoding;
    cache_.clear();
    if (encoding == Encoding::kRaw) return true;
#ifdef _WIN32
    switch (encoding) {
        case Encoding::kCp437:
            codePage_ = 437;
            break;
        case Encoding::kCp850:
            codePage_ = 850;
            break;
        case Encoding::kCp1252:
            codePage_ = 1252;
            break;
        case Encoding::kLatin1:
            codePage_ = 28591;
            break;
        case Encoding::kRaw:
            break;
    }
    if (!IsValidCodePage(codePage_)) {
        *error = std::string("this system has no converter for ") + EncodingTitle(encoding);
        return false;
    }
#else
    const char* name = "";
    switch (encoding) {
        case Encoding::kCp437:
            name = "CP437";
            break;
        case Encoding::kCp850:
            name = "CP850";
            break;
        case Encoding::kCp1252:
            name = "CP1252";
            break;
        case Encoding::kLatin1:
            name = "ISO-8859-1";
            break;
        case Encoding::kRaw:
            break;
    }
    if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
    const iconv_t converter = iconv_open(name, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter_ = nullptr;
        *error = std::string("this system has no converter for ") + EncodingTitle(encoding);
        return false;
    }
    converter_ = converter;
#endif
    return true;
}

std::optional<uint8_t> CodePageEncoder::ByteFor(char32_t codePoint, std::string_view utf8) {
    const auto known = cache_.find(codePoint);
    if (known != cache_.end()) {
        if (known->second < 0) return std::nullopt;
        return static_cast<uint8_t>(known->second);
    }
    int result = -1;
#ifdef _WIN32
    (void)utf8;  // the converter takes UTF-16, made from the code point
    wchar_t wide[2];
    int wideLength = 1;
    if (codePoint >= 0x10000) {
        const char32_t v = codePoint - 0x10000;
        wide[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        wideLength = 2;
    } else {
        wide[0] = static_cast<wchar_t>(codePoint);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide, wideLength, bytes, sizeof bytes,
                                           nullptr, &usedDefault);
    if (length == 1 && !usedDefault) result = static_cast<unsigned char>(bytes[0]);
#else
    const iconv_t converter = static_cast<iconv_t>(converter_);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char bytes[8];
    char* out = bytes;
    size_t outLeft = sizeof bytes;
    const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    const size_t length = sizeof bytes - outLeft;
    if (done != static_cast<size_t>(-1) && inLeft == 0 && length == 1) {
        result = static_cast<unsigned char>(bytes[0]);
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
#endif
    cache_.emplace(codePoint, result);
    if (result < 0) return std::nullopt;
    return static_cast<uint8_t>(result);
}

bool CodePageEncoder::Encode(std::string_view utf8, std::string* out, std::string* error) {
    if (encoding_ == Encoding::kRaw) {
        out->append(utf8);
        return true;
    }
    size_t pos = 0;
    size_t character = 0;
    while (pos < utf8.size()) {
        ++character;
        const size_t start = pos;
        char32_t codePoint = 0;
        if (!DecodeOne(utf8, &pos, &codePoint)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(utf8[start]));
            *error = "not valid UTF-8: byte " + std::string(byte) + " at character " + std::to_string(character) +
                     " of the cell";
            return false;
        }
        const std::string_view one = utf8.substr(start, pos - start);
        const std::optional<uint8_t> b = ByteFor(codePoint, one);
        if (!b) {
            *error = "the character '" + std::string(one) + "' (" + CodePointName(codePoint) + ") is not in " +
                     EncodingTitle(encoding_);
            return false;
        }
        out->push_back(static_cast<char>(*b));
    }
    return true;
}

}  // namespace sdbmake
