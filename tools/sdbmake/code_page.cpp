/*
 * Turns the UTF-8 text of a cell into the bytes of one code page, or tells which character stands
 * in the way. Init chooses the encoding and opens the converter, and has to succeed before Encode
 * is called. Encode takes the text a character at a time through BytesFor, which looks in the
 * cache, then asks DirectBytes, and in a single-byte page falls back on MarkedLetterBytes to spell
 * the character as a letter and separate marks. The cache and the converter live as long as the
 * chosen encoding, and a new Init replaces both.
 */
#include "code_page.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <numeric>
#include <vector>

#include "canonical_form.h"
#include "sdb/host/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sdb::tools::make {

namespace {

std::string CodePointName(char32_t codePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
    return buffer;
}

// The most combining marks a letter is looked at with.
constexpr size_t kMostMarks = 3;

}  // namespace

#ifndef _WIN32
void CodePageEncoder::CloseConverter::operator()(void* converter) const {
    iconv_close(static_cast<iconv_t>(converter));
}
#endif

bool CodePageEncoder::Init(SdbEncoding encoding, std::string* error) {
    encoding_ = encoding;
    // Cached answers hold for one encoding only, so they go before the new one is used.
    cache_.clear();
    // Raw text is copied by Encode as it is and needs no converter.
    if (encoding == SDB_ENCODING_RAW) return true;
#ifdef _WIN32
    codePage_ = sdb::host::WindowsCodePage(encoding);
    // 0 has to be refused here: Windows would take it as CP_ACP, the system's default page, and
    // encode into that.
    if (codePage_ == 0 || !IsValidCodePage(codePage_)) {
        *error = std::string("this system has no converter for ") + sdb::host::EncodingTitle(encoding);
        return false;
    }
#else
    converter_.reset();
    const char* name = sdb::host::IconvName(encoding);
    // An encoding without an iconv name is given iconv_open's own failure value, so one test
    // covers both cases.
    const iconv_t converter = name != nullptr ? iconv_open(name, "UTF-8") : reinterpret_cast<iconv_t>(-1);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("this system has no converter for ") + sdb::host::EncodingTitle(encoding);
        return false;
    }
    converter_.reset(converter);
#endif
    return true;
}

// utf8 must be the encoding of codePoint, as the cache is keyed by the code point alone. Failures
// are cached too, so a character the page lacks is searched for once.
std::optional<std::string> CodePageEncoder::BytesFor(char32_t codePoint, std::string_view utf8) {
    const auto known = cache_.find(codePoint);
    if (known != cache_.end()) return known->second;
    std::optional<std::string> result = DirectBytes(codePoint, utf8);
    if (!result && !sdb::host::IsDoubleByte(encoding_)) result = MarkedLetterBytes(codePoint);
    cache_.emplace(codePoint, result);
    return result;
}

