// The text the encoding is chosen from, gathered from a file's own bytes
// (ScanTexts) against the same text gathered by a read through the filter
// (ReadWholeFile): wherever the scan is sure of a file, every count of the
// two is the same, and the filter read the file whole; elsewhere the scan
// leaves the file to the filter.  Over the corpus of the encoding test in
// every single-byte page that writes it, files of every layout and kind of
// value, and files changed byte by byte and cut at every length.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "code_page_bytes.h"
#include "document.h"
#include "sdb/host/session.h"
#include "sdb/writer.h"
#include "session_impl.h"
#include "support/tool_process.h"
#include "text_scan.h"
#include "text_statistics.h"

namespace {

using sdb::host::TextStatistics;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;
namespace w = sdb::writer;

// Every count TextStatistics tells, the pairs in the order first seen and
// the sample: the first that differs, or "".
std::string Difference(const TextStatistics& scanned, const TextStatistics& read) {
    auto differs = [](const std::string& what, uint64_t a, uint64_t b) {
        return what + ": scanned " + std::to_string(a) + ", read " + std::to_string(b);
    };
    if (scanned.textBytes() != read.textBytes()) return differs("text bytes", scanned.textBytes(), read.textBytes());
    if (scanned.highBytes() != read.highBytes()) return differs("high bytes", scanned.highBytes(), read.highBytes());
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        if (scanned.count(byte) != read.count(byte)) {
            return differs("byte " + std::to_string(b), scanned.count(byte), read.count(byte));
        }
    }
    if (scanned.pairsSeen() != read.pairsSeen()) return "the pairs seen, or their order";
    for (const uint16_t pair : scanned.pairsSeen()) {
        const auto first = static_cast<uint8_t>(pair >> 8);
        const auto second = static_cast<uint8_t>(pair & 0xFF);
        if (scanned.pair(first, second) != read.pair(first, second)) {
            return differs("pair " + std::to_string(pair), scanned.pair(first, second), read.pair(first, second));
        }
    }
    for (size_t page = 0; page < sdb::host::kDoubleBytePageCount; ++page) {
        const sdb::host::DoubleByteCounts a = scanned.doubleByte(page);
        const sdb::host::DoubleByteCounts b = read.doubleByte(page);
        const std::string name = sdb::host::kDoubleBytePages[page].name;
        if (a.common != b.common) return differs(name + " common", a.common, b.common);
        if (a.commonAsciiTrail != b.commonAsciiTrail) {
            return differs(name + " common, ASCII trail", a.commonAsciiTrail, b.commonAsciiTrail);
        }
        if (a.rare != b.rare) return differs(name + " rare", a.rare, b.rare);
        if (a.single != b.single) return differs(name + " single", a.single, b.single);
        if (a.invalid != b.invalid) return differs(name + " invalid", a.invalid, b.invalid);
    }
    if (scanned.sample() != read.sample()) return "the sample";
    return std::string();
}

enum class Outcome { kRefused, kFellBack, kSame, kDifferent };

