// The text helpers of sdb/host/text.h, and the C API's encodings: their one table.

#include "sdb/host/text.h"

namespace sdb::host {

namespace {

// The families the lists of encodings group them by, in the order the lists
// show them.
enum class Family { kDos, kWindows, kEastAsian, kIso, kOther, kRaw };
// MakeListOrder walks this array, not the enum. A family left out here would never have its
// encodings placed, and the list's last places would stay at index 0.
constexpr Family kFamilies[] = {Family::kDos, Family::kWindows, Family::kEastAsian,
                                Family::kIso, Family::kOther,   Family::kRaw};

// Holds only constants and pointers to literals, so the list order and the text of choices can be
// worked out from the table at compile time.
struct KnownEncoding {
    SdbEncodingInfo info;  // what the C API tells of it
    Family family;
    // 0 for raw. Not unique: cp874 and ISO 8859-11 both have 874, so an encoding cannot be found
    // back from it.
    unsigned codePage;  // Windows
    // NULL for raw, the one row without a converter name.
    const char* iconv;  // POSIX
};

// Every encoding once, in the order of SdbEncoding: its names, what a message
// calls it, its family, and the platform converters' names for it.  The
// family kEastAsian is the double-byte code pages; every other one but raw is
// a single-byte code page.  Windows has no ISO 8859-11: it reads it as 874,
// which is the same but for the C1 controls that the decoder puts in.
constexpr KnownEncoding kEncodings[] = {
    {{SDB_ENCODING_CP437, "cp437", "code page 437", {"437", "cp437", "ibm437", nullptr}}, Family::kDos, 437, "CP437"},
    {{SDB_ENCODING_CP850, "cp850", "code page 850", {"850", "cp850", "ibm850", nullptr}}, Family::kDos, 850, "CP850"},
    {{SDB_ENCODING_CP1252, "cp1252", "code page 1252", {"1252", "cp1252", "windows-1252", nullptr}},
     Family::kWindows,
     1252,
     "CP1252"},
    {{SDB_ENCODING_LATIN1, "latin1", "latin1", {"latin1", "iso-8859-1", "28591", "iso8859-1", "latin-1", nullptr}},
     Family::kIso,
     28591,
     "ISO-8859-1"},
    {{SDB_ENCODING_RAW, "raw", "raw", {"raw", nullptr}}, Family::kRaw, 0, nullptr},
    {{SDB_ENCODING_CP737, "cp737", "code page 737", {"737", "cp737", "ibm737", nullptr}}, Family::kDos, 737, "CP737"},
    {{SDB_ENCODING_CP775, "cp775", "code page 775", {"775", "cp775", "ibm775", nullptr}}, Family::kDos, 775, "CP775"},
    {{SDB_ENCODING_CP852, "cp852", "code page 852", {"852", "cp852", "ibm852", nullptr}}, Family::kDos, 852, "CP852"},
    {{SDB_ENCODING_CP855, "cp855", "code page 855", {"855", "cp855", "ibm855", nullptr}}, Family::kDos, 855, "CP855"},
    {{SDB_ENCODING_CP857, "cp857", "code page 857", {"857", "cp857", "ibm857", nullptr}}, Family::kDos, 857, "CP857"},
    {{SDB_ENCODING_CP860, "cp860", "code page 860", {"860", "cp860", "ibm860", nullptr}}, Family::kDos, 860, "CP860"},
    {{SDB_ENCODING_CP861, "cp861", "code page 861", {"861", "cp861", "ibm861", nullptr}}, Family::kDos, 861, "CP861"},
    {{SDB_ENCODING_CP862, "cp862", "code page 862", {"862", "cp862", "ibm862", nullptr}}, Family::kDos, 862, "CP862"},
    {{SDB_ENCODING_CP863, "cp863", "code page 863", {"863", "cp863", "ibm863", nullptr}}, Family::kDos, 863, "CP863"},
    {{SDB_ENCODING_CP864, "cp864", "code page 864", {"864", "cp864", "ibm864", nullptr}}, Family::kDos, 864, "CP864"},
    {{SDB_ENCODING_CP865, "cp865", "code page 865", {"865", "cp865", "ibm865", nullptr}}, Family::kDos, 865, "CP865"},
    {{SDB_ENCODING_CP866, "cp866", "code page 866", {"866", "cp866", "ibm866", nullptr}}, Family::kDos, 866, "CP866"},
    {{SDB_ENCODING_CP869, "cp869", "code page 869", {"869", "cp869", "ibm869", nullptr}}, Family::kDos, 869, "CP869"},
    {{SDB_ENCODING_CP874, "cp874", "code page 874", {"874", "cp874", "windows-874", nullptr}},
     Family::kWindows,
     874,
     "CP874"},
    {{SDB_ENCODING_CP1250, "cp1250", "code page 1250", {"1250", "cp1250", "windows-1250", nullptr}},
     Family::kWindows,
     1250,
     "CP1250"},
    {{SDB_ENCODING_CP1251, "cp1251", "code page 1251", {"1251", "cp1251", "windows-1251", nullptr}},
     Family::kWindows,
     1251,
     "CP1251"},
    {{SDB_ENCODING_CP1253, "cp1253", "code page 1253", {"1253", "cp1253", "windows-1253", nullptr}},
     Family::kWindows,
     1253,
     "CP1253"},
    {{SDB_ENCODING_CP1254, "cp1254", "code page 1254", {"1254", "cp1254", "windows-1254", nullptr}},
     Family::kWindows,
     1254,
     "CP1254"},
    {{SDB_ENCODING_CP1255, "cp1255", "code page 1255", {"1255", "cp1255", "windows-1255", nullptr}},
     Family::kWindows,
     1255,
     "CP1255"},
    {{SDB_ENCODING_CP1256, "cp1256", "code page 1256", {"1256", "cp1256", "windows-1256", nullptr}},
     Family::kWindows,
     1256,
     "CP1256"},
    {{SDB_ENCODING_CP1257, "cp1257", "code page 1257", {"1257", "cp1257", "windows-1257", nullptr}},
     Family::kWindows,
     1257,
     "CP1257"},
    {{SDB_ENCODING_CP1258, "cp1258", "code page 1258", {"1258", "cp1258", "windows-1258", nullptr}},
     Family::kWindows,
     1258,
     "CP1258"},
    {{SDB_ENCODING_ISO8859_2, "iso-8859-2", "ISO 8859-2", {"iso-8859-2", "iso8859-2", "28592", "latin2", nullptr}},
     Family::kIso,
     28592,
     "ISO-8859-2"},
    {{SDB_ENCODING_ISO8859_3, "iso-8859-3", "ISO 8859-3", {"iso-8859-3", "iso8859-3", "28593", "latin3", nullptr}},
     Family::kIso,
     28593,
     "ISO-8859-3"},
    {{SDB_ENCODING_ISO8859_4, "iso-8859-4", "ISO 8859-4", {"iso-8859-4", "iso8859-4", "28594", "latin4", nullptr}},
     Family::kIso,
     28594,
     "ISO-8859-4"},
    {{SDB_ENCODING_ISO8859_5, "iso-8859-5", "ISO 8859-5", {"iso-8859-5", "iso8859-5", "28595", nullptr}},
     Family::kIso,
     28595,
     "ISO-8859-5"},
    {{SDB_ENCODING_ISO8859_6, "iso-8859-6", "ISO 8859-6", {"iso-8859-6", "iso8859-6", "28596", nullptr}},
     Family::kIso,
     28596,
     "ISO-8859-6"},
    {{SDB_ENCODING_ISO8859_7, "iso-8859-7", "ISO 8859-7", {"iso-8859-7", "iso8859-7", "28597", nullptr}},
     Family::kIso,
     28597,
     "ISO-8859-7"},
    {{SDB_ENCODING_ISO8859_8, "iso-8859-8", "ISO 8859-8", {"iso-8859-8", "iso8859-8", "28598", nullptr}},
     Family::kIso,
     28598,
     "ISO-8859-8"},
    {{SDB_ENCODING_ISO8859_9, "iso-8859-9", "ISO 8859-9", {"iso-8859-9", "iso8859-9", "28599", "latin5", nullptr}},
     Family::kIso,
     28599,
     "ISO-8859-9"},
    {{SDB_ENCODING_ISO8859_10, "iso-8859-10", "ISO 8859-10", {"iso-8859-10", "iso8859-10", "28600", "latin6", nullptr}},
     Family::kIso,
     28600,
     "ISO-8859-10"},
    {{SDB_ENCODING_ISO8859_11, "iso-8859-11", "ISO 8859-11", {"iso-8859-11", "iso8859-11", "28601", nullptr}},
     Family::kIso,
     874,
     "ISO-8859-11"},
    {{SDB_ENCODING_ISO8859_13, "iso-8859-13", "ISO 8859-13", {"iso-8859-13", "iso8859-13", "28603", "latin7", nullptr}},
     Family::kIso,
     28603,
     "ISO-8859-13"},
    {{SDB_ENCODING_ISO8859_14, "iso-8859-14", "ISO 8859-14", {"iso-8859-14", "iso8859-14", "28604", "latin8", nullptr}},
     Family::kIso,
     28604,
     "ISO-8859-14"},
    {{SDB_ENCODING_ISO8859_15, "iso-8859-15", "ISO 8859-15", {"iso-8859-15", "iso8859-15", "28605", "latin9", nullptr}},
     Family::kIso,
     28605,
     "ISO-8859-15"},
    {{SDB_ENCODING_ISO8859_16,
      "iso-8859-16",
      "ISO 8859-16",
      {"iso-8859-16", "iso8859-16", "28606", "latin10", nullptr}},
     Family::kIso,
     28606,
     "ISO-8859-16"},
    {{SDB_ENCODING_KOI8_R, "koi8-r", "KOI8-R", {"koi8-r", "koi8r", "20866", "cp20866", nullptr}},
     Family::kOther,
     20866,
     "KOI8-R"},
    {{SDB_ENCODING_KOI8_U, "koi8-u", "KOI8-U", {"koi8-u", "koi8u", "21866", "cp21866", nullptr}},
     Family::kOther,
     21866,
     "KOI8-U"},
    {{SDB_ENCODING_MAC_ROMAN,
      "mac-roman",
      "Mac Roman",
      {"mac-roman", "macintosh", "macroman", "10000", "cp10000", "x-mac-roman", nullptr}},
     Family::kOther,
     10000,
     "MACINTOSH"},
    {{SDB_ENCODING_CP932,
      "cp932",
      "code page 932",
      {"932", "cp932", "shift_jis", "sjis", "windows-31j", "ms932", "ms-kanji", nullptr}},
     Family::kEastAsian,
     932,
     "CP932"},
    {{SDB_ENCODING_CP936, "cp936", "code page 936", {"936", "cp936", "gbk", "ms936", "windows-936", nullptr}},
     Family::kEastAsian,
     936,
     "CP936"},
    {{SDB_ENCODING_CP949, "cp949", "code page 949", {"949", "cp949", "euc-kr", "uhc", "ms949", "windows-949", nullptr}},
     Family::kEastAsian,
     949,
     "CP949"},
    {{SDB_ENCODING_CP950, "cp950", "code page 950", {"950", "cp950", "big5", "ms950", "windows-950", nullptr}},
     Family::kEastAsian,
     950,
     "CP950"},
};
// Follows the table by itself, and the list order and the bounds checks below follow it in turn.
constexpr size_t kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

// Find and SdbEncodingAt use an encoding's value as its row number without searching, which holds
// only while the two agree.
constexpr bool InEncodingOrder() {
    for (size_t i = 0; i < kEncodingCount; ++i) {
        // Were the rows of cp1252 and latin1 swapped, row 2 would hold the encoding with value 3,
        // and the build would stop here.
        if (kEncodings[i].info.encoding != static_cast<SdbEncoding>(i)) return false;
    }
    return true;
}
static_assert(InEncodingOrder(), "SdbEncodingAt(i) is encoding i");

// The encodings in the order a list shows them: by family, and in a family by
// code page number; ISO 8859-1 to -16 in table order.
constexpr size_t ListKey(size_t i) {
    // By code page number, ISO 8859-11 with its 874 would come before ISO 8859-1 with 28591; the
    // row number keeps the parts in sequence. Keys are compared only within one family, so the two
    // kinds never meet.
    return kEncodings[i].family == Family::kIso ? i : kEncodings[i].codePage;
}
// Maps a place in the list to a row of kEncodings. The struct is there because a function cannot
// return a bare array.
struct ListOrder {
    size_t index[kEncodingCount];
};
// An insertion sort, run once for each family, that appends to the places already filled.
constexpr ListOrder MakeListOrder() {
    ListOrder order{};
    size_t n = 0;
    for (const Family family : kFamilies) {
        // Where this family's places begin. The shifting below stops here, so no encoding moves
        // into the family before it.
        const size_t first = n;
        for (size_t i = 0; i < kEncodingCount; ++i) {
            if (kEncodings[i].family != family) continue;
            size_t at = n++;
            // Larger keys move up one place until the new one fits. With 437 and 850 placed, 737
            // starts at place 2, moves 850 there, stops at 437 and lands at place 1.
            while (at > first && ListKey(order.index[at - 1]) > ListKey(i)) {
                order.index[at] = order.index[at - 1];
                --at;
            }
            order.index[at] = i;
        }
    }
    return order;
}
constexpr ListOrder kListOrder = MakeListOrder();

// The names a list of the choices shows, the first of each encoding's, in
// list order: "437, 737, ..., koi8-u or raw".
struct ChoicesText {
    // Must hold the whole text and one zero byte more. Writing past the end during constant
    // evaluation is a compile error, so a longer table cannot silently overrun it.
    char text[512];
};
constexpr ChoicesText MakeChoices() {
    ChoicesText choices{};
    size_t length = 0;
    // Copies no zero byte: the buffer starts out all zero, and what is left after the last part
    // ends the text.
    const auto append = [&](const char* part) {
        while (*part != '\0') choices.text[length++] = *part++;
    };
    for (size_t i = 0; i < kEncodingCount; ++i) {
        // No separator before the first name, " or " before the last, and a comma before those
        // between.
        if (i > 0) append(i + 1 < kEncodingCount ? ", " : " or ");
        // The first alias is what users see, \"437\" and not \"cp437\", so reordering a row's
        // aliases changes this text.
        append(kEncodings[kListOrder.index[i]].info.aliases[0]);
    }
    return choices;
}
constexpr ChoicesText kChoices = MakeChoices();

// The bytes on which the platforms' converters disagree, and the character
// the host reads for each on both: the code page's own vendor or standard
// (Apple's Mac Roman, KOI8-U of RFC 2319, ISO 8859-7:2003, ISO 8859-8:1999,
// IBM's 864, Microsoft's 1255), as iconv and Python's codecs read them.
struct Correction {
    SdbEncoding encoding;
    uint8_t byte;
    char32_t codePoint;
};
// Within an encoding each byte and each character appears once, so a lookup has one answer in
// either direction. An entry may lie in the ASCII range: in cp864 the byte 0x25 is U+066A and not
// '%', so bytes below 0x80 cannot be passed over as plain ASCII.
constexpr Correction kCorrections[] = {
    {SDB_ENCODING_MAC_ROMAN, 0xBD, 0x03A9}, {SDB_ENCODING_MAC_ROMAN, 0xC6, 0x2206},
    {SDB_ENCODING_KOI8_U, 0xAE, 0x255D},    {SDB_ENCODING_KOI8_U, 0xBE, 0x256C},
    {SDB_ENCODING_ISO8859_7, 0xA1, 0x2018}, {SDB_ENCODING_ISO8859_7, 0xA2, 0x2019},
    {SDB_ENCODING_ISO8859_7, 0xA4, 0x20AC}, {SDB_ENCODING_ISO8859_7, 0xA5, 0x20AF},
    {SDB_ENCODING_ISO8859_7, 0xAA, 0x037A}, {SDB_ENCODING_ISO8859_8, 0xAF, 0x00AF},
    {SDB_ENCODING_ISO8859_8, 0xFD, 0x200E}, {SDB_ENCODING_ISO8859_8, 0xFE, 0x200F},
    {SDB_ENCODING_CP864, 0x25, 0x066A},     {SDB_ENCODING_CP1255, 0xCA, 0x05BA},
};

const KnownEncoding* Find(SdbEncoding encoding) {
    // A negative value becomes a huge index and fails the same test as one that is too large.
    // SDB_ENCODING_AUTO has no row, so it gives NULL as well.
    const auto index = static_cast<size_t>(encoding);
    return index < kEncodingCount ? &kEncodings[index] : nullptr;
}

// A name as SdbEncodingFromName compares it: ASCII letters in lower case and
// '_' as '-', so that "Shift_JIS", "koi8_r" and "KOI8-R" are the names
// written in the table.
std::string NameKey(std::string_view name) {
    // Used on both sides of the comparison, since the table itself writes \"shift_jis\" with an
    // underscore; both sides become \"shift-jis\".
    std::string key = AsciiLower(name);
    for (char& c : key) {
        if (c == '_') c = '-';
    }
    return key;
}

}  // namespace

// Changes A to Z only, whatever the locale. Bytes from 0x80 up stay as they are, so UTF-8 text
// remains valid.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Counted(1, \"record\", \"records\") gives \"1 record\"; every other number, 0 included, takes
// the second word.
std::string Counted(uint64_t n, std::string_view one, std::string_view many) {
    std::string out = std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
    return out;
}

// The parts are views into text, so the caller must keep its storage alive. There is one part more
// than there are separators: \"a,,b\" gives \"a\", \"\" and \"b\", and an empty text gives one
// empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        // After a separator at the very end this equals the text's size, which find and substr
        // both accept; the last part is then empty.
        start = at + 1;
    }
}

