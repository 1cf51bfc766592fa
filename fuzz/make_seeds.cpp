// Writes the seed corpus of the fuzz targets:  make_seeds <folder>
//
// <folder>/filter/ gets database files made with the writer library (both
// layouts, every field type, passed-over blocks, odd widths and header values,
// files cut at telling places), each behind the 48 settings bytes that
// fuzz_filter reads first, with a few different hosts.  <folder>/stream/ gets
// inputs of fuzz_stream: settings, data and sequences of stream operations.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdb/writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sdb::writer::BuiltFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// The settings bytes of fuzz_filter (see the top of fuzz_filter.cpp).
struct Host {
    const char* name;
    std::uint8_t bufferSize, chunk, flags, periods, stopEvery, failAllocation;
};

constexpr Host kPlain{"plain", 0xFF, 0, 0x00, 0x00, 0, 0};
constexpr Host kSmallBuffer{"small", 1, 7, 0x01, 0x00, 1, 0};     // 1 KB, 7-byte reads, 64-bit realign
constexpr Host kRestless{"restless", 2, 0x83, 0xC6, 0x35, 3, 0};  // moves, reads fail, copies in the break
constexpr Host kNoBuffer{"nobuffer", 0, 0, 0x00, 0x00, 0, 0};     // option 111 = 0
constexpr Host kNoTable{"notable", 0xFF, 0, 0x00, 0x00, 0, 4};    // the field table is not allocated
constexpr Host kRefusing{"refusing", 1, 13, 0x38, 0x21, 2, 0};    // seeks and tells fail, no reseek

constexpr std::uint8_t kOps[20] = {
    0x00,  // VwStreamRead
    0x03,  // copy the reading position into slot 0
    0x06,  // read the first reported record again
    0x04,  // hand slot 0 back
    0x01,  // VwStreamRead
    0x17,  // read a record at position word 1
    0x02,  // VwStreamRead
    0x28,  // seek to position word 2
    0x0F,  // tell
    0x09,  // a second VwStreamSection
    0x00,  // VwStreamRead
    0x0A,  // a second VwStreamOpen
    0x00,  // VwStreamRead
    0x7D,  // VwGetInfo(7)
    0x35,  // hand back words of the settings
    0x00,  // VwStreamRead
    0x1C,  // new user words
    0x0B,  // VwStreamClose
    0x00,  // VwStreamRead without a field table
    0x3E,  // the host object moves itself
};

void Put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes FilterInput(const Host& host, const BuiltFile& file, const Bytes& bytes) {
    Bytes out = {host.bufferSize, host.chunk, host.flags, host.periods, host.stopEvery, host.failAllocation, 30, 0x42};
    out.insert(out.end(), std::begin(kOps), std::end(kOps));
    const std::vector<std::uint32_t>& records = file.recordPositions;
    const std::uint32_t first = records.empty() ? 0x838 : records.front();
    const std::uint32_t last = records.empty() ? 0x838 : records.back();
    Put32(out, first);
    Put32(out, last);
    Put32(out, static_cast<std::uint32_t>(bytes.size()));
    Put32(out, first - 4);
    Put32(out, first);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
    std::fclose(f);
}

int seeds = 0;

void Seed(const fs::path& folder, const std::string& name, const DatabaseBuilder& builder,
          std::initializer_list<Host> hosts, std::initializer_list<std::size_t> cuts = {}) {
    const BuiltFile file = builder.Assemble();
    for (const Host& host : hosts) {
        Write(folder / (name + "." + host.name), FilterInput(host, file, file.bytes));
        ++seeds;
    }
    for (std::size_t cut : cuts) {
        if (cut > file.bytes.size()) continue;
        const Bytes bytes = sdb::writer::Cut(file.bytes, cut);
        Write(folder / (name + ".cut" + std::to_string(cut)), FilterInput(kPlain, file, bytes));
        ++seeds;
    }
}

// One field of every type code of the field-type table, and two of codes the reader passes over.
DatabaseBuilder AllTypes(std::uint8_t layout) {
    DatabaseBuilder b;
    b.AddField("Name", 1, 10).AddField("Notes", 2, 80).AddField("Amount", 3, 8).AddField("Count", 4, 8);
    b.AddField("Born", 5, 8).AddField("At", 6, 8).AddField("Nothing", 0, 4).AddField("Other", 7, 4);
    b.SetLayoutByte(layout);
    b.AddRecord({Cell::Text("Ada~Byron"), Cell::Text("first"), Cell::Number(12.5), Cell::Number(-3),
                 Cell::Date(1815, 12, 10), Cell::Time(6, 30, 0), Cell::Raw({}), Cell::Raw({})});
    b.AddRecord({Cell::Missing(), Cell::Missing(3), Cell::Missing(), Cell::Missing(3), Cell::Missing(), Cell::Missing(),
                 Cell::Raw({}), Cell::Raw({})});
    b.AddRecord({Cell::Text("0123456789").WithFill(0x41), Cell::Text(std::string(79, 'n')), Cell::Number(1e300),
                 Cell::Number(0), Cell::Date(1899, 12, 31), Cell::Time(23, 59, 59), Cell::Raw({}), Cell::Raw({})});
    return b;
}

