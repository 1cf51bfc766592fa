// A small host that drives the shipped filter library (loaded at run time
// from beside it, as every host does) through whole document lives: both
// layouts, every field type, a file cut short, a file without data, a second
// field section, direct reads, stops, reading positions taken and handed back,
// and the buffer sizes 0, 1 KB and the default.  ctest runs it under valgrind
// (--leak-check=full --error-exitcode=1): every block the filter takes must be
// back with the heap, and no byte outside one may be touched.  It also checks
// enough of what it receives to fail on its own when the library misbehaves.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hargen.h"
#include "sdb/host/filter_library.h"
#include "sdb/writer.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace {

using sdb::testing::MemoryHostIo;
using sdb::testing::RecordingHost;
using sdb::writer::BuiltFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

int failures = 0;

void Expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "leak_host: %s\n", what.c_str());
        ++failures;
    }
}

BuiltFile AllTypes(uint8_t layout, int records) {
    DatabaseBuilder b;
    b.AddField("Name", 1, 16).AddField("Notes", 2, 200).AddField("Amount", 3, 8).AddField("Count", 4, 8);
    b.AddField("Day", 5, 10).AddField("Hour", 6, 8).AddField("Other", 9, 3);
    b.SetLayoutByte(layout);
    b.AddSkipBlock(0x40, 12);
    for (int i = 0; i < records; ++i) {
        b.AddRecord({Cell::Text("name~" + std::to_string(i)),
                     i % 2 ? Cell::Missing() : Cell::Text(std::string(150, 'x')), Cell::Number(i), Cell::Missing(3),
                     Cell::Date(1999, 12, 31), Cell::Time(12, 0, 0), Cell::Raw({})});
        b.AddSkipBlock(0x80, static_cast<size_t>(i % 3));
    }
    return b.Assemble();
}

struct Document {
    std::vector<uint8_t> bytes;
    int bufferKb;  // below 0: option 111 unset
    int sections;
    bool directReads;
    int expectedRecords;  // record breaks of the read loop
};

void Read(const sdb::host::EntryPoints& e, const Document& doc, const std::vector<uint32_t>& positions) {
    if (doc.bufferKb < 0) {
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
    } else {
        UTSetBufferSizeKb(static_cast<uint32_t>(doc.bufferKb));
    }
    MemoryHostIo io(doc.bytes);
    io.chunk = 333;
    RecordingHost host;
    host.onRecordBreak = [](int breakNumber, uint32_t) -> uint16_t { return breakNumber % 4 == 0 ? 1 : 0; };

    FilterProc* proc = e.allocProc();
    Expect(proc != nullptr, "VwAllocProc failed");
    if (proc == nullptr) return;
    InputStream* stream = nullptr;
    e.localUp(io.io(), &stream, proc);
    Expect(stream != nullptr, "VwLocalUp failed");
    if (stream == nullptr) {
        e.freeProc(proc);
        return;
    }
    host.Register(e.setSoRtn, proc);
    e.setUser(1, 2, proc);
    FilterInfo info{};
    e.streamOpen(stream, nullptr, nullptr, &info, proc);
    for (int i = 0; i < doc.sections; ++i) e.streamSection(stream, proc);

    uint8_t copy[SDB_READ_POSITION_SIZE] = {};
    uint32_t copyTell = 0;
    int loops = 0;
    int16_t result = 0;
    while ((result = e.streamRead(stream, proc)) == 0 && ++loops < 1000) {
        if (loops == 1) {
            e.getData(copy, proc);
            e.streamTell(stream, &copyTell);
        }
    }
    const int loopRecords = host.recordBreaks;
    Expect(loopRecords == doc.expectedRecords,
           "read " + std::to_string(loopRecords) + " records, not " + std::to_string(doc.expectedRecords));
    if (doc.directReads) {
        for (uint32_t position : positions) e.streamReadRecord(stream, position, proc);
        e.setData(copy, proc);
        e.streamSeek(stream, &copyTell);
        while (e.streamRead(stream, proc) == 0 && ++loops < 2000) {
        }
    }
    e.streamClose(stream, proc);
    HostIo* back = nullptr;
    e.localDown(stream, &back);
    Expect(back == io.io(), "VwLocalDown gave back another host object");
    e.freeProc(proc);
}

}  // namespace

int main() {
    std::string error;
    std::unique_ptr<sdb::host::FilterLibrary> library =
        sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (!library) {
        std::fprintf(stderr, "leak_host: %s\n", error.c_str());
        return 1;
    }
    const sdb::host::EntryPoints& e = library->entry();

    const BuiltFile packed = AllTypes(0, 9);
    const BuiltFile fixed = AllTypes(1, 7);
    DatabaseBuilder empty;
    empty.AddField("A", 1, 4).SetRecordCount(5);
    const std::vector<uint8_t> cut = sdb::writer::Cut(packed.bytes, packed.recordPositions[3] + 20);

    const std::vector<Document> documents = {
        {packed.bytes, -1, 1, true, 9}, {fixed.bytes, 1, 1, true, 7},     {packed.bytes, 64, 2, false, 9},
        {cut, 1, 1, true, 4},           {empty.Build(), -1, 1, false, 0}, {fixed.bytes, 0, 1, false, 0},
    };
    for (const Document& doc : documents) Read(e, doc, packed.recordPositions);
    library.reset();
    if (failures != 0) return 1;
    std::printf("leak_host: %zu documents read\n", documents.size());
    return 0;
}
