/*
 * Builds benchmark database files in memory from fixed field lists and a seeded generator.
 * TableFields gives the field list and TableRows fills 4096 records from it. MakeBenchFile passes
 * both to the writer's builder once, then copies the assembled tile's items again and again until
 * size and record count are both reached. CachedBenchFile keeps the finished files, keyed by all
 * four arguments.
 */
#include "bench_files.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "sdb/writer.h"

namespace sdb::bench {

namespace {

using writer::Cell;
using writer::DatabaseBuilder;

// A multiple of kSkipBlockEvery, so the tile's 64th and last skip block follows its last record
// and the spacing stays even where the tile starts again.
constexpr int kTileRecords = 4096;
constexpr int kSkipBlockEvery = 64;  // a deleted record's block after every 64th record
constexpr size_t kSkipBlockBody = 24;
constexpr uint16_t kMaxHeaderCount = 0xFFFF;

// A small deterministic generator (the same bytes on every platform).
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // SplitMix64: the state moves on by a constant and the lines after it mix a copy, so a seed of
    // zero works like any other. The arithmetic is unsigned and wraps on overflow.
    uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be above zero, as the remainder is undefined otherwise.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Below(100) gives 0 to 99, so p = 5 is true for 0 to 4, five values in a hundred.
    bool Percent(int p) { return Below(100) < p; }

  private:
    uint64_t state_;
};

}  // namespace

// The order of the fields matters: MakeBenchFile adds them to the builder in it and TableRows
// draws cells in it, so moving a field or changing a text's width changes the generated data.
std::vector<BenchField> TableFields(Table table) {
    constexpr uint8_t kText = format::kTextType;
    constexpr uint8_t kLongText = format::kLongTextType;
    constexpr uint8_t kNumber = format::kNumberType;
    constexpr uint8_t kNumber4 = format::kNumber4Type;
    constexpr uint8_t kDate = format::kDateType;
    constexpr uint8_t kTime = format::kTimeType;
    switch (table) {
        case Table::kText:
            return {{"name", kText, 32},       {"company", kText, 40}, {"street", kText, 40}, {"city", kText, 24},
                    {"postcode", kText, 10},   {"country", kText, 20}, {"email", kText, 48},  {"phone", kText, 20},
                    {"notes", kLongText, 240}, {"balance", kNumber, 8}};
        case Table::kNumber: {
            std::vector<BenchField> fields = {{"id", kText, 12}, {"taken", kDate, 10}, {"at", kTime, 8}};
            static const char* const kNames[] = {"m01", "m02", "m03", "m04", "m05", "m06", "m07", "m08", "m09",
                                                 "m10", "m11", "m12", "m13", "m14", "m15", "m16", "m17", "m18",
                                                 "m19", "m20", "m21", "m22", "m23", "m24", "m25", "m26"};
            int i = 0;
            // i starts at 0, so m01, m03 and so on become kNumber and m02, m04 and so on kNumber4,
            // thirteen of each.
            for (const char* name : kNames) fields.push_back({name, i++ % 2 == 0 ? kNumber : kNumber4, 8});
            fields.push_back({"tag", kText, 6});
            return fields;
        }
        case Table::kMixed:
            return {{"name", kText, 32},         {"city", kText, 24},      {"code", kText, 8},
                    {"comment", kLongText, 120}, {"quantity", kNumber, 8}, {"price", kNumber, 8},
                    {"total", kNumber4, 8},      {"weight", kNumber, 8},   {"rate", kNumber4, 8},
                    {"ordered", kDate, 10},      {"shipped", kDate, 10},   {"time", kTime, 8},
                    {"status", kText, 12}};
    }
    // Reached only by a value that is none of the enumerators. Without a default case, a compiler
    // can warn when a new table has no fields here.
    return {};
}

namespace {

const char* const kWords[] = {"north", "river", "house",  "green",  "stone", "field", "mill",    "market",
                              "lane",  "hill",  "park",   "bridge", "court", "road",  "west",    "church",
                              "grove", "farm",  "castle", "new",    "old",   "high",  "station", "view"};

// A text of exactly `length` bytes, words and spaces, now and then a tilde.
std::string TextOfLength(Random& random, int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) {
        if (!text.empty()) text += random.Percent(5) ? '~' : ' ';
        text += kWords[random.Below(static_cast<int>(std::size(kWords)))];
    }
    // The loop stops at or past the length, so the last word may be cut: for 7, "north hill"
    // becomes "north h".
    text.resize(static_cast<size_t>(length));
    return text;
}

Cell TextCell(Random& random, const BenchField& field) {
    if (random.Percent(5)) return Cell::Missing();
    int length;
    if (random.Percent(10)) {
        length = field.width;  // fills its width: no zero byte after it
    } else if (field.width > 60) {
        // Width 240 gives lengths 0 to 200 and width 120 gives 0 to 100, so empty texts that are
        // not missing occur too.
        length = random.Below(field.width * 5 / 6 + 1);  // notes and comments: often short
    } else {
        // From a quarter to about three quarters of the width: 32 gives 8 + (0 to 16), so 8 to 24.
        length = field.width / 4 + random.Below(field.width / 2 + 1);
    }
    return Cell::Text(TextOfLength(random, length));
}