// The seeds made in each layout: every type, passed-over blocks, odd widths.
void LayoutSeeds(const fs::path& folder) {
    for (std::uint8_t layout : {std::uint8_t{0}, std::uint8_t{1}}) {
        const std::string name = layout == 0 ? "packed" : "fixed";
        const DatabaseBuilder all = AllTypes(layout);
        const BuiltFile file = all.Assemble();
        const std::size_t data = file.recordPositions.front() - 4;
        Seed(folder, name + "_all_types", all, {kPlain, kSmallBuffer, kRestless, kNoBuffer, kNoTable, kRefusing},
             {0x812, 0x823, 0x838 + 30, data, data + 2, data + 5, file.recordPositions[1] + 3, file.bytes.size() - 1});

        DatabaseBuilder passed;
        passed.AddField("Key", 3, 8).AddField("Label", 1, 6).SetLayoutByte(layout);
        passed.AddSkipBlock(0x80, 0).AddSkipBlock(0x40, 10, 0xEE);
        passed.AddRecord({Cell::Number(1), Cell::Text("one")});
        passed.AddSkipBlock(0x80, 3).AddSkipBlock(0x40, 0);
        passed.AddRecord({Cell::Number(2), Cell::Text("two")}, 0x11, 0xC0);
        passed.AddRecord({Cell::Number(3), Cell::Text("three")}, 0x00, 0x81);
        passed.AddSkipBlock(0x80, 0);
        Seed(folder, name + "_passed_over", passed, {kPlain, kSmallBuffer, kRestless});

        DatabaseBuilder widths;
        widths.AddField("Zero", 1, 0).AddField("Minus", 1, -1).AddField("Wide", 1, 2000);
        widths.AddField("Short", 3, 4).AddField("None", 4, 0).AddField("Back", 5, -3).SetLayoutByte(layout);
        widths.AddRecord({Cell::Text(""), Cell::Text(""), Cell::Raw(Bytes(1100, 'w')), Cell::Number(7), Cell::Number(8),
                          Cell::Number(9)});
        widths.AddRecord({Cell::Missing(), Cell::Missing(), Cell::Text("narrow"), Cell::Missing(), Cell::Missing(),
                          Cell::Missing()});
        Seed(folder, name + "_widths", widths, {kPlain, kRestless});
    }
}

void FilterSeeds(const fs::path& folder) {
    LayoutSeeds(folder);

    DatabaseBuilder none;
    none.AddField("A", 1, 4).SetRecordCount(0).AddRecord({Cell::Text("x")});
    Seed(folder, "record_count_0", none, {kPlain});

    DatabaseBuilder many;
    many.AddField("A", 1, 4).SetRecordCount(1000).AddRecord({Cell::Text("x")}).AddRecord({Cell::Text("yz")});
    Seed(folder, "record_count_past_data", many, {kPlain, kSmallBuffer});

    DatabaseBuilder noFields;
    noFields.AddRecord({}).AddRecord({});
    Seed(folder, "field_count_0", noFields, {kPlain});

    DatabaseBuilder negative;
    negative.AddField("A", 1, 4).AddRecord({Cell::Text("x")}).SetFieldCount(0x8000);
    Seed(folder, "field_count_negative", negative, {kPlain});

    DatabaseBuilder bigCount;
    bigCount.AddField("A", 1, 4).AddRecord({Cell::Text("x")}).SetFieldCount(0x7FFF);
    Seed(folder, "field_count_32767", bigCount, {kPlain, kSmallBuffer});

    DatabaseBuilder highOffset;
    highOffset.AddField("A", 1, 4).AddRecord({Cell::Text("x")}).SetHeaderWord(0x814, 0x8000);
    Seed(folder, "first_block_0x8000", highOffset, {kPlain});

    DatabaseBuilder inHeader;
    inHeader.AddField("A", 3, 8).AddRecord({Cell::Number(1)}).SetHeaderWord(0x814, 0x0010);
    Seed(folder, "first_block_in_header", inHeader, {kPlain});

    DatabaseBuilder noData;
    noData.AddField("A", 1, 4).SetRecordCount(3);
    Seed(folder, "no_data", noData, {kPlain});

    DatabaseBuilder chain;
    chain.AddField("N", 3, 8);
    for (int i = 0; i < 200; ++i) chain.AddSkipBlock(i % 2 == 0 ? 0x80 : 0x40, 0);
    chain.AddRecord({Cell::Number(1)}).AddSkipBlock(0x80, 0).AddRecord({Cell::Number(2)});
    Seed(folder, "passed_over_chain", chain, {kPlain, kSmallBuffer});

    DatabaseBuilder names;
    names.AddField(std::string(22, 'N'), 1, 5).AddField(std::string("\0abc", 4), 2, 74).AddField("x", 6, 12);
    names.AddRecord({Cell::Text("abcde"), Cell::Text("~~~"), Cell::Time(1, 2, 3)});
    Seed(folder, "names", names, {kPlain});

    DatabaseBuilder rows;
    rows.AddField("Id", 4, 8).AddField("Tag", 1, 3);
    for (int i = 0; i < 50; ++i) rows.AddRecord({Cell::Number(i), Cell::Text(i % 3 == 0 ? "" : "ab")});
    Seed(folder, "fifty_records", rows, {kPlain, kSmallBuffer, kRestless, kRefusing});

    DatabaseBuilder lying;
    lying.AddField("T", 1, 8).AddRecord({Cell::Text("ok")});
    lying.AddBytes({0x00, 0x00, 0xFF, 0xFF, 0x00});  // a block header longer than the file
    lying.SetRecordCount(3);
    Seed(folder, "block_past_end", lying, {kPlain});

    // Record blocks of length 0: every record takes its flag bytes and values
    // from the blocks after it, and those of the last 44 bytes run into the
    // end of the data (numbers); texts of width 1024 in the fixed layout, where
    // every record past the middle reads its texts past the end.
    DatabaseBuilder overlapping;
    for (int k = 0; k < 5; ++k) overlapping.AddField("N" + std::to_string(k), 3, 8);
    overlapping.SetRecordCount(65535);
    for (int i = 0; i < 40; ++i) overlapping.AddRawBlock(0x00, 0x00, {});
    Seed(folder, "overlapping_records", overlapping, {kPlain, kSmallBuffer});
    DatabaseBuilder overlappingTexts;
    for (int k = 0; k < 8; ++k) overlappingTexts.AddField("", 1, 1024);
    overlappingTexts.SetLayoutByte(1).SetRecordCount(65535);
    for (int i = 0; i < 64; ++i) overlappingTexts.AddRawBlock(0x00, 0x00, {});
    Seed(folder, "overlapping_texts", overlappingTexts, {kPlain});

    Write(folder / "empty", Bytes(48, 0));
    Write(folder / "header_only", Bytes(48 + 0x810, 0));
    seeds += 2;
}

