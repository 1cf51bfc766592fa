// The text helpers the host library and the tools share (sdb/host/text.h).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdb/host/text.h"

namespace {

// Runs the shared text helpers over tables of literal inputs and expected results: making bytes
// printable, lower-casing, counting, splitting, writing UTF-8 and naming encodings. The encoding
// tests go both ways, from an encoding to its names and from a name back to the encoding, so the
// table of names and the lookup have to change together. A lookup answers with 1 or 0 and an out
// parameter, which the tests preset to see whether it was written. No state passes from one test
// to the next.
TEST(SharedText, PrintableShowsEveryByteThatIsNotText) {
    const struct {
        // Held as a std::string and not as a pointer because one case has a zero byte in the
        // middle: it is built with its length of 9, where a C string would end after "zero".
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain, with spaces", "plain, with spaces"},
        {"a:text:10\rx\r", "a:text:10\\x0Dx\\x0D"},
        {std::string("zero\0byte", 9), "zero\\x00byte"},
        {"tab\there\nnext", "tab\\x09here\\x0Anext"},
        {"\x7F", "\\x7F"},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // é € 😀
        {"\xC2\x85", "\\xC2\\x85"},           // a C1 control character
        {"\xE9t\xE9", "\\xE9t\\xE9"},         // latin1, not UTF-8
        {"\xC3", "\\xC3"},                    // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"back\\slash 'quote'", "back\\slash 'quote'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sdb::host::Printable(c.bytes), c.shown) << c.shown;
        // Quoted is Printable's text with a quote on either side and nothing more. Quotes and
        // backslashes inside stay as they are, so the last case gives 'back\slash 'quote''.
        EXPECT_EQ(sdb::host::Quoted(c.bytes), "'" + c.shown + "'") << c.shown;
    }
}

TEST(SharedText, CaseAndCounts) {
    // The last two bytes are a capital letter in UTF-8, whose small form would end in 0xA9. They
    // must come back unchanged, since the lower-casing covers ASCII letters alone.
    EXPECT_EQ(sdb::host::AsciiLower("MiXeD_09 \xC3\x89"), "mixed_09 \xC3\x89");
    EXPECT_EQ(sdb::host::Counted(0, "record", "records"), "0 records");
    EXPECT_EQ(sdb::host::Counted(1, "record", "records"), "1 record");
    EXPECT_EQ(sdb::host::Counted(2, "byte", "bytes"), "2 bytes");
}

// A text with n separators gives n + 1 parts: "::" has two and gives three empty parts, and the
// empty text gives one empty part, not none. The number of parts thus tells a field left empty
// from one that is absent.
TEST(SharedText, SplitAtKeepsEveryPartEvenAnEmptyOne) {
    const struct {
        const char* text;
        std::vector<std::string_view> parts;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"name:N:12", {"name", "N", "12"}},
        {"a::b", {"a", "", "b"}},
        {":a:", {"", "a", ""}},
        {"::", {"", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sdb::host::SplitAt(c.text, ':'), c.parts) << c.text;
    }
    // The separator is the caller's choice: with a comma, the colon is ordinary text and stays
    // inside its part.
    EXPECT_EQ(sdb::host::SplitAt("a,b:c", ','), (std::vector<std::string_view>{"a", "b:c"}));
}

TEST(SharedText, Utf8OfACodePointIsWhatDecodeUtf8Reads) {
    // The last code point of each length, and the first of the next.
    const std::pair<char32_t, std::string_view> cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [codePoint, utf8] : cases) {
        // Starts with text in it to show that AppendUtf8 adds to the end and keeps what was there.
        std::string out = "pre";
        sdb::host::AppendUtf8(codePoint, &out);
        EXPECT_EQ(out, "pre" + std::string(utf8)) << static_cast<unsigned>(codePoint);
        // Decoding starts behind "pre" and moves the position past what it read: 0x7FF is the two
        // bytes DF BF, so the position goes from 3 to 5, the size of the string.
        size_t pos = 3;
        char32_t back = 0;
        ASSERT_TRUE(sdb::host::DecodeUtf8(out, &pos, &back));
        EXPECT_EQ(back, codePoint);
        EXPECT_EQ(pos, out.size());
    }
}