struct Compared {
    Outcome outcome;
    std::string difference;
};

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file of `bytes` scanned and read through the filter, by a session that
// is given its encoding (and so weighs nothing itself).
Compared Compare(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes);
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = SDB_ENCODING_RAW;
    SdbSession* session = nullptr;
    char error[512];
    if (SdbSessionOpen(path.string().c_str(), &options, &session, error, sizeof error) != SDB_OK) {
        return {Outcome::kRefused, error};
    }
    TextStatistics scanned;
    const bool sure = sdb::host::ScanTexts(*session, &scanned, 1);
    // In ranges on threads of their own: the same as one pass.
    for (const unsigned ranges : {0u, 2u, 3u, 7u}) {
        TextStatistics inRanges;
        const bool rangesSure =
            ranges == 0 ? sdb::host::ScanTexts(*session, &inRanges) : sdb::host::ScanTexts(*session, &inRanges, ranges);
        const std::string difference = Difference(inRanges, scanned);
        if (rangesSure != sure || (sure && !difference.empty())) {
            SdbSessionClose(session);
            return {Outcome::kDifferent, "in " + std::to_string(ranges) + " ranges, against one pass: " +
                                             (rangesSure != sure ? "sure otherwise" : difference)};
        }
    }
    TextStatistics read;
    SdbStatus status = SDB_STATUS_READY;
    std::string message;
    const bool readWhole =
        sdb::host::ReadWholeFile(*session, session->library->path(), &read, &status, nullptr, &message);
    SdbSessionClose(session);
    if (!sure) return {Outcome::kFellBack, ""};
    if (!readWhole) return {Outcome::kDifferent, "the read through the filter failed: " + message};
    // A file the scan is sure of is one the filter reads to its announced end.
    if (status != SDB_STATUS_COMPLETE) {
        return {Outcome::kDifferent, "the filter's read ended with status " + std::to_string(status)};
    }
    const std::string difference = Difference(scanned, read);
    return {difference.empty() ? Outcome::kSame : Outcome::kDifferent, difference};
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The code points of UTF-8 text (the corpus is well formed).
std::u32string CodePoints(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = more == 0 ? lead : lead & (0x3F >> more);
        for (int k = 1; k <= more && i + k < utf8.size(); ++k) c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out += c;
        i += static_cast<size_t>(more) + 1;
    }
    return out;
}

// The text in a single-byte page, from the page's compiled-in table; false
// when the page lacks one of its characters.
bool InPage(const std::string& utf8, const sdb::host::HighBytes& high, std::string* out) {
    out->clear();
    for (const char32_t c : CodePoints(utf8)) {
        if (c < 0x80) {
            *out += static_cast<char>(c);
            continue;
        }
        size_t b = 0;
        while (b < high.size() && high[b] != c) ++b;
        if (b == high.size()) return false;
        *out += static_cast<char>(0x80 + b);
    }
    return true;
}

// The rows of a corpus file: its header's names, then its values.
std::vector<std::vector<std::string>> CsvRows(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream cellsOf(line);
        for (std::string cell; std::getline(cellsOf, cell, ',');) cells.push_back(cell);
        if (rows.empty()) {
            for (std::string& name : cells) name = name.substr(0, name.find(':'));
        }
        rows.push_back(cells);
    }
    return rows;
}

class TextScanTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { scratch_ = new sdb::testing::ScratchFolder("text_scan_test"); }
    static void TearDownTestSuite() { delete scratch_; }
    static std::filesystem::path File() { return *scratch_ / "scanned.sdb"; }

    // Every change of one byte from the header's words on (to each value of
    // `values`, and to the byte plus one), and every cut from the header's
    // end on: none may differ, and the scan must be sure of some and leave
    // others to the filter.
    static void Sweep(const std::vector<uint8_t>& sound) {
        const uint8_t values[] = {0x00, 0xFF, 0x80, 0x40, 0x09, 0x7E};
        std::vector<std::vector<uint8_t>> changed;
        for (size_t at = sdb::format::kRecordCountOffset; at < sound.size(); ++at) {
            std::vector<uint8_t> bytes = sound;
            for (const uint8_t v : values) {
                if (sound[at] == v) continue;
                bytes[at] = v;
                changed.push_back(bytes);
            }
            bytes[at] = static_cast<uint8_t>(sound[at] + 1);
            changed.push_back(bytes);
        }
        for (size_t size = sdb::format::kHeaderSize; size < sound.size(); ++size) {
            changed.emplace_back(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(size));
        }
        // A session kept open keeps the filter loaded between the files.
        const Compared first = Compare(File(), sound);
        ASSERT_EQ(first.outcome, Outcome::kSame) << first.difference;
        SdbSessionOptions options;
        SdbSessionOptionsInit(&options);
        options.encoding = SDB_ENCODING_RAW;
        SdbSession* keeper = nullptr;
        static int sweeps = 0;
        const std::filesystem::path kept = *scratch_ / ("kept-" + std::to_string(++sweeps) + ".sdb");
        WriteFile(kept, sound);
        ASSERT_EQ(SdbSessionOpen(kept.string().c_str(), &options, &keeper, nullptr, 0), SDB_OK);
        size_t same = 0;
        size_t fellBack = 0;
        size_t different = 0;
        for (size_t i = 0; i < changed.size(); ++i) {
            const Compared c = Compare(File(), changed[i]);
            same += c.outcome == Outcome::kSame ? 1 : 0;
            fellBack += c.outcome == Outcome::kFellBack ? 1 : 0;
            if (c.outcome == Outcome::kDifferent && ++different <= 5)
                ADD_FAILURE() << "file " << i << ": " << c.difference;
        }
        SdbSessionClose(keeper);
        EXPECT_EQ(different, 0u);
        EXPECT_GT(same, changed.size() / 4);
        EXPECT_GT(fellBack, 0u);
    }

    static sdb::testing::ScratchFolder* scratch_;
};

