/*
 * Builds good database files from seeded random records, then damages copies of them in known
 * places and notes which original records each damage spares. The caller's reader runs on the
 * undamaged files only, and its map from record position to values is the reference for every
 * damaged copy. For both layouts and each of three places in the data, six kinds of damage are
 * made, giving 36 files. Each one carries its bytes together with the records that begin in it,
 * every record flagged by whether its whole block lies outside the damaged range.
 */
#include "corpus.h"

#include <random>

#include "sdb/writer.h"

namespace sdb::testing {

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

constexpr int kRecords = 400;
constexpr double kWhere[] = {0.25, 0.5, 0.75};  // where in the data each damage falls

}  // namespace

// The seed fixes the sequence of draws, so adding, removing or reordering a pick() call changes
// every later value in the file.
std::vector<uint8_t> GoodFile(bool fixed, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 12)
        .AddField("amount", sdb::writer::kNumberType, 8)
        .AddField("day", sdb::writer::kDateType, 8)
        .AddField("at", sdb::writer::kTimeType, 8)
        .AddField("note", sdb::writer::kLongTextType, 40);
    if (fixed) b.SetLayoutByte(sdb::writer::kFixedLayout);
    const char* words[] = {"alder", "birch", "cedar", "elm", "fir", "hazel", "larch", "maple", "oak", "rowan"};
    for (int i = 0; i < kRecords; ++i) {
        std::string note;
        // At most five words of up to five letters and a space make 30 characters, within the
        // field's 40; no words at all becomes a missing value.
        for (int w = pick(6); w > 0; --w) note += std::string(words[pick(10)]) + " ";
        // The record number makes each name that is present unique, as in "hazel399", which fits
        // the width of 12. Days stop at 28 so that every month has them.
        b.AddRecord({pick(9) == 0 ? Cell::Missing() : Cell::Text(std::string(words[pick(10)]) + std::to_string(i)),
                     pick(7) == 0 ? Cell::Missing() : Cell::Number((pick(2000000) - 1000000) / 100.0),
                     pick(8) == 0 ? Cell::Missing() : Cell::Date(1990 + pick(40), 1 + pick(12), 1 + pick(28)),
                     Cell::Time(pick(24), pick(60), pick(60)),
                     note.empty() ? Cell::Missing() : Cell::Text(note.substr(0, 40))});
        if (pick(50) == 0) b.AddSkipBlock(sdb::writer::kPassedOverBlockKind, 3 + pick(20), 0x5A);
    }
    return b.Build();
}

namespace {

// Reads two bytes, low byte first, without a bounds check: at + 1 must lie inside the file.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

// The first byte of the data: the first block offset of a good file.
size_t DataStart(const std::vector<uint8_t>& bytes) {
    return Word(bytes, 0x814);
}

// Measures the fraction over the data alone, so the result is not in the header: with data from
// 3000 to 23000, 0.25 gives 8000.
size_t Inside(const std::vector<uint8_t>& bytes, double where) {
    const size_t start = DataStart(bytes);
    return start + static_cast<size_t>(where * static_cast<double>(bytes.size() - start));
}

// The records of a good file, placed `shift` bytes further on, of which
// those whose block reaches [from, to) lie inside the damage, and those
// whose block reaches `end` or past are not in the file at all.
void AddRecords(std::map<uint32_t, OriginalRecord>* into, const std::vector<uint8_t>& good,
                const std::map<uint32_t, RecordValues>& records, size_t shift, size_t from, size_t to,
                size_t end = SIZE_MAX) {
    for (const auto& [position, values] : records) {
        // A record's position is 4 bytes past its block's start, and the block's length is the
        // word 2 bytes before it. That word is read from the good file, so the extent is right
        // even where the copy's length was changed.
        const size_t blockStart = position - 4 + shift;
        const size_t blockEnd = position + Word(good, position - 2) + shift;
        // A block that begins before `end` but runs across it is kept, and the damage range
        // decides its flag.
        if (blockStart >= end) continue;
        (*into)[static_cast<uint32_t>(position + shift)] = {values, blockEnd <= from || blockStart >= to};
    }
}

}  // namespace

