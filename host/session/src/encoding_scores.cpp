#include "encoding_scores.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "code_point_class.h"
#include "sdb/host/text.h"

namespace sdb::host {

namespace {

// What one byte from 0x80 up earns, by what it decodes to.
double KindWeight(CharKind kind) {
    switch (kind) {
        case CharKind::kLetter:
            return 1.0;
        case CharKind::kDigit:
        case CharKind::kAscii:
            return 0.0;
        case CharKind::kSymbol:
            return -1.5;
        case CharKind::kBox:
            return -3.0;
        case CharKind::kControl:
            return -5.0;
        case CharKind::kUndefined:
            return -6.0;
    }
    return 0.0;
}

// What two letters side by side earn.
constexpr double kLettersInWord = 0.5;
constexpr double kScriptsMixed = -2.5;
constexpr double kLowerBeforeUpper = -2.0;
// What a sigma of the wrong form for its place costs.
constexpr char32_t kSigma = 0x03C3, kFinalSigma = 0x03C2;
constexpr double kSigmaMisplaced = -2.0;
// What a letter outside the alphabet of the file's likeliest language costs.
constexpr double kForeignLetter = -1.5;
// Below or above this share of vowels among a script's letters, each letter
// costs kVowelWeight times the distance.
constexpr double kFewestVowels = 0.30;
constexpr double kMostVowels = 0.65;
constexpr double kVowelWeight = 6.0;

// The letters from U+0080 up (lower case) of the languages written in each
// script, the alphabet of one language a line.
constexpr std::string_view kLatinAlphabets[] = {
    "àâæçéèêëîïôœùûüÿ",      // French
    "äöüß",                  // German
    "áéíñóúü",               // Spanish
    "áâãàçéêíóôõú",          // Portuguese
    "àèéìíîòóùú",            // Italian
    "àçèéíïòóúü",            // Catalan
    "éëïèóáú",               // Dutch
    "æøåéó",                 // Danish, Norwegian
    "åäöéü",                 // Swedish, Finnish
    "áðéíóúýþæö",            // Icelandic
    "ąćęłńóśźż",             // Polish
    "áčďéěíňóřšťúůýžäĺľôŕ",  // Czech, Slovak
    "áéíóöőúüű",             // Hungarian
    "čćđšž",                 // Croatian, Slovenian, Bosnian
    "ăâîșțşţ",               // Romanian
    "çğıöşüâîû",             // Turkish
    "ąčęėįšųūž",             // Lithuanian
    "āčēģīķļņšūž",           // Latvian
    "äöõüšž",                // Estonian
    "ëç",                    // Albanian
    "àáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ\xcc\x80\xcc\x81\xcc\x83\xcc\x89\xcc"
    "\xa3",  // Vietnamese
};
constexpr std::string_view kCyrillicAlphabets[] = {
    "абвгдежзийклмнопрстуфхцчшщъыьэюяё",  // Russian
    "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя",  // Ukrainian
    "абвгдеёжзійклмнопрстуўфхцчшыьэюя",   // Belarusian
    "абвгдежзийклмнопрстуфхцчшщъьюя",     // Bulgarian
    "абвгдђежзијклљмнњопрстћуфхцчџш",     // Serbian
    "абвгдѓежзѕијклљмнњопрстќуфхцчџш",    // Macedonian
};
constexpr std::string_view kCyrillicVowels = "аеиоуыэюяёєіїў";
// The letters that most of a text of a script without case is made of; a
// page that reads other bytes as the script's letters makes them rare.
constexpr double kFewestCommon = 0.40;
constexpr double kCommonWeight = 4.0;
constexpr std::string_view kHebrewCommon = "יוהלמארבנתש";
constexpr std::string_view kThaiCommon = "านรอกเงมยลวดทสบ่้ิ";
// ا ل ي ى م و ن ر ب ت ه, each also in the presentation forms of the DOS page.
constexpr char32_t kArabicCommon[][2] = {{0x0627, 0x0627}, {0x0644, 0x0644}, {0x064A, 0x064A}, {0x0649, 0x0649},
                                         {0x0645, 0x0645}, {0x0648, 0x0648}, {0x0646, 0x0646}, {0x0631, 0x0631},
                                         {0x0628, 0x0628}, {0x062A, 0x062A}, {0x0647, 0x0647}, {0xFE8D, 0xFE92},
                                         {0xFE95, 0xFE98}, {0xFEAD, 0xFEAE}, {0xFEDD, 0xFEF4}, {0xFEF5, 0xFEFC}};

bool ArabicCommon(char32_t c) {
    for (const auto& range : kArabicCommon) {
        if (c >= range[0] && c <= range[1]) return true;
    }
    return false;
}
constexpr std::string_view kGreekVowels = "αεηιουωάέήίόύώϊϋΐΰ";
constexpr std::string_view kGreekAccented = "άέήίόύώΐΰ";
// Below this share of accented vowels among its lower-case ones, each such
// vowel costs kAccentWeight times the distance.
constexpr double kFewestAccents = 0.12;
constexpr double kAccentWeight = 4.0;

std::u32string CodePointsOf(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        if (!DecodeUtf8(utf8, &i, &c)) return out;
        out += c;
    }
    return out;
}

bool Holds(const std::u32string& set, char32_t c) {
    return set.find(c) != std::u32string::npos;
}

// The letters of the file's likeliest language that a page decodes outside
// its alphabet: the high letters of a script, less the most that one
// alphabet of it covers.
template <size_t N>
std::vector<std::u32string> Alphabets(const std::string_view (&alphabets)[N]) {
    std::vector<std::u32string> out;
    for (const std::string_view alphabet : alphabets) out.push_back(CodePointsOf(alphabet));
    return out;
}

uint64_t ForeignLetters(const std::map<char32_t, uint64_t>& letters, const std::vector<std::u32string>& alphabets) {
    uint64_t total = 0;
    for (const auto& [c, n] : letters) total += n;
    uint64_t best = 0;
    for (const std::u32string& set : alphabets) {
        uint64_t covered = 0;
        for (const auto& [c, n] : letters) {
            if (Holds(set, c)) covered += n;
        }
        best = std::max(best, covered);
    }
    return total - best;
}

// The cost of a script's letters whose common ones make less than the
// share a text of it has.
double CommonCost(uint64_t letters, uint64_t common) {
    if (letters == 0) return 0.0;
    const double share = static_cast<double>(common) / static_cast<double>(letters);
    return share < kFewestCommon ? -kCommonWeight * (kFewestCommon - share) * static_cast<double>(letters) : 0.0;
}

double VowelCost(uint64_t letters, uint64_t vowels) {
    if (letters == 0) return 0.0;
    const double share = static_cast<double>(vowels) / static_cast<double>(letters);
    const double off = share < kFewestVowels ? kFewestVowels - share : share > kMostVowels ? share - kMostVowels : 0.0;
    return -kVowelWeight * off * static_cast<double>(letters);
}

}  // namespace

