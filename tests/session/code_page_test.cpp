// The decoder of every code page against tests/golden/code_pages.txt, a table
// made on Linux: the same bytes give the same text on every platform, and
// the same count of U+FFFD. SDB_UPDATE_GOLDEN=1 writes the table anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/host/text.h"
#include "support/tool_process.h"
#include "text_decoder.h"

namespace {

namespace fs = std::filesystem;

// The text as its code points, "0041 00E9", FFFD for U+FFFD.
std::string CodePoints(const std::string& utf8) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!sdb::host::DecodeUtf8(utf8, &pos, &c)) return out + "<not UTF-8>";
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
    }
    return out;
}

// One line per text: the encoding, the bytes, their code points and the
// count of U+FFFD among them.
void AddLine(const sdb::host::TextDecoder& decoder, const std::vector<uint8_t>& bytes, std::string* table) {
    const std::string text = decoder.Decode(bytes.data(), bytes.size());
    *table += std::string(SdbEncodingName(decoder.encoding())) + " " + Hex(bytes) + " " + CodePoints(text) + " / " +
              std::to_string(decoder.Replacements(bytes.data(), bytes.size())) + "\n";
    // Every way of decoding gives the same text.
    std::string written(decoder.DecodedLength(bytes.data(), bytes.size()), '\0');
    EXPECT_EQ(decoder.Write(bytes.data(), bytes.size(), written.data()), written.data() + written.size());
    EXPECT_EQ(written, text) << table->substr(table->rfind('\n', table->size() - 2) + 1);
}

// How a decoder is made: from the platform's converters, or as sessions
// make it (a single-byte page from the compiled-in table).
enum class Made { kFromConverter, kAsSessions };

// Every byte of every code page alone, and for a double-byte page every lead
// byte with trail bytes of each kind (below the trail range, in it, at its
// ends, 0x20 for a 0x7E the reader turned into a space) and at the text's end.
std::string DecodingTable(Made made, std::vector<std::string>* missing) {
    std::string table;
    for (uint32_t i = 0; i < SdbEncodingCount(); ++i) {
        const SdbEncoding encoding = SdbEncodingAt(i)->encoding;
        if (encoding == SDB_ENCODING_RAW) continue;
        sdb::host::TextDecoder decoder;
        std::string error;
        const bool ready =
            made == Made::kFromConverter ? decoder.InitFromConverter(encoding, &error) : decoder.Init(encoding, &error);
        if (!ready) {
            missing->push_back(SdbEncodingName(encoding));
            continue;
        }
        for (unsigned b = 0; b < 256; ++b) AddLine(decoder, {static_cast<uint8_t>(b)}, &table);
        if (!sdb::host::IsDoubleByte(encoding)) continue;
        for (unsigned lead = 0x80; lead < 256; ++lead) {
            for (const unsigned trail : {0x20u, 0x3Fu, 0x40u, 0x41u, 0x5Cu, 0x61u, 0x7Fu, 0x80u, 0x9Fu, 0xA0u, 0xA1u,
                                         0xB0u, 0xC8u, 0xE0u, 0xFCu, 0xFEu, 0xFFu}) {
                AddLine(decoder, {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)}, &table);
            }
            AddLine(decoder, {static_cast<uint8_t>(lead), static_cast<uint8_t>(lead), 0x41}, &table);
        }
    }
    return table;
}

// The platform's converters, and the decoders sessions use, decode every page
// as the table holds it.
class CodePages : public ::testing::TestWithParam<Made> {};

TEST_P(CodePages, EveryPageDecodesAsTheTableMadeOnLinux) {
    std::vector<std::string> missing;
    const std::string table = DecodingTable(GetParam(), &missing);
#ifdef _WIN32
    // ISO 8859-10, -14 and -16 have no Windows code page.
    EXPECT_EQ(missing, (std::vector<std::string>{"iso-8859-10", "iso-8859-14", "iso-8859-16"}));
#else
    EXPECT_EQ(missing, std::vector<std::string>{});
#endif
    const fs::path golden = fs::path(SDB_GOLDEN_DIR) / "code_pages.txt";
    if (std::getenv("SDB_UPDATE_GOLDEN") != nullptr && GetParam() == Made::kFromConverter) {
        std::ofstream(golden, std::ios::binary) << table;
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (SDB_UPDATE_GOLDEN=1 writes it)";
    // The table's lines of the pages this platform has.
    const std::string checkedIn = sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(golden));
    std::string expected;
    for (const std::string_view line : sdb::host::SplitAt(checkedIn, '\n')) {
        const std::string page(line.substr(0, line.find(' ')));
        if (!line.empty() && std::find(missing.begin(), missing.end(), page) == missing.end()) {
            expected += std::string(line) + "\n";
        }
    }
    // Line by line, so that a difference names its page and bytes.
    size_t a = 0;
    size_t b = 0;
    int differences = 0;
    while ((a < table.size() || b < expected.size()) && differences < 100000) {
        const size_t aEnd = table.find('\n', a);
        const size_t bEnd = expected.find('\n', b);
        const std::string ours = table.substr(a, aEnd - a);
        const std::string theirs = expected.substr(b, bEnd - b);
        if (ours != theirs) {
            ++differences;
            ADD_FAILURE() << "decoded: " << ours << "\ntable:   " << theirs;
        }
        if (aEnd == std::string::npos || bEnd == std::string::npos) break;
        a = aEnd + 1;
        b = bEnd + 1;
    }
    EXPECT_EQ(table.size(), expected.size());
}

// Texts of 7 to 25 bytes below 0x80 with, at each place or none, a byte above
// it (one the page decodes to one byte, or to several): every single-byte
// page writes them as it appends them a byte at a time, whether the text is
// taken eight bytes at a time, with the last eight overlapping, or byte by
// byte from where the high byte stands.
TEST(CodePageTexts, LongTextsWriteAsTheyAppend) {
    for (uint32_t e = 0; e < SdbEncodingCount(); ++e) {
        const SdbEncoding encoding = SdbEncodingAt(e)->encoding;
        if (encoding == SDB_ENCODING_RAW || sdb::host::IsDoubleByte(encoding)) continue;
        sdb::host::TextDecoder decoder;
        std::string error;
        if (!decoder.Init(encoding, &error)) continue;
        for (size_t length = 7; length <= 25; ++length) {
            for (size_t high = 0; high <= length; ++high) {  // high == length: none
                for (const uint8_t highByte : {uint8_t{0xC4}, uint8_t{0xFF}}) {
                    std::vector<uint8_t> bytes(length);
                    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
                    if (high < length) bytes[high] = highByte;
                    std::string appended;
                    decoder.Append(bytes.data(), length, &appended);
                    std::string written(decoder.DecodedLength(bytes.data(), length) + 8, '#');
                    const char* end = decoder.Write(bytes.data(), length, written.data());
                    ASSERT_EQ(end, written.data() + appended.size()) << SdbEncodingName(encoding) << " " << Hex(bytes);
                    EXPECT_EQ(written.substr(0, appended.size()), appended)
                        << SdbEncodingName(encoding) << " " << Hex(bytes);
                    EXPECT_EQ(written.substr(appended.size()), std::string(8, '#')) << "written past its end";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EitherWay, CodePages, ::testing::Values(Made::kFromConverter, Made::kAsSessions),
                         [](const ::testing::TestParamInfo<Made>& info) {
                             return info.param == Made::kFromConverter ? "FromConverter" : "AsSessions";
                         });

}  // namespace