// Inputs of fuzz_stream: settings, 600 bytes of data, then operations.
void StreamSeeds(const fs::path& folder) {
    Bytes data(600);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
    struct Case {
        const char* name;
        std::uint8_t bufferSize, chunk;
        Bytes ops;
    };
    const std::vector<Case> cases = {
        {"scan_default", 0xFF, 0, {0x07, 0x07, 0x03}},
        {"scan_1k_short_reads", 1, 5, {0x07, 0x00, 0x00, 0x03}},
        {"zero_buffer", 0, 0, {0x00, 0x01, 0x10, 0x03}},
        {"seeks_inside_and_out", 1, 0, {0x01, 0xFF, 0x02, 0x00, 0x10, 0x00, 0x00, 0x02, 0x01, 0xF0, 0x00, 0x02,
                                        0x03, 0x05, 0x00, 0x02, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03}},
        {"take_in_step", 1, 0, {0x00, 0x05, 0x40, 0x05, 0xFF, 0x04, 0x05, 0x10, 0x03}},
        {"refill_at_end", 1, 0, {0x02, 0x03, 0x00, 0x00, 0x04, 0x04, 0x04, 0x03}},
        {"failing_reads", 1, 0, {0x08, 0x08, 0x00, 0x01, 0x20, 0x0C, 0x04}},
        {"failing_seeks", 1, 0, {0x12, 0x00, 0x50, 0x00, 0x00, 0x16, 0x00, 0x10, 0x01, 0x00, 0x01, 0x10}},
        {"host_moves", 2, 3, {0x40, 0x11, 0x01, 0x80, 0x41, 0x22, 0x07, 0x60, 0x05, 0x00}},
        {"realign64", 1, 0, {0x20, 0x21, 0x80, 0x22, 0x00, 0x30, 0x01, 0x60, 0x33, 0x00}},
        {"failing_tells", 1, 0, {0xC2, 0x00, 0x00, 0x00, 0x00, 0x81, 0x10, 0xE1, 0x10}},
        {"past_2gib",
         1,
         0,
         {0x02, 0x02, 0x00, 0x00, 0x00, 0x80, 0x01, 0x04, 0x22, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04}},
    };
    for (const Case& c : cases) {
        Bytes input = {c.bufferSize, c.chunk, 0, static_cast<std::uint8_t>(data.size()),
                       static_cast<std::uint8_t>(data.size() >> 8)};
        input.insert(input.end(), data.begin(), data.end());
        input.insert(input.end(), c.ops.begin(), c.ops.end());
        Write(folder / c.name, input);
        ++seeds;
    }
    Write(folder / "no_object", Bytes{0xFF, 0, 2, 0, 0});
    Write(folder / "no_buffer", Bytes{0xFF, 0, 3, 0, 0});
    seeds += 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    fs::create_directories(root / "filter");
    fs::create_directories(root / "stream");
    FilterSeeds(root / "filter");
    StreamSeeds(root / "stream");
    std::printf("%d seeds in %s\n", seeds, root.string().c_str());
    return 0;
}
