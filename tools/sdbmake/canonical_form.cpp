/*
 * Brings UTF-32 text into NFD or NFC and hands it back as UTF-32. On Windows the text passes
 * through UTF-16 on the way in and out, because NormalizeString works on wchar_t; elsewhere
 * u32_normalize takes the code points as they are. Both versions answer an empty text themselves,
 * so an empty result never stands for a failure.
 */
#include "canonical_form.h"

#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <winnls.h>
#else
#include <uninorm.h>
#endif

namespace sdb::tools::make {

#ifdef _WIN32

namespace {

// A code point beyond 0xFFFF takes two units: U+1F600 less 0x10000 is 0xF600, whose upper bits
// give 0xD83D and whose lower ten give 0xDE00.
std::wstring Utf16(std::u32string_view text) {
    std::wstring out;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// Undoes Utf16: 0xD83D 0xDE00 becomes U+1F600 again. A high surrogate in the last place has no
// partner and is copied as it stands.
std::u32string Utf32(const wchar_t* text, size_t length) {
    std::u32string out;
    for (size_t i = 0; i < length; ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00));
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

}  // namespace

std::optional<std::u32string> InCanonicalForm(std::u32string_view text, CanonicalForm form) {
    const std::wstring in = Utf16(text);
    // Must come before the call, since a length of 0 is taken for a failure below.
    if (in.empty()) return std::u32string();
    const NORM_FORM norm = form == CanonicalForm::kDecomposed ? NormalizationD : NormalizationC;
    // A canonical decomposition is at most a few times the text's length.
    std::wstring out(in.size() * 4 + 8, L'\0');
    const int length =
        NormalizeString(norm, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
    // NormalizeString reports errors, a buffer too small among them, as zero or a negative number;
    // there is no second try with a larger one.
    if (length <= 0) return std::nullopt;
    return Utf32(out.data(), static_cast<size_t>(length));
}

#else

std::optional<std::u32string> InCanonicalForm(std::u32string_view text, CanonicalForm form) {
    if (text.empty()) return std::u32string();
    size_t length = 0;
    // With a null result buffer u32_normalize allocates the result itself, and the caller has to
    // free it.
    uint32_t* const made = u32_normalize(form == CanonicalForm::kDecomposed ? UNINORM_NFD : UNINORM_NFC,
                                         reinterpret_cast<const uint32_t*>(text.data()), text.size(), nullptr, &length);
    if (made == nullptr) return std::nullopt;
    // Takes ownership before the string is built, so the memory is released even if that
    // construction throws.
    const std::unique_ptr<uint32_t, decltype(&std::free)> owned(made, &std::free);
    return std::u32string(reinterpret_cast<const char32_t*>(made), length);
}

#endif

}  // namespace sdb::tools::make
