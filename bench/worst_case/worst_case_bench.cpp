// What the slowest small inputs cost: files of a few kilobytes that make the
// shipped library (loaded from beside this program, as a host loads it) work
// the longest, read by a host whose IO object only counts its calls.
//
// Every byte the filter takes past the end of the data asks the host again
// (getInfo, tell, read), so the cost of an input is, before anything else, the
// number of bytes it makes the filter read past the end: the counters give
// them as "refills" (host reads) per document, and "records" as the records
// delivered.
//
//   Cut.*         a record count of 65535 and F text fields of width 1024, the
//                 file cut right after the definitions (no data), after the
//                 first block header (no record byte), or one byte into the
//                 first record.  A record that starts inside the data is
//                 delivered with its missing bytes read as 0xFF, about
//                 F * 1025 refills; one that would start past the end is not,
//                 so a cut file costs one such record, not 65535.
//   Chain.*       N passed-over blocks of length 0 before the first record:
//                 the open walks them all (4 bytes each, in the buffer).
//   Buffer.*      option 111 = 0, 1, 2 and 64 KB on 2000 ordinary records.
//   Fields32767.* a field count of 32767 and only the header in the file:
//                 the section reads 32767 definitions past the end, the one
//                 record 32767 flag bytes past the end.
//   Quadratic.*   the slowest input of a given size S found: the fixed layout,
//                 F = S'/56 text fields of width 1024 (S' the bytes after the
//                 header) and R = S'/8 empty record blocks, all inside the
//                 data.  Every record is delivered, and each reads F * 1024
//                 bytes past the end: R * F * 1024, quadratic in S.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hargen.h"
#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"
#include "sdb/writer.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderEnd = 0x838;

std::unique_ptr<sdb::host::FilterLibrary> library;

// The host IO object: bytes in memory, calls counted, nothing logged.
struct CountingIo {
    HostIo io;
    const Bytes* data;
    int64_t position = 0;
    uint64_t reads = 0;
    uint64_t calls = 0;

    explicit CountingIo(const Bytes& bytes) : data(&bytes) {
        io = HostIo{nullptr, &Read, nullptr, &Seek, &Tell, &GetInfo, nullptr, &Seek64, &Tell64};
    }
    static CountingIo* From(HostIo* self) { return reinterpret_cast<CountingIo*>(self); }
    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
        CountingIo* h = From(self);
        ++h->calls;
        ++h->reads;
        const int64_t available = static_cast<int64_t>(h->data->size()) - h->position;
        const uint32_t n = available <= 0 ? 0 : (available < size ? static_cast<uint32_t>(available) : size);
        if (n > 0) std::memcpy(buf, h->data->data() + h->position, n);
        h->position += n;
        *count = n;
        return 0;
    }
    static int32_t Seek(HostIo* self, int16_t, uint32_t offset) {
        ++From(self)->calls;
        From(self)->position = offset;
        return 0;
    }
    static int32_t Seek64(HostIo* self, int16_t, int64_t offset) {
        ++From(self)->calls;
        if (offset < 0) return -1;
        From(self)->position = offset;
        return 0;
    }
    static int32_t Tell(HostIo* self, uint32_t* pos) {
        ++From(self)->calls;
        *pos = static_cast<uint32_t>(From(self)->position);
        return 0;
    }
    static int32_t Tell64(HostIo* self, int64_t* pos) {
        ++From(self)->calls;
        *pos = From(self)->position;
        return 0;
    }
    static int32_t GetInfo(HostIo* self, int32_t, void*) {
        ++From(self)->calls;
        return 1;
    }
};

// The routines fold what they receive and count the records.
struct Sink {
    uint64_t records = 0;
    uint64_t values = 0;
    uint64_t fold = 0;
};
thread_local Sink* sink = nullptr;

uint16_t OnBreak(uint16_t kind, uint32_t position, uint64_t, uint64_t) {
    if (kind == SDB_BREAK_RECORD) ++sink->records;
    sink->fold += position;
    return 0;
}
void OnValue(const void* value, uint64_t, uint64_t) {
    ++sink->values;
    if (value != nullptr) sink->fold += *static_cast<const uint8_t*>(value);
}

struct Result {
    Sink sink;
    uint64_t reads = 0;
    uint64_t calls = 0;
    int16_t open = 0;
    int16_t read = 0;
};

// One whole document through the shipped library.
Result ReadDocument(const Bytes& bytes) {
    const sdb::host::EntryPoints& e = library->entry();
    CountingIo io(bytes);
    Result result;
    sink = &result.sink;
    FilterProc* proc = e.allocProc();
    InputStream* stream = nullptr;
    e.localUp(&io.io, &stream, proc);
    e.setSoRtn(SDB_RTN_BREAK, reinterpret_cast<void*>(&OnBreak), proc);
    e.setSoRtn(SDB_RTN_FIELD_VALUE, reinterpret_cast<void*>(&OnValue), proc);
    FilterInfo info{};
    result.open = e.streamOpen(stream, nullptr, nullptr, &info, proc);
    e.streamSection(stream, proc);
    result.read = e.streamRead(stream, proc);
    e.streamClose(stream, proc);
    HostIo* back = nullptr;
    e.localDown(stream, &back);
    e.freeProc(proc);
    sink = nullptr;
    result.reads = io.reads;
    result.calls = io.calls;
    return result;
}

