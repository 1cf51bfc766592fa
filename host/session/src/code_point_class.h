// What a character decoded from a code page is, as far as telling a page
// that fits a file's text from one that does not: a letter of which script
// and case, or the kinds of characters that stand where text should be.
#pragma once

#include <cstdint>

namespace sdb::host {

enum class CharKind : uint8_t {
    kLetter,     // a letter (or a vowel sign or point of its script)
    kDigit,      // 0 to 9 in any script
    kAscii,      // space and ASCII punctuation: neutral
    kSymbol,     // punctuation and signs from 0x80 up: quotes, dashes, degrees, currency, mathematics
    kBox,        // box drawing, blocks, shapes: screen art, not data
    kControl,    // C0 and C1 controls and DEL
    kUndefined,  // a byte its code page leaves undefined (U+FFFD)
};

enum class Script : uint8_t { kNone, kLatin, kGreek, kCyrillic, kHebrew, kArabic, kThai, kHan, kKana, kHangul };

enum class LetterCase : uint8_t { kNone, kUpper, kLower };

struct CharClass {
    CharKind kind = CharKind::kAscii;
    Script script = Script::kNone;
    LetterCase letterCase = LetterCase::kNone;
};

CharClass ClassOf(char32_t c);

// The lower-case letter of an upper-case one in the scripts above (Latin
// from U+00C0, Greek, Cyrillic); any other character as it is.
char32_t LowerOf(char32_t c);

}  // namespace sdb::host
