// What the encoding of a file is weighed from: the byte counts of its texts
// (TextStatistics), and the compiled-in table of what each byte of a
// single-byte code page reads as.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "code_page_bytes.h"
#include "sdb/host/session.h"
#include "sdb/host/text.h"
#include "text_decoder.h"
#include "text_statistics.h"

namespace {

using sdb::host::TextStatistics;

void Add(TextStatistics* stats, const std::string& text) {
    stats->Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A byte from 0x80 up is found wherever it stands in a text of any length,
// with the bytes beside it (a space before the text's first byte and after
// its last), and the texts of ASCII alone add only their length.
TEST(TextStatistics, EveryByteFromEightyUpIsFoundWhereverItStands) {
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            TextStatistics stats;
            std::string text(length, 'a');
            text[at] = '\xE9';
            Add(&stats, std::string(length, 'b'));
            Add(&stats, text);
            SCOPED_TRACE("length " + std::to_string(length) + ", 0xE9 at " + std::to_string(at));
            EXPECT_EQ(stats.textBytes(), 2 * length);
            EXPECT_EQ(stats.highBytes(), 1u);
            EXPECT_EQ(stats.count(0xE9), 1u);
            EXPECT_EQ(stats.pair(at == 0 ? ' ' : 'a', 0xE9), 1u);
            EXPECT_EQ(stats.pair(0xE9, at + 1 == length ? ' ' : 'a'), 1u);
            EXPECT_EQ(stats.pairsSeen().size(), 2u);
            EXPECT_EQ(stats.sample(), text + "\n");
        }
    }
}

// Two bytes from 0x80 up at every two places of a text: both are found.
TEST(TextStatistics, TwoBytesFromEightyUpAreBothFound) {
    for (size_t length = 2; length <= 18; ++length) {
        for (size_t first = 0; first + 1 < length; ++first) {
            for (size_t second = first + 2; second < length; ++second) {
                TextStatistics stats;
                std::string text(length, 'a');
                text[first] = '\xE4';
                text[second] = '\xF6';
                Add(&stats, text);
                SCOPED_TRACE(std::to_string(length) + " " + std::to_string(first) + " " + std::to_string(second));
                EXPECT_EQ(stats.highBytes(), 2u);
                EXPECT_EQ(stats.count(0xE4), 1u);
                EXPECT_EQ(stats.count(0xF6), 1u);
            }
        }
    }
}

// How a text's bytes read in each double-byte page (932, 936, 949, 950).
TEST(TextStatistics, DoubleBytePagesCountTheirCharacters) {
    struct Case {
        const char* text;
        size_t page;
        sdb::host::DoubleByteCounts counts;  // common, commonAsciiTrail, rare, single, invalid
    };
    const Case cases[] = {
        // 0x93 0xFA and 0x96 0x7B: two of 932's first level, the second with
        // an ASCII trail byte.
        {"\x93\xFA\x96\x7B", 0, {1, 1, 0, 0, 0}},
        // A byte from 0x80 up alone between ASCII, read with the byte after it.
        {"a\x82"
         "a",
         0,
         {0, 1, 0, 0, 0}},
        {"a\x82"
         "a",
         1,
         {0, 0, 1, 0, 0}},
        {"a\x82"
         "a",
         2,
         {0, 0, 1, 0, 0}},
        {"a\x82"
         "a",
         3,
         {0, 0, 1, 0, 0}},
        // A lead byte at the text's end has no trail byte.
        {"ab\x82", 1, {0, 0, 0, 0, 1}},
        // 932's half-width katakana stand alone, a run of one counted once;
        // other pages read them as lead bytes.
        {"\xB1\xB1", 0, {0, 0, 0, 1, 0}},
        {"x\xB1", 3, {0, 0, 0, 0, 1}},
        // GB2312's first level of hanzi in 936: 0xB0 0xA1; in 949 the same
        // pair is a hangul syllable.
        {"\xB0\xA1\xB0\xA1", 1, {2, 0, 0, 0, 0}},
        {"\xB0\xA1\xB0\xA1", 2, {2, 0, 0, 0, 0}},
        // 0x80 begins nothing in 936.
        {"\x80\x80", 1, {0, 0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        TextStatistics stats;
        Add(&stats, c.text);
        const sdb::host::DoubleByteCounts n = stats.doubleByte(c.page);
        SCOPED_TRACE(std::string(sdb::host::kDoubleBytePages[c.page].name) + " " + std::to_string(std::strlen(c.text)));
        EXPECT_EQ(n.common, c.counts.common);
        EXPECT_EQ(n.commonAsciiTrail, c.counts.commonAsciiTrail);
        EXPECT_EQ(n.rare, c.counts.rare);
        EXPECT_EQ(n.single, c.counts.single);
        EXPECT_EQ(n.invalid, c.counts.invalid);
    }
}

// The sample settles once, as it stands, when kSettledRefusals texts in a row
// did not fit; a shorter text that fits later still changes it (which the
// answer given for the settled sample must be checked against).
TEST(TextStatistics, TheSampleSettlesOnceAfterTextsInARowDidNotFit) {
    TextStatistics stats;
    std::string settledAs;
    int settled = 0;
    stats.WhenSampleSettles([&](const std::string& sample) {
        settledAs = sample;
        ++settled;
    });
    const std::string text(99, '\xE9');  // 100 bytes in the sample with its line end
    while (stats.sample().size() + 100 <= TextStatistics::kSampleLimit) Add(&stats, text);
    const std::string full = stats.sample();
    for (unsigned i = 1; i < TextStatistics::kSettledRefusals; ++i) Add(&stats, text);
    Add(&stats, "\xE4");  // fits: the refusals begin again
    EXPECT_EQ(settled, 0);
    for (unsigned i = 0; i < 2 * TextStatistics::kSettledRefusals; ++i) Add(&stats, text);
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(settledAs, full + "\xE4\n");
    Add(&stats, "\xF6");
    EXPECT_EQ(stats.sample(), settledAs + "\xF6\n");
    EXPECT_EQ(settled, 1);
}

// Every single-byte code page is in the compiled-in table, and it reads each
// byte from 0x80 up as the platform's decoder does.
TEST(CodePageBytes, EverySingleBytePageReadsAsItsDecoder) {
    for (uint32_t i = 0; i < SdbEncodingCount(); ++i) {
        const SdbEncoding encoding = SdbEncodingAt(i)->encoding;
        if (encoding == SDB_ENCODING_RAW || sdb::host::IsDoubleByte(encoding)) continue;
        SCOPED_TRACE(SdbEncodingName(encoding));
        const sdb::host::HighBytes* high = sdb::host::HighBytesOf(encoding);
        ASSERT_NE(high, nullptr);
        sdb::host::TextDecoder decoder;
        std::string error;
        EXPECT_EQ(decoder.Init(encoding, &error), sdb::host::HasConverter(encoding));
        if (!sdb::host::HasConverter(encoding)) continue;  // Windows: ISO 8859-10, -14 and -16
        for (unsigned b = 0x80; b < 256; ++b) {
            const auto byte = static_cast<uint8_t>(b);
            const std::string utf8 = decoder.Decode(&byte, 1);
            size_t at = 0;
            char32_t c = 0;
            ASSERT_TRUE(sdb::host::DecodeUtf8(utf8, &at, &c));
            EXPECT_EQ(at, utf8.size()) << b;
            EXPECT_EQ(static_cast<uint32_t>((*high)[b - 0x80]), static_cast<uint32_t>(c)) << b;
        }
    }
    EXPECT_EQ(sdb::host::HighBytesOf(SDB_ENCODING_RAW), nullptr);
}

}  // namespace