TEST(SharedText, EveryEncodingHasItsNamesAndItsConverters) {
    // The Windows page cannot be worked out from the name: ISO 8859-2 is 28592, but ISO 8859-11 is
    // expected as 874. Raw stands for no conversion and has page 0 and no iconv name.
    const struct {
        SdbEncoding encoding;
        const char* name;
        const char* title;
        unsigned codePage;
        const char* iconv;
    } cases[] = {
        {SDB_ENCODING_CP437, "cp437", "code page 437", 437, "CP437"},
        {SDB_ENCODING_CP850, "cp850", "code page 850", 850, "CP850"},
        {SDB_ENCODING_CP1252, "cp1252", "code page 1252", 1252, "CP1252"},
        {SDB_ENCODING_LATIN1, "latin1", "latin1", 28591, "ISO-8859-1"},
        {SDB_ENCODING_RAW, "raw", "raw", 0, nullptr},
        {SDB_ENCODING_CP866, "cp866", "code page 866", 866, "CP866"},
        {SDB_ENCODING_CP1250, "cp1250", "code page 1250", 1250, "CP1250"},
        {SDB_ENCODING_ISO8859_2, "iso-8859-2", "ISO 8859-2", 28592, "ISO-8859-2"},
        {SDB_ENCODING_ISO8859_16, "iso-8859-16", "ISO 8859-16", 28606, "ISO-8859-16"},
        {SDB_ENCODING_ISO8859_11, "iso-8859-11", "ISO 8859-11", 874, "ISO-8859-11"},
        {SDB_ENCODING_KOI8_R, "koi8-r", "KOI8-R", 20866, "KOI8-R"},
        {SDB_ENCODING_KOI8_U, "koi8-u", "KOI8-U", 21866, "KOI8-U"},
        {SDB_ENCODING_MAC_ROMAN, "mac-roman", "Mac Roman", 10000, "MACINTOSH"},
        {SDB_ENCODING_CP932, "cp932", "code page 932", 932, "CP932"},
        {SDB_ENCODING_CP950, "cp950", "code page 950", 950, "CP950"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SdbEncodingName(c.encoding), c.name);
        EXPECT_STREQ(sdb::host::EncodingTitle(c.encoding), c.title);
        EXPECT_EQ(sdb::host::WindowsCodePage(c.encoding), c.codePage);
        if (c.iconv == nullptr) {
            EXPECT_EQ(sdb::host::IconvName(c.encoding), nullptr);
        } else {
            EXPECT_STREQ(sdb::host::IconvName(c.encoding), c.iconv);
        }
        SdbEncoding back = SDB_ENCODING_RAW;
        ASSERT_EQ(SdbEncodingFromName(c.name, &back), 1) << c.name;
        EXPECT_EQ(back, c.encoding);
    }
}

// The C API's list of the encodings is the table that names them, and every
// name it lists finds its encoding, in either case.
TEST(SharedText, TheEncodingListIsTheTableOfNames) {
    // The count is written out, so an encoding added to the list has to be added here and to the
    // list of choices below.
    ASSERT_EQ(SdbEncodingCount(), 48u);
    for (uint32_t i = 0; i < SdbEncodingCount(); ++i) {
        const SdbEncodingInfo* info = SdbEncodingAt(i);
        ASSERT_NE(info, nullptr) << i;
        // The position in the list is the encoding's enum value, so a new entry must stand at the
        // place its value gives.
        EXPECT_EQ(info->encoding, static_cast<SdbEncoding>(i));
        EXPECT_STREQ(info->name, SdbEncodingName(info->encoding));
        EXPECT_STREQ(info->title, sdb::host::EncodingTitle(info->encoding));
        ASSERT_NE(info->aliases[0], nullptr) << info->name;
        bool namesItself = false;
        for (const char* alias : info->aliases) {
            // Alias slots that an entry does not use are null. They are skipped, while the first
            // slot has to be filled.
            if (alias == nullptr) continue;
            namesItself = namesItself || std::string(alias) == info->name;
            std::string upper(alias);
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            for (const std::string& name : {std::string(alias), upper}) {
                // Starts at some other encoding than the entry's own, so a lookup that returns 1
                // without writing its answer is noticed.
                SdbEncoding found = i == 0 ? SDB_ENCODING_RAW : SDB_ENCODING_CP437;
                EXPECT_EQ(SdbEncodingFromName(name.c_str(), &found), 1) << name;
                EXPECT_EQ(found, info->encoding) << name;
            }
        }
        EXPECT_TRUE(namesItself) << info->name;
    }
    // One past the end and the largest index both give null, so a caller may also walk the list
    // until null.
    EXPECT_EQ(SdbEncodingAt(SdbEncodingCount()), nullptr);
    EXPECT_EQ(SdbEncodingAt(UINT32_MAX), nullptr);
    // A list of the choices shows the first name of each.
    EXPECT_STREQ(sdb::host::EncodingChoices(),
                 "437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, "
                 "874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 932, 936, 949, 950, "
                 "latin1, iso-8859-2, iso-8859-3, iso-8859-4, iso-8859-5, iso-8859-6, iso-8859-7, iso-8859-8, "
                 "iso-8859-9, iso-8859-10, iso-8859-11, iso-8859-13, iso-8859-14, iso-8859-15, iso-8859-16, "
                 "mac-roman, koi8-r, koi8-u or raw");
}