Cell ValueCell(Random& random, const BenchField& field) {
    if (writer::IsTextType(field.type)) return TextCell(random, field);
    // About 4 in 100 values are missing, shared evenly between the writer's two no-value flags.
    if (random.Percent(4)) return Cell::Missing(random.Percent(50) ? writer::kNoValueFlag : writer::kSecondNoValueFlag);
    switch (field.type) {
        case writer::kDateType:
            // Years run from 1990 to 2024, and days stop at 28 so that the date exists in every
            // month.
            return Cell::Date(1990 + random.Below(35), 1 + random.Below(12), 1 + random.Below(28));
        case writer::kTimeType:
            return Cell::Time(random.Below(24), random.Below(60), random.Below(60));
        default:
            // Both number types land here, with values from -5000.00 to 14999.99 in steps of a
            // hundredth.
            return Cell::Number(static_cast<double>(random.Below(2000000)) / 100.0 - 5000.0);
    }
}

// Stores the low byte first, whatever the machine's own order: 0x1234 becomes 34 12. The vector
// must already reach past at + 1, since indexing does not grow it.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

const char* TableName(Table table) {
    switch (table) {
        case Table::kText:
            return "text";
        case Table::kNumber:
            return "number";
        case Table::kMixed:
            return "mixed";
    }
    return "?";
}

const char* LayoutName(Layout layout) {
    return layout == Layout::kPacked ? "packed" : "fixed";
}

std::vector<std::vector<Cell>> TableRows(Table table, Layout layout) {
    const std::vector<BenchField> fields = TableFields(table);
    // The factor 16 leaves room for the layout, so each pair has its own seed: number and fixed
    // give 0x5DB0011. The two layouts of a table therefore hold different rows, not the same rows
    // stored in two ways.
    Random random(0x5DB0000 + static_cast<uint64_t>(table) * 16 + static_cast<uint64_t>(layout));
    std::vector<std::vector<Cell>> rows(kTileRecords);
    for (std::vector<Cell>& cells : rows) {
        cells.reserve(fields.size());
        // One generator runs through all the rows, so a cell that takes one draw more shifts every
        // cell after it.
        for (const BenchField& field : fields) cells.push_back(ValueCell(random, field));
    }
    return rows;
}

BenchFile MakeBenchFile(Table table, Layout layout, size_t targetBytes, uint64_t minRecords) {
    const std::vector<BenchField> fields = TableFields(table);
    DatabaseBuilder builder;
    for (const BenchField& field : fields) builder.AddField(field.name, field.type, field.width);
    builder.SetLayoutByte(layout == Layout::kPacked ? writer::kPackedLayout : writer::kFixedLayout);
    std::vector<std::vector<Cell>> rows = TableRows(table, layout);
    for (int r = 0; r < kTileRecords; ++r) {
        // The row is moved into the builder; nothing below may read rows again.
        builder.AddRecord(std::move(rows[static_cast<size_t>(r)]));
        if ((r + 1) % kSkipBlockEvery == 0) builder.AddSkipBlock(writer::kPassedOverBlockKind, kSkipBlockBody, 0x20);
    }
    const writer::BuiltFile tile = builder.Assemble();

    // The tile's data area, item by item; its record blocks begin 4 bytes
    // before the positions the writer reports.
    std::set<uint32_t> recordBlocks;
    for (uint32_t position : tile.recordPositions) recordBlocks.insert(position - writer::kBlockHeaderSize);
    // What lies before the first item is copied once, and only the items from here on repeat.
    const size_t dataStart = tile.itemOffsets.front();

    BenchFile file;
    file.fieldCount = static_cast<int>(fields.size());
    for (const BenchField& field : fields) file.textFields.push_back(writer::IsTextType(field.type));
    file.bytes.reserve(targetBytes + 65536);
    file.bytes.assign(tile.bytes.begin(), tile.bytes.begin() + static_cast<std::ptrdiff_t>(dataStart));
    size_t item = 0;
    // Both goals must be met, and whole items are added, so the file can pass targetBytes and end
    // anywhere in the tile, but never inside an item. With both goals at 0 no item is copied.
    while (file.bytes.size() < targetBytes || file.records < minRecords) {
        const size_t begin = tile.itemOffsets[item];
        // An item ends where the next begins, and the last one at the end of the tile.
        const size_t end = item + 1 < tile.itemOffsets.size() ? tile.itemOffsets[item + 1] : tile.bytes.size();
        if (recordBlocks.count(static_cast<uint32_t>(begin)) != 0) {
            // Must come before the insert below: the size is still the offset at which this block
            // will start.
            file.recordPositions.push_back(static_cast<uint32_t>(file.bytes.size() + writer::kBlockHeaderSize));
            ++file.records;
        }
        file.bytes.insert(file.bytes.end(), tile.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                          tile.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        item = (item + 1) % tile.itemOffsets.size();
    }
    // 70000 records put 65535 in the header, while file.records keeps 70000.
    file.headerRecordCount = file.records > kMaxHeaderCount ? kMaxHeaderCount : static_cast<uint16_t>(file.records);
    // The header bytes came from the tile, so the count is written over them once the final number
    // is known.
    PutU16(file.bytes, writer::kRecordCountOffset, file.headerRecordCount);
    return file;
}

const BenchFile& CachedBenchFile(Table table, Layout layout, size_t targetBytes, uint64_t minRecords) {
    using Key = std::tuple<int, int, size_t, uint64_t>;
    // Entries are never erased and each file sits behind its own pointer, so a returned reference
    // stays valid while later calls add more.
    static std::map<Key, std::unique_ptr<BenchFile>> cache;
    const Key key{static_cast<int>(table), static_cast<int>(layout), targetBytes, minRecords};
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(key, std::make_unique<BenchFile>(MakeBenchFile(table, layout, targetBytes, minRecords)))
                    .first;
    }
    return *found->second;
}

}  // namespace sdb::bench