sdb::testing::ScratchFolder* TextScanTest::scratch_ = nullptr;

// Each language of the corpus in every single-byte page that has its letters,
// and as UTF-8 (whose bytes the double-byte pages count too).
TEST_F(TextScanTest, TheCorpusInEveryPageIsScannedAsTheFilterReadsIt) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SDB_ENCODING_CORPUS_DIR)) {
        const std::vector<std::vector<std::string>> rows = CsvRows(entry.path());
        ASSERT_GT(rows.size(), 1u) << entry.path();
        std::vector<const sdb::host::HighBytes*> pages = {nullptr};  // UTF-8 as it stands
        for (uint32_t i = 0; i < SdbEncodingCount(); ++i) {
            const sdb::host::HighBytes* page = sdb::host::HighBytesOf(SdbEncodingAt(i)->encoding);
            if (page != nullptr) pages.push_back(page);
        }
        for (const sdb::host::HighBytes* page : pages) {
            DatabaseBuilder b;
            bool written = true;
            std::string bytes;
            for (const std::string& name : rows[0]) b.AddField(name, w::kTextType, 120);
            b.AddField("count", w::kNumberType, 8);
            for (size_t r = 1; r < rows.size() && written; ++r) {
                std::vector<Cell> cells;
                for (const std::string& value : rows[r]) {
                    if (page == nullptr) {
                        bytes = value;
                    } else {
                        written = written && InPage(value, *page, &bytes);
                    }
                    cells.push_back(Cell::Text(bytes));
                }
                cells.resize(rows[0].size(), Cell::Missing());
                cells.push_back(Cell::Number(static_cast<double>(r)));
                b.AddRecord(cells);
                if (r % 3 == 0) b.AddSkipBlock(w::kPassedOverBlockKind, r);
            }
            if (!written) continue;
            ++files;
            const Compared c = Compare(File(), b.Build());
            EXPECT_EQ(c.outcome, Outcome::kSame) << entry.path().filename() << ": " << c.difference;
        }
    }
    EXPECT_GT(files, 60u);
}