// The caller must pass a valid code point: surrogates and values above 0x10FFFF are not turned
// away here, as they are in DecodeUtf8.
void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC: the top four bits 0x2 go into the lead byte, then 0x02 and 0x2C
        // into the two that follow.
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads one character at *pos, which must lie within the text. Only success moves *pos and writes
// *codePoint; after a failure the caller has to step on by itself.
bool DecodeUtf8(std::string_view text, size_t* pos, char32_t* codePoint) {
    // Made unsigned because char may be signed, and a byte such as 0xE2 would then be negative in
    // the tests and shifts.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*pos);
    size_t length;
    char32_t value;
    // The smallest code point that needs this many bytes. It serves to refuse longer forms of a
    // character: C0 80 decodes to 0, which is below 0x80.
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
        // A continuation byte (0x80 to 0xBF) or one from 0xF8 up cannot begin a character.
        return false;
    }
    // The character is cut off by the end of the text; checked before the loop reads its remaining
    // bytes.
    if (*pos + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(*pos + i);
        if ((next & 0xC0) != 0x80) return false;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Well-formed bytes can still spell no character: ED A0 80 gives the surrogate 0xD800, and F4
    // 90 80 80 gives 0x110000, just past the last code point.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *codePoint = value;
    *pos += length;
    return true;
}