// Names as users and Python's codecs write them find their code page; a name
// of no code page here finds nothing and leaves the encoding as it was.
TEST(SharedText, EncodingNamesAsPeopleWriteThem) {
    const struct {
        const char* name;
        SdbEncoding encoding;
    } known[] = {
        {"CP437", SDB_ENCODING_CP437},
        {"IBM866", SDB_ENCODING_CP866},
        {"Windows-1251", SDB_ENCODING_CP1251},
        {"windows_1250", SDB_ENCODING_CP1250},
        {"874", SDB_ENCODING_CP874},
        {"Latin-1", SDB_ENCODING_LATIN1},
        {"latin_1", SDB_ENCODING_LATIN1},
        {"iso8859_2", SDB_ENCODING_ISO8859_2},
        {"ISO-8859-15", SDB_ENCODING_ISO8859_15},
        {"latin9", SDB_ENCODING_ISO8859_15},
        {"latin5", SDB_ENCODING_ISO8859_9},
        {"28597", SDB_ENCODING_ISO8859_7},
        {"koi8_r", SDB_ENCODING_KOI8_R},
        {"KOI8-U", SDB_ENCODING_KOI8_U},
        {"mac_roman", SDB_ENCODING_MAC_ROMAN},
        {"Macintosh", SDB_ENCODING_MAC_ROMAN},
        {"Shift_JIS", SDB_ENCODING_CP932},
        {"sjis", SDB_ENCODING_CP932},
        {"GBK", SDB_ENCODING_CP936},
        {"euc_kr", SDB_ENCODING_CP949},
        {"UHC", SDB_ENCODING_CP949},
        {"Big5", SDB_ENCODING_CP950},
        {"cp950", SDB_ENCODING_CP950},
    };
    for (const auto& k : known) {
        // None of the names above belongs to raw, so a match shows that the lookup wrote its
        // result.
        SdbEncoding found = SDB_ENCODING_RAW;
        EXPECT_EQ(SdbEncodingFromName(k.name, &found), 1) << k.name;
        EXPECT_EQ(found, k.encoding) << k.name;
    }
    // Near misses: a hyphen after "cp", a space inside or at the end, a part number with no
    // encoding. The lookup does not trim or guess.
    for (const char* unknown : {"", "utf-8", "cp-437", "iso-8859-12", "latin11", "koi8", "1252 ", "cp 1252"}) {
        SdbEncoding found = SDB_ENCODING_CP866;
        EXPECT_EQ(SdbEncodingFromName(unknown, &found), 0) << unknown;
        EXPECT_EQ(found, SDB_ENCODING_CP866) << unknown;
    }
    EXPECT_TRUE(sdb::host::IsDoubleByte(SDB_ENCODING_CP949));
    EXPECT_FALSE(sdb::host::IsDoubleByte(SDB_ENCODING_CP866));
    EXPECT_FALSE(sdb::host::IsDoubleByte(SDB_ENCODING_RAW));
}

}  // namespace