// Sound files of each layout and kind of value: the scan is sure of each,
// and gathers what the filter's read does.
TEST_F(TextScanTest, SoundFilesAreScannedAsTheFilterReadsThem) {
    struct Case {
        const char* what;
        uint8_t layout;
        bool passedOver;
    };
    const Case cases[] = {
        {"packed", w::kPackedLayout, false},
        {"fixed", w::kFixedLayout, false},
        {"packed, with passed-over blocks", w::kPackedLayout, true},
        {"fixed, with passed-over blocks", w::kFixedLayout, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseBuilder b;
        b.SetLayoutByte(c.layout);
        b.AddField(
            "Stra\xDF"
            "e",
            w::kTextType, 12);
        b.AddField("long \x84\x94\x81 name of 22 by", w::kLongTextType, 1500);  // past the text limit
        b.AddField("price", w::kNumberType, 8);
        b.AddField("none", 7, 5);  // a code of no values, which takes its area in the fixed layout
        b.AddField("day", w::kDateType, 10);
        b.AddField("\x93\xfa\x96\x7b", w::kTextType, 4);
        const std::string longText(1024, 0xE9);  // fills the text limit
        const std::vector<std::vector<Cell>> records = {
            {Cell::Text("M\xFCller~"), Cell::Text(longText), Cell::Number(1.5), Cell::Missing(),
             Cell::Date(2024, 2, 29), Cell::Text("\x93\xfa")},
            {Cell::Text("exactly 12 \xE4"), Cell::Text("~\xC4~\x7E\x7E"), Cell::Missing(), Cell::Missing(),
             Cell::Missing(w::kSecondNoValueFlag), Cell::Text("\x82\x7E\x82\xA0")},
            {Cell::Missing(w::kSecondNoValueFlag), Cell::Text(std::string(1023, 'a') + "\xE9"), Cell::Number(-2),
             Cell::Missing(), Cell::Date(1900, 1, 1), Cell::Text("")},
            {Cell::Text(""), Cell::Missing(), Cell::Number(3), Cell::Missing(), Cell::Missing(),
             Cell::Text("\xB0\xA1")},
        };
        for (int round = 0; round < 3; ++round) {
            for (const std::vector<Cell>& cells : records) {
                b.AddRecord(cells, 0, round == 1 ? 0xC0 : 0x00);  // 0xC0 is not passed over
                if (c.passedOver)
                    b.AddSkipBlock(round == 2 ? w::kSecondPassedOverBlockKind : w::kPassedOverBlockKind, 7, 0xE9);
            }
        }
        const Compared compared = Compare(File(), b.Build());
        EXPECT_EQ(compared.outcome, Outcome::kSame) << compared.difference;
    }
}

// Widths of 0 and below, a record block longer than its record, and blocks
// after the announced records: sound, and read alike.  A record that runs past
// its block, fewer records than announced, and a negative width in the fixed
// layout: left to the filter.
TEST_F(TextScanTest, TheScanIsSureOfSoundFilesAndLeavesTheRestToTheFilter) {
    struct Case {
        const char* what;
        Outcome expected;
        DatabaseBuilder file;
    };
    auto texts = [](uint8_t layout, int16_t secondWidth) {
        DatabaseBuilder b;
        b.SetLayoutByte(layout);
        b.AddField("n\xE4me", w::kTextType, 10);
        b.AddField("second", w::kTextType, secondWidth);
        return b;
    };
    std::vector<Case> cases;
    {
        DatabaseBuilder b = texts(w::kPackedLayout, 0);
        b.AddRecord({Cell::Text("\xC4rger"), Cell::Missing()});
        b.AddRawRecord({0, 0, 0xE9, 'a', 0});  // the second, of width 0, is the empty text and takes no byte
        cases.push_back({"width 0, packed", Outcome::kSame, b});
    }
    {
        DatabaseBuilder b = texts(w::kPackedLayout, -3);
        b.AddRawRecord({0, 0, 'a', 0xE9, 0});
        b.AddRawRecord({0, 9, 0xE9, 0, 0xFF});
        cases.push_back({"a negative width, packed", Outcome::kSame, b});
    }
    {
        DatabaseBuilder b = texts(w::kFixedLayout, 0);
        b.AddRawRecord({0, 9, 0xE9, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0});  // a missing text of width 0 reads one byte
        cases.push_back({"width 0, fixed", Outcome::kSame, b});
    }
    {
        DatabaseBuilder b = texts(w::kPackedLayout, 5);
        b.AddRawRecord({0, 0, 0xE9, 0, 'b', 0, 0xE9, 0xE9, 0xE9});  // bytes after the record
        b.AddRecord({Cell::Text("\xE9"), Cell::Text("\xE9")});
        b.SetRecordCount(1);  // the second block is not a record the header announces
        cases.push_back({"a block longer than its record", Outcome::kSame, b});
    }
    {
        DatabaseBuilder b = texts(w::kPackedLayout, 5);
        b.AddRawRecord({0, 0, 0xE9, 0, 'b'});  // the second text's zero byte lies in the next block
        b.AddRecord({Cell::Text("\xE9"), Cell::Text("\xE9")});
        cases.push_back({"a record past its block", Outcome::kFellBack, b});
    }
    {
        DatabaseBuilder b = texts(w::kPackedLayout, 5);
        b.AddRecord({Cell::Text("\xE9"), Cell::Text("\xE9")});
        b.SetRecordCount(2);
        cases.push_back({"fewer records than announced", Outcome::kFellBack, b});
    }
    {
        DatabaseBuilder b = texts(w::kFixedLayout, -2);
        b.AddRawRecord({0, 0, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back({"a negative width, fixed", Outcome::kFellBack, b});
    }
    {
        DatabaseBuilder b = texts(w::kPackedLayout, 5);
        b.AddRecord({Cell::Text("\xE9"), Cell::Text("\xE9")});
        b.AddBytes({0, 0x80, 0xFF});  // a passed-over block header cut short
        b.SetRecordCount(2);
        cases.push_back({"a block header past the data", Outcome::kFellBack, b});
    }
    for (const Case& c : cases) {
        const Compared compared = Compare(File(), c.file.Build());
        EXPECT_EQ(compared.outcome, c.expected) << c.what << ": " << compared.difference;
    }
}

// Files of many records, counted in ranges: the sample made up across the
// ranges (texts of every length from 0x80 up, past what a range keeps for it,
// and after a first range of ASCII alone, whose sample leaves room for more
// than a later range kept) as one pass makes it.
TEST_F(TextScanTest, ManyRecordsInRangesAreScannedAsTheFilterReadsThem) {
    struct Case {
        const char* what;
        size_t asciiRecords;  // before those with bytes from 0x80 up
        size_t highRecords;
    };
    const Case cases[] = {
        {"texts from 0x80 up throughout", 0, 9000},
        {"a first range of ASCII alone", 3000, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseBuilder b;
        b.AddField("name", w::kTextType, 60);
        b.AddField(
            "Stra\xDF"
            "e",
            w::kTextType, 1500);
        b.AddField("price", w::kNumberType, 8);
        for (size_t r = 0; r < c.asciiRecords + c.highRecords; ++r) {
            const bool high = r >= c.asciiRecords;
            std::string first(1 + r % 59, high ? static_cast<char>(0x80 + r % 128) : 'a');
            if (high && r % 5 == 0) first[0] = '~';
            const std::string second(r % 7 == 0 ? 1024 : r % 300, high ? '\xE9' : 'b');
            b.AddRecord({Cell::Text(first), Cell::Text(second), Cell::Number(static_cast<double>(r))});
            if (r % 11 == 0) b.AddSkipBlock(w::kPassedOverBlockKind, r % 40);
        }
        const Compared compared = Compare(File(), b.Build());
        EXPECT_EQ(compared.outcome, Outcome::kSame) << compared.difference;
    }
}

// The examples in both layouts, changed byte by byte and cut at every length.
TEST_F(TextScanTest, ChangedAndCutFilesAreScannedAsTheFilterReadsThemOrLeftToIt) {
    for (const char* name : {"inventory.sdb", "inventory-fixed.sdb"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> sound = FileBytes(std::filesystem::path(SDB_EXAMPLES_DIR) / name);
        ASSERT_GT(sound.size(), sdb::format::kHeaderSize);
        Sweep(sound);
    }
}

}  // namespace