std::vector<DamagedFile> SalvageCorpus(ReadRecords read) {
    std::vector<DamagedFile> corpus;
    for (const bool fixed : {false, true}) {
        const std::string layout = fixed ? "fixed" : "packed";
        const std::vector<uint8_t> good = GoodFile(fixed, fixed ? 11u : 7u);
        const std::vector<uint8_t> other = GoodFile(fixed, fixed ? 12u : 8u);
        const std::map<uint32_t, RecordValues> records = read(good);
        const std::map<uint32_t, RecordValues> otherRecords = read(other);
        for (size_t k = 0; k < std::size(kWhere); ++k) {
            const double where = kWhere[k];
            const std::string at = " at " + std::to_string(static_cast<int>(where * 100)) + "%";
            auto add = [&](const std::string& damage, std::vector<uint8_t> bytes, size_t from, size_t to) {
                DamagedFile d{layout + ", " + damage + at, damage, std::move(bytes), {}};
                // The size comes from d.bytes because `bytes` has been moved from. For a cut file
                // it is the cut, which drops the records beginning there or later.
                AddRecords(&d.original, good, records, 0, from, to, d.bytes.size());
                corpus.push_back(std::move(d));
            };
            {
                std::vector<uint8_t> bytes = good;
                const size_t from = Inside(good, where);
                const size_t to = std::min(bytes.size(), from + 96 + 900 * k);  // 96, 996 and 1896 bytes
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          bytes.begin() + static_cast<std::ptrdiff_t>(to), 0);
                add("zeroed range", std::move(bytes), from, to);
            }
            {
                std::vector<uint8_t> bytes = good;
                auto record = records.begin();
                std::advance(record, static_cast<std::ptrdiff_t>(where * static_cast<double>(records.size())));
                // With 400 records, 0.25 picks the one at index 100. Its length grows by 5, 6 or 7
                // bytes, and as the damage covers just the length word, only this record is
                // flagged as hit.
                const size_t lengthAt = record->first - 2;
                const uint32_t length = Word(bytes, lengthAt) + 5 + static_cast<uint32_t>(k);
                bytes[lengthAt] = static_cast<uint8_t>(length);
                bytes[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
                add("changed block length", std::move(bytes), lengthAt, lengthAt + 2);
            }
            {
                const size_t cut = Inside(good, where);
                // The open upper bound flags the record the cut runs through as damaged.
                add("cut", sdb::writer::Cut(good, cut), cut, SIZE_MAX);
            }
            {
                const size_t cut = Inside(good, where);
                DamagedFile d{layout + ", splice" + at, "splice", sdb::writer::Cut(good, cut), {}};
                d.bytes.insert(d.bytes.end(), other.begin(), other.end());
                AddRecords(&d.original, good, records, 0, cut, SIZE_MAX, cut);
                // The second file is appended whole, header included, so its records move up by
                // `cut`. Its header is the damaged range, which leaves all its records flagged as
                // whole.
                AddRecords(&d.original, other, otherRecords, cut, cut, cut + DataStart(other));
                corpus.push_back(std::move(d));
            }
            {
                std::vector<uint8_t> bytes = good;
                // Gives 100, 200 or 300 in place of 400. The range lies in the header, so all
                // records remain expected, including those beyond the new count.
                const uint32_t count = static_cast<uint32_t>(where * kRecords);
                bytes[0x810] = static_cast<uint8_t>(count);
                bytes[0x811] = static_cast<uint8_t>(count >> 8);
                add("changed record count", std::move(bytes), 0x810, 0x812);
            }
            {
                std::vector<uint8_t> bytes = good;
                // Moves the offset 1, 10 or 19 bytes into the data, while the expected records
                // keep their true positions.
                const uint32_t first = Word(bytes, 0x814) + 1 + 9 * static_cast<uint32_t>(k);
                bytes[0x814] = static_cast<uint8_t>(first);
                bytes[0x815] = static_cast<uint8_t>(first >> 8);
                add("changed first block offset", std::move(bytes), 0x814, 0x816);
            }
        }
    }
    return corpus;
}

}  // namespace sdb::testing