// Example: U+1EBF decomposes into e, U+0302, U+0301. The choices are tried in the order 3, 1, 2,
// 0. Choice 3 is the whole character again; choice 1 composes e and U+0302 into U+00EA and leaves
// U+0301 behind it, which serves if the page has both. Choice 2 would give U+00E9 and U+0302,
// which composes to something else and is passed over.
std::optional<std::string> CodePageEncoder::MarkedLetterBytes(char32_t codePoint) {
    const std::u32string character(1, codePoint);
    const std::optional<std::u32string> decomposed = InCanonicalForm(character, CanonicalForm::kDecomposed);
    const std::optional<std::u32string> composed = InCanonicalForm(character, CanonicalForm::kComposed);
    // One code point means there is nothing to split off; the upper limit keeps the choices to
    // eight.
    if (!decomposed || !composed || decomposed->size() < 2 || decomposed->size() > 1 + kMostMarks) return std::nullopt;
    const std::u32string_view marks = std::u32string_view(*decomposed).substr(1);
    // Which marks go into the letter (bit i: mark i), the most marks first,
    // so that the page's own precomposed letters are used where they serve.
    std::vector<unsigned> choices(size_t{1} << marks.size());
    std::iota(choices.begin(), choices.end(), 0u);
    std::stable_sort(choices.begin(), choices.end(),
                     [](unsigned a, unsigned b) { return std::popcount(a) > std::popcount(b); });
    for (const unsigned choice : choices) {
        std::u32string letter(1, (*decomposed)[0]);
        std::u32string rest;
        for (size_t i = 0; i < marks.size(); ++i) ((choice >> i) & 1u ? letter : rest).push_back(marks[i]);
        const std::optional<std::u32string> head = InCanonicalForm(letter, CanonicalForm::kComposed);
        // The chosen marks must melt into a single character with the letter; otherwise one of
        // them is still loose.
        if (!head || head->size() != 1) continue;
        const std::u32string written = *head + rest;
        // Only a form that is canonically the character itself.
        if (InCanonicalForm(written, CanonicalForm::kComposed) != composed) continue;
        std::string bytes;
        bool every = true;
        for (const char32_t c : written) {
            std::string utf8;
            sdb::host::AppendUtf8(c, &utf8);
            // DirectBytes and not BytesFor, so that a part is never split again in its turn.
            const std::optional<std::string> one = DirectBytes(c, utf8);
            every = every && one.has_value();
            if (!every) break;
            bytes += *one;
        }
        if (every) return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> CodePageEncoder::DirectBytes(char32_t codePoint, std::string_view utf8) {
    // One byte, or in a double-byte page one or two.
    const size_t most = sdb::host::IsDoubleByte(encoding_) ? 2 : 1;
    std::optional<std::string> result;
    uint8_t corrected = 0;
    if (sdb::host::CorrectedByte(encoding_, codePoint, &corrected)) {
        // A byte the host reads alike on both platforms, whatever the
        // converter has for the character.
        return std::string(1, static_cast<char>(corrected));
    }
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
    // WC_NO_BEST_FIT_CHARS keeps Windows from putting a similar character in place of a missing
    // one, and usedDefault reveals when the default character was put in. Without both, a
    // character the page lacks would look converted.
    const int length = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide, wideLength, bytes, sizeof bytes,
                                           nullptr, &usedDefault);
    if (length >= 1 && static_cast<size_t>(length) <= most && !usedDefault) {
        result = std::string(bytes, static_cast<size_t>(length));
    }
#else
    const iconv_t converter = static_cast<iconv_t>(converter_.get());
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char bytes[8];
    char* out = bytes;
    size_t outLeft = sizeof bytes;
    const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Taken before the reset below, and from the space left, because iconv returns a count of
    // irreversible conversions and not of bytes.
    const size_t length = sizeof bytes - outLeft;
    if (done != static_cast<size_t>(-1) && inLeft == 0 && length >= 1 && length <= most) {
        result = std::string(bytes, length);
    }
    // The one descriptor serves every character, so nothing a failed or stateful conversion left
    // in it may reach the next.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
#endif
    return result;
}

// Appends to *out and does not clear it; after a failure the bytes of the characters before the
// bad one remain there.
bool CodePageEncoder::Encode(std::string_view utf8, std::string* out, std::string* error) {
    if (encoding_ == SDB_ENCODING_RAW) {
        out->append(utf8);
        return true;
    }
    size_t pos = 0;
    size_t character = 0;
    while (pos < utf8.size()) {
        // Counts characters from 1, not bytes: after two two-byte characters, a bad byte at offset
        // 4 is reported at character 3.
        ++character;
        const size_t start = pos;
        char32_t codePoint = 0;
        if (!sdb::host::DecodeUtf8(utf8, &pos, &codePoint)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(utf8[start]));
            *error = "not valid UTF-8: byte " + std::string(byte) + " at character " + std::to_string(character) +
                     " of the cell";
            return false;
        }
        const std::string_view one = utf8.substr(start, pos - start);
        const std::optional<std::string> bytes = BytesFor(codePoint, one);
        if (!bytes) {
            *error = "the character '" + std::string(one) + "' (" + CodePointName(codePoint) + ") is not in " +
                     sdb::host::EncodingTitle(encoding_);
            return false;
        }
        // Looks at two-byte results only, where the second byte is part of the character.
        if (bytes->size() == 2 && (*bytes)[1] == '~') {
            // The reader turns every 0x7E of a text into a space, the second
            // byte of a pair too: the character would not read back.
            *error = "the character '" + std::string(one) + "' (" + CodePointName(codePoint) + ") is written in " +
                     sdb::host::EncodingTitle(encoding_) +
                     " with the byte 0x7E, which the reader gives back as a space";
            return false;
        }
        out->append(*bytes);
    }
    return true;
}

}  // namespace sdb::tools::make