std::string Printable(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Enough when nothing is escaped; each escaped byte takes four characters, and the string then
    // grows.
    out.reserve(bytes.size());
    // No step in the loop's head: i is moved by DecodeUtf8 when it succeeds, and otherwise set
    // just past the bad byte.
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        char32_t c = 0;
        const bool decoded = DecodeUtf8(bytes, &i, &c);
        // Keeps out the controls below 0x20, DEL, and U+0080 to U+009F. U+0085 decodes well from
        // C2 85 but is still written as \\xC2\\x85.
        if (decoded && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            out.append(bytes.substr(start, i - start));
            continue;
        }
        // A control character or a byte that begins none: each of its bytes.
        if (!decoded) i = start + 1;
        // After a failed decode this covers one byte only, and decoding starts afresh at the next:
        // E2 41 becomes \\xE2 followed by A.
        for (size_t k = start; k < i; ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

std::string Quoted(std::string_view bytes) {
    // Count and character, in parentheses: with braces this would be a string of two characters,
    // the first with value 1.
    std::string out(1, '\'');
    out += Printable(bytes);
    out += '\'';
    return out;
}

unsigned WindowsCodePage(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    // 0 stands for raw as well as for a value outside the table, so it does not tell the two
    // apart.
    return k != nullptr ? k->codePage : 0;
}

const char* IconvName(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    // NULL likewise means either raw or a value outside the table.
    return k != nullptr ? k->iconv : nullptr;
}

bool IsDoubleByte(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    // Decided by the family alone, so a double-byte code page filed under another family would be
    // treated as single-byte.
    return k != nullptr && k->family == Family::kEastAsian;
}

const char* EncodingTitle(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    // Never NULL, so it can go straight into a message; SDB_ENCODING_AUTO gets the fallback words
    // too.
    return k != nullptr ? k->info.title : "an unknown encoding";
}

const char* EncodingChoices() {
    return kChoices.text;
}

// False means only that no correction is listed, and *codePoint is then left alone.
bool CorrectedCharacter(SdbEncoding encoding, uint8_t byte, char32_t* codePoint) {
    for (const Correction& c : kCorrections) {
        if (c.encoding == encoding && c.byte == byte) {
            *codePoint = c.codePoint;
            return true;
        }
    }
    return false;
}

// Searches the same table the other way, so a corrected character returns to its byte: for ISO
// 8859-7, 0xA4 reads as U+20AC, and U+20AC gives 0xA4.
bool CorrectedByte(SdbEncoding encoding, char32_t codePoint, uint8_t* byte) {
    for (const Correction& c : kCorrections) {
        if (c.encoding == encoding && c.codePoint == codePoint) {
            *byte = c.byte;
            return true;
        }
    }
    return false;
}

}  // namespace sdb::host

extern "C" {

int32_t SdbEncodingFromName(const char* name, SdbEncoding* encoding) {
    // With 0, here or at the end, *encoding keeps what the caller had in it.
    if (name == nullptr || encoding == nullptr) return 0;
    const std::string n = sdb::host::NameKey(name);
    // Tested by itself because the automatic choice has no row in the table.
    if (n == sdb::host::NameKey("auto")) {  // the choice from the file's own text
        *encoding = SDB_ENCODING_AUTO;
        return 1;
    }
    for (const sdb::host::KnownEncoding& k : sdb::host::kEncodings) {
        // Runs over the whole fixed-size array, not just up to the first NULL, hence the test of
        // each entry.
        for (const char* alias : k.info.aliases) {
            // The first row that matches wins, so no alias may stand in two rows: \"874\" belongs
            // to cp874, and ISO 8859-11 has \"28601\". Only aliases are compared, so a row's own
            // name must be among them for SdbEncodingName's answer to be accepted here.
            if (alias != nullptr && n == sdb::host::NameKey(alias)) {
                *encoding = k.info.encoding;
                return 1;
            }
        }
    }
    return 0;
}

const char* SdbEncodingName(SdbEncoding encoding) {
    const sdb::host::KnownEncoding* k = sdb::host::Find(encoding);
    return k != nullptr ? k->info.name : "unknown";
}

uint32_t SdbEncodingCount(void) {
    return static_cast<uint32_t>(sdb::host::kEncodingCount);
}

const SdbEncodingInfo* SdbEncodingAt(uint32_t index) {
    // The index is also the encoding's value, not its place in the displayed list. The entry is a
    // constant that lasts as long as the program, and the caller does not free it.
    return index < sdb::host::kEncodingCount ? &sdb::host::kEncodings[index].info : nullptr;
}

const char* SdbEncodingChoices(void) {
    // The list leaves out \"auto\", although SdbEncodingFromName accepts it.
    return sdb::host::kChoices.text;
}

}  // extern "C"
