/*
 * Measures, cuts and pads text for columns. Unless raw, a character is counted at each byte that
 * isn't a UTF-8 continuation byte, with no check that the text is well formed; counting and
 * cutting share that test, so their results agree.
 */
#include "text_width.h"

#include <algorithm>

#include "sdb/host/text.h"

namespace sdb::tools::dump {

// *i must be below text.size(), as the fallback reads that byte.
uint32_t NextCodePoint(std::string_view text, size_t* i) {
    char32_t codePoint = 0;
    if (sdb::host::DecodeUtf8(text, i, &codePoint)) return codePoint;
    return static_cast<unsigned char>(text[(*i)++]);
}

size_t DisplayLength(std::string_view text, bool raw) {
    if (raw) return text.size();
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

size_t PrefixBytes(std::string_view text, size_t count, bool raw) {
    if (raw) return std::min(count, text.size());
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            // Stops where the next character begins, so the last one kept is whole: "aéb" cut to 2
            // gives 3 bytes.
            if (seen == count) return i;
            ++seen;
        }
    }
    return text.size();
}

std::string Prefix(const std::string& text, size_t count, bool raw) {
    return text.substr(0, PrefixBytes(text, count, raw));
}

namespace {

char VisibleByte(char c) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and turn UTF-8
    // into '?'.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F ? '?' : c;
}

}  // namespace

std::string Visible(std::string text) {
    for (char& c : text) c = VisibleByte(c);
    return text;
}

void AppendVisible(std::string_view text, std::string* out) {
    // What *out already held stays as it was.
    const size_t start = out->size();
    out->append(text);
    for (size_t i = start; i < out->size(); ++i) (*out)[i] = VisibleByte((*out)[i]);
}

std::string Padded(const std::string& text, size_t width, bool right, bool raw) {
    const size_t length = DisplayLength(text, raw);
    if (length >= width) return text;
    const std::string pad(width - length, ' ');
    return right ? pad + text : text + pad;
}

void TrimRight(std::string* line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

}  // namespace sdb::tools::dump