void Measure(benchmark::State& state, const Bytes& bytes) {
    Result last;
    for (auto _ : state) {
        last = ReadDocument(bytes);
        benchmark::DoNotOptimize(last.sink.fold);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["records"] = static_cast<double>(last.sink.records);
    state.counters["refills"] = static_cast<double>(last.reads);
    state.counters["host_calls"] = static_cast<double>(last.calls);
    state.counters["read_result"] = last.read;
    if (last.sink.records > 0) {
        state.counters["refills_per_record"] = static_cast<double>(last.reads) / static_cast<double>(last.sink.records);
    }
}

void DefaultBuffer() {
    UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
}

// prefix and number, appended (GCC 12 warns falsely on a literal + std::string at -O3).
std::string Numbered(const char* prefix, long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// ---- Cut.* ------------------------------------------------------------------

enum CutAt { kAfterDefinitions = 0, kAfterBlockHeader = 1, kInsideRecord = 2 };

Bytes CutFile(int fields, CutAt at) {
    DatabaseBuilder b;
    for (int k = 0; k < fields; ++k) b.AddField(Numbered("T", k), 1, 1024);
    std::vector<Cell> cells(static_cast<size_t>(fields), Cell::Text("x"));
    b.AddRecord(cells).SetRecordCount(65535);
    const Bytes whole = b.Build();
    const size_t data = kHeaderEnd + 28 * static_cast<size_t>(fields);
    const size_t cut = at == kAfterDefinitions ? data : at == kAfterBlockHeader ? data + 4 : data + 5;
    return sdb::writer::Cut(whole, cut);
}

void BM_Cut(benchmark::State& state) {
    DefaultBuffer();
    const Bytes bytes = CutFile(static_cast<int>(state.range(0)), static_cast<CutAt>(state.range(1)));
    Measure(state, bytes);
}
BENCHMARK(BM_Cut)
    ->ArgNames({"fields", "cut"})
    ->ArgsProduct({{16, 64, 256}, {kAfterDefinitions, kAfterBlockHeader, kInsideRecord}})
    ->Unit(benchmark::kMicrosecond);

// ---- Chain.* ----------------------------------------------------------------

void BM_Chain(benchmark::State& state) {
    UTSetBufferSizeKb(static_cast<uint32_t>(state.range(1)));
    DatabaseBuilder b;
    b.AddField("N", 3, 8);
    for (int64_t i = 0; i < state.range(0); ++i) b.AddSkipBlock(i % 2 == 0 ? 0x80 : 0x40, 0);
    b.AddRecord({Cell::Number(1)});
    const Bytes bytes = b.Build();
    Measure(state, bytes);
    state.counters["time_per_block"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    DefaultBuffer();
}
BENCHMARK(BM_Chain)
    ->ArgNames({"blocks", "kb"})
    ->ArgsProduct({{1024, 16384, 262144}, {1, 64}})
    ->Unit(benchmark::kMicrosecond);

// ---- Buffer.* ---------------------------------------------------------------

void BM_Buffer(benchmark::State& state) {
    UTSetBufferSizeKb(static_cast<uint32_t>(state.range(0)));
    DatabaseBuilder b;
    b.AddField("Name", 1, 24).AddField("Amount", 3, 8).AddField("Day", 5, 8).AddField("Note", 2, 60);
    for (int i = 0; i < 2000; ++i) {
        b.AddRecord({Cell::Text(Numbered("name ", i)), Cell::Number(i), Cell::Date(2001, 1 + i % 12, 1),
                     Cell::Text(std::string(static_cast<size_t>(i % 60), 'n'))});
    }
    const Bytes bytes = b.Build();
    Measure(state, bytes);
    DefaultBuffer();
}
BENCHMARK(BM_Buffer)->ArgName("kb")->Arg(0)->Arg(1)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

// ---- Fields32767.* ----------------------------------------------------------

void BM_Fields32767(benchmark::State& state) {
    DefaultBuffer();
    // The header, then at once (where the definitions would be) one record
    // block holding one byte: nothing else is in the file.
    DatabaseBuilder b;
    b.SetFieldCount(32767).SetRecordCount(65535).SetFirstBlockOffset(static_cast<uint16_t>(kHeaderEnd));
    b.AddRawRecord({0x00});
    const Bytes bytes = b.Build();
    Measure(state, bytes);
}
BENCHMARK(BM_Fields32767)->Unit(benchmark::kMillisecond);

// ---- Quadratic.* ------------------------------------------------------------

Bytes QuadraticFile(size_t size) {
    const size_t room = size > kHeaderEnd ? size - kHeaderEnd : 0;
    const size_t fields = room / 56 > 0 ? room / 56 : 1;
    const size_t records = room / 8 > 0 ? room / 8 : 1;
    DatabaseBuilder b;
    for (size_t k = 0; k < fields; ++k) b.AddField("", 1, 1024);
    b.SetLayoutByte(1).SetRecordCount(65535);
    for (size_t i = 0; i < records; ++i) b.AddRawBlock(0x00, 0x00, {});
    return b.Build();
}

void BM_Quadratic(benchmark::State& state) {
    DefaultBuffer();
    const Bytes bytes = QuadraticFile(static_cast<size_t>(state.range(0)));
    Measure(state, bytes);
}
BENCHMARK(BM_Quadratic)
    ->ArgName("bytes")
    ->Arg(2560)
    ->Arg(3072)
    ->Arg(4096)
    ->Arg(6144)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    library = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (!library) {
        std::fprintf(stderr, "worst_case_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    library.reset();
    return 0;
}
