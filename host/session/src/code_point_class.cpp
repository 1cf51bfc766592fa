/*
 * Sorts a decoded character into kind, script and case by testing its code point against ranges,
 * and turns upper-case letters into lower-case ones by adding the distance between the two.
 * ClassOf settles most ranges itself and hands Latin, Greek and Cyrillic to a helper each, which
 * works out the case. LowerOf asks ClassOf first and shifts what came back as upper case, so a
 * change to a helper's case ranges also changes which characters LowerOf shifts. Nothing is stored
 * between calls.
 */
#include "code_point_class.h"

namespace sdb::host {

namespace {

constexpr CharClass Letter(Script script, LetterCase letterCase = LetterCase::kNone) {
    return {CharKind::kLetter, script, letterCase};
}

constexpr CharClass Kind(CharKind kind) {
    return {kind, Script::kNone, LetterCase::kNone};
}

// Latin Extended-A pairs an upper-case letter with the lower-case one after
// it, starting on an even code point except in its two runs that start on an
// odd one (U+0139 to U+0148, U+0179 to U+017E).
LetterCase ExtendedACase(char32_t c) {
    // Parity alone would make the even U+0138 upper case, though it has no partner after it.
    if (c == 0x0138 || c == 0x0149 || c == 0x017F) return LetterCase::kLower;
    if (c == 0x0178) return LetterCase::kUpper;
    const bool oddRun = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    // U+0100 is even and outside the odd runs, so both sides are false and it is upper case;
    // U+013A is even inside a run, so the sides differ and it is lower case.
    return ((c % 2 == 1) == oddRun) ? LetterCase::kUpper : LetterCase::kLower;
}

CharClass LatinClass(char32_t c) {
    if (c <= 0x00FF) {
        // The multiplication and division signs stand in the middle of the letters.
        if (c == 0x00D7 || c == 0x00F7) return Kind(CharKind::kSymbol);
        if (c == 0x00DF || c == 0x00FF) return Letter(Script::kLatin, LetterCase::kLower);
        // ClassOf has already taken what lies below U+00C0, so the upper-case range needs no lower
        // bound here.
        return Letter(Script::kLatin, c <= 0x00DE ? LetterCase::kUpper : LetterCase::kLower);
    }
    if (c <= 0x017F) return Letter(Script::kLatin, ExtendedACase(c));
    if (c == 0x0192) return Kind(CharKind::kSymbol);  // the florin sign of the DOS pages
    // The horned O and U are named one by one because their pairs start on different parities,
    // U+01A0 and U+01AF.
    if (c == 0x01A0 || c == 0x01AF) return Letter(Script::kLatin, LetterCase::kUpper);
    if (c == 0x01A1 || c == 0x01B0) return Letter(Script::kLatin, LetterCase::kLower);
    if (c >= 0x0218 && c <= 0x021B) return Letter(Script::kLatin, c % 2 == 0 ? LetterCase::kUpper : LetterCase::kLower);
    if (c >= 0x1E00 && c <= 0x1EFF) return Letter(Script::kLatin, c % 2 == 0 ? LetterCase::kUpper : LetterCase::kLower);
    // Without a case, LowerOf returns these letters unchanged.
    return Letter(Script::kLatin);
}

CharClass GreekClass(char32_t c) {
    if (c == 0x0386 || (c >= 0x0388 && c <= 0x038F) || (c >= 0x0391 && c <= 0x03AB)) {
        // These three code points are gaps inside the upper-case range, which no character fills.
        return c == 0x038B || c == 0x038D || c == 0x03A2 ? Kind(CharKind::kUndefined)
                                                         : Letter(Script::kGreek, LetterCase::kUpper);
    }
    if (c == 0x0390 || (c >= 0x03AC && c <= 0x03CE)) return Letter(Script::kGreek, LetterCase::kLower);
    if (c == 0x0384 || c == 0x0385 || c == 0x0387)
        return Kind(CharKind::kSymbol);  // tonos, dialytika tonos, ano teleia
    return Letter(Script::kGreek);
}

CharClass CyrillicClass(char32_t c) {
    // ClassOf passes in nothing below U+0400, so this covers U+0400 to U+042F.
    if (c <= 0x042F) return Letter(Script::kCyrillic, LetterCase::kUpper);
    if (c <= 0x045F) return Letter(Script::kCyrillic, LetterCase::kLower);
    if (c >= 0x0460 && c <= 0x04FF) {
        return Letter(Script::kCyrillic, c % 2 == 0 ? LetterCase::kUpper : LetterCase::kLower);
    }
    return Letter(Script::kCyrillic);
}

}  // namespace

CharClass ClassOf(char32_t c) {
    // The C1 controls must be taken here, or the test below U+00C0 would call them symbols.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return Kind(CharKind::kControl);
    if (c < 0x80) {
        if (c >= '0' && c <= '9') return Kind(CharKind::kDigit);
        if (c >= 'A' && c <= 'Z') return Letter(Script::kLatin, LetterCase::kUpper);
        if (c >= 'a' && c <= 'z') return Letter(Script::kLatin, LetterCase::kLower);
        return Kind(CharKind::kAscii);
    }
    // Tested by itself, since the final return would otherwise make it a symbol.
    if (c == 0xFFFD) return Kind(CharKind::kUndefined);
    if (c < 0xC0) return Kind(CharKind::kSymbol);  // no-break space to the inverted question mark
    if (c <= 0x024F || (c >= 0x1E00 && c <= 0x1EFF)) return LatinClass(c);
    if (c >= 0x0300 && c <= 0x036F) return Letter(Script::kLatin);  // combining accents (Vietnamese)
    if (c >= 0x0370 && c <= 0x03FF) return GreekClass(c);
    if (c >= 0x0400 && c <= 0x04FF) return CyrillicClass(c);
    if (c >= 0x05B0 && c <= 0x05F4) return c >= 0x05F3 ? Kind(CharKind::kSymbol) : Letter(Script::kHebrew);
    // The digits and letters of the Arabic block have to be tested before the wide range U+0600 to
    // U+066D below, which encloses many of them and returns symbols.
    if (c >= 0x0660 && c <= 0x0669) return Kind(CharKind::kDigit);
    if ((c >= 0x0621 && c <= 0x065F) || (c >= 0x066E && c <= 0x06FF)) return Letter(Script::kArabic);
    if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC)) return Letter(Script::kArabic);
    if (c >= 0x0600 && c <= 0x066D) return Kind(CharKind::kSymbol);  // Arabic comma, semicolon, question mark
    // U+0E3F is the baht sign, a currency sign among the letters.
    if (c >= 0x0E01 && c <= 0x0E4E) return c == 0x0E3F ? Kind(CharKind::kSymbol) : Letter(Script::kThai);
    if (c >= 0x0E50 && c <= 0x0E59) return Kind(CharKind::kDigit);
    if (c >= 0x2500 && c <= 0x25FF) return Kind(CharKind::kBox);  // box drawing, blocks, shapes
    if (c >= 0x3041 && c <= 0x30FF) return Letter(Script::kKana);
    if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) return Letter(Script::kHan);
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E)) return Letter(Script::kHangul);
    if (c >= 0xFF66 && c <= 0xFF9F) return Letter(Script::kKana);  // half-width katakana
    // General punctuation and currency signs such as U+20AC end here, and so does a letter of a
    // script that has no range above.
    return Kind(CharKind::kSymbol);
}

char32_t LowerOf(char32_t c) {
    const CharClass k = ClassOf(c);
    // Past this branch c is an upper-case letter from U+00C0 up, which the range tests below rely
    // on.
    if (k.letterCase != LetterCase::kUpper || c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    }
    if (c <= 0x00DE) return c + 0x20;
    if (c <= 0x017F) return c + 1;
    if (c == 0x0386) return 0x03AC;
    // The accented Greek capitals lie at other distances from their small letters than the plain
    // ones: U+0388 gives U+03AD here, U+038E gives U+03CD below.
    if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
    if (c == 0x038C) return 0x03CC;
    if (c == 0x038E || c == 0x038F) return c + 0x3F;
    if (c >= 0x0391 && c <= 0x03AB) return c + 0x20;
    // U+0401 gives U+0451, while the basic letters on the next line are 0x20 apart.
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    return c + 1;
}

}  // namespace sdb::host