double SingleByteScore(const TextStatistics& stats, const CodePoints& page) {
    // ASCII's classes, the same in every page, and of the bytes from 0x80 up
    // those the text holds: every byte of a pair is one of them.
    static const std::array<CharClass, 0x80> ascii = [] {
        std::array<CharClass, 0x80> out;
        for (int b = 0; b < 0x80; ++b) out[b] = ClassOf(static_cast<char32_t>(b));
        return out;
    }();
    std::array<CharClass, 256> classes;
    std::copy(ascii.begin(), ascii.end(), classes.begin());
    for (int b = 0x80; b < 256; ++b) {
        if (stats.count(static_cast<uint8_t>(b)) > 0) classes[b] = ClassOf(page[b]);
    }

    double score = 0.0;
    std::map<char32_t, uint64_t> latin, cyrillic;
    uint64_t cyrillicVowels = 0, greek = 0, greekVowels = 0, greekLowerVowels = 0, greekAccentedVowels = 0;
    static const std::u32string cyrillicVowelSet = CodePointsOf(kCyrillicVowels);
    static const std::u32string greekVowelSet = CodePointsOf(kGreekVowels);
    static const std::u32string greekAccented = CodePointsOf(kGreekAccented);
    static const std::u32string hebrewCommon = CodePointsOf(kHebrewCommon), thaiCommon = CodePointsOf(kThaiCommon);
    static const std::vector<std::u32string> latinAlphabets = Alphabets(kLatinAlphabets);
    static const std::vector<std::u32string> cyrillicAlphabets = Alphabets(kCyrillicAlphabets);
    // Letters of the scripts without case, and of them the common ones.
    uint64_t hebrew = 0, hebrewUsual = 0, arabic = 0, arabicUsual = 0, thai = 0, thaiUsual = 0;
    for (int b = 0x80; b < 256; ++b) {
        const uint64_t n = stats.count(static_cast<uint8_t>(b));
        if (n == 0) continue;
        const CharClass& k = classes[b];
        score += KindWeight(k.kind) * static_cast<double>(n);
        if (k.kind != CharKind::kLetter) continue;
        const char32_t lower = LowerOf(page[b]);
        if (k.script == Script::kLatin) latin[lower] += n;
        if (k.script == Script::kCyrillic) {
            cyrillic[lower] += n;
            if (Holds(cyrillicVowelSet, lower)) cyrillicVowels += n;
        }
        if (k.script == Script::kGreek) {
            greek += n;
            if (Holds(greekVowelSet, lower)) greekVowels += n;
            // Written in lower case, most Greek words carry an accent.
            if (k.letterCase == LetterCase::kLower && Holds(greekVowelSet, page[b])) {
                greekLowerVowels += n;
                if (Holds(greekAccented, page[b])) greekAccentedVowels += n;
            }
        }
        if (k.script == Script::kHebrew) {
            hebrew += n;
            if (Holds(hebrewCommon, page[b])) hebrewUsual += n;
        }
        if (k.script == Script::kArabic) {
            arabic += n;
            if (ArabicCommon(page[b])) arabicUsual += n;
        }
        if (k.script == Script::kThai) {
            thai += n;
            if (Holds(thaiCommon, page[b])) thaiUsual += n;
        }
    }
    score += CommonCost(hebrew, hebrewUsual) + CommonCost(arabic, arabicUsual) + CommonCost(thai, thaiUsual);
    score += kForeignLetter * static_cast<double>(ForeignLetters(latin, latinAlphabets));
    score += kForeignLetter * static_cast<double>(ForeignLetters(cyrillic, cyrillicAlphabets));
    uint64_t cyrillicLetters = 0, latinLetters = 0;
    for (const auto& [c, n] : cyrillic) cyrillicLetters += n;
    for (const auto& [c, n] : latin) latinLetters += n;
    // The share of vowels tells words of a script that the text is written
    // in, not a letter of it among others.
    const uint64_t highLetters = cyrillicLetters + latinLetters + greek;
    if (2 * cyrillicLetters >= highLetters) score += VowelCost(cyrillicLetters, cyrillicVowels);
    if (2 * greek >= highLetters) {
        score += VowelCost(greek, greekVowels);
        if (greekLowerVowels > 0) {
            const double share = static_cast<double>(greekAccentedVowels) / static_cast<double>(greekLowerVowels);
            if (share < kFewestAccents) score -= kAccentWeight * (kFewestAccents - share) * greekLowerVowels;
        }
    }

    // Two letters side by side, one of them from 0x80 up.
    for (const uint16_t seen : stats.pairsSeen()) {
        const auto a = static_cast<uint8_t>(seen >> 8), b = static_cast<uint8_t>(seen & 0xFF);
        const CharClass& ka = classes[a];
        const CharClass& kb = classes[b];
        // Greek writes sigma as ς at a word's end and as σ elsewhere.
        const char32_t first = a < 0x80 ? a : page[a];
        const bool inWord = kb.kind == CharKind::kLetter;
        if ((first == kFinalSigma && inWord) || (first == kSigma && !inWord)) {
            score += kSigmaMisplaced * stats.pair(a, b);
            continue;
        }
        if (ka.kind != CharKind::kLetter || !inWord) continue;
        double weight = kLettersInWord;
        if (ka.script != kb.script) {
            weight = kScriptsMixed;
        } else if (ka.letterCase == LetterCase::kLower && kb.letterCase == LetterCase::kUpper) {
            weight = kLowerBeforeUpper;
        }
        score += weight * stats.pair(a, b);
    }
    return score;
}

double DoubleByteScore(const TextStatistics& stats, size_t page) {
    const DoubleByteCounts c = stats.doubleByte(page);
    return 2.4 * static_cast<double>(c.common) + 0.5 * static_cast<double>(c.commonAsciiTrail) -
           0.5 * static_cast<double>(c.rare) - 6.0 * static_cast<double>(c.invalid);
}

}  // namespace sdb::host
