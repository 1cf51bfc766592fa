// The filter's speed and memory, measured.
//
// Families (the names carry the parameters; the plot script reads them):
//   Seq.*     the shipped library (loaded as a host loads it) reads a large
//             file of each table in each layout from start to end; beside it
//             the limit: the same bytes through the same buffered stream in a
//             loop that only sums them (ByteLoop), and the host's memcpy of
//             them in buffer-sized pieces (Memcpy).
//   Buffer.*  the same on the mixed packed file for buffer sizes of 1 to
//             256 KB (the host's option 111), with the host reads per run.
//   Ratio.*   the filter and the byte loop in turn within every iteration,
//             for a paired ratio of their throughputs that the machine's
//             other work disturbs less than two separate runs: Ratio.Seq with
//             routines that fold every value, Ratio.Own with routines that
//             only count (the filter's own share).
//   Direct.*  VwStreamReadRecord at random record positions taken from the
//             record breaks: time and host calls per record.
//   Size.*    files of 1 to 64 MiB: cost per byte, and the heap the shipped
//             library holds (malloc statistics around an extra, untimed read).
//   Heap.*    the filter's code linked into this program over the counting
//             heap: blocks and allocations after 10 and after 100,000 records,
//             and the bytes held for every file size, against the bytes the
//             filter should hold (FilterProc, stream, buffer, field table).
//
// Options of our own, taken out before Google Benchmark sees the arguments:
//   --quick        small files (4 MiB instead of 64) for a smoke run
//   --big_mib=N    the size of the large file

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_host.h"
#if SDB_HAVE_SHAPELIB
#include "dbf_compare.h"
#endif
#include "hargen.h"
#include "reader/reader.h"
#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"
#include "stream/input_stream.h"
#include "support/heap_seam.h"

namespace {

using sdb::bench::BenchFile;
using sdb::bench::CachedBenchFile;
using sdb::bench::CountingIo;
using sdb::bench::HostSink;
using sdb::bench::Layout;
using sdb::bench::Table;
using sdb::host::EntryPoints;

constexpr size_t kMiB = 1024 * 1024;
constexpr uint32_t kMainBufferKb = 64;
constexpr uint32_t kHeaderStart = 0x810;  // where the filter's first read begins
constexpr uint64_t kManyRecords = 100000;
constexpr uint64_t kFewRecords = 10;

struct Config {
    bool quick = false;
    size_t bigBytes = 64 * kMiB;
    std::vector<int> fileMib = {1, 4, 16, 64};
    std::vector<int> bufferKb = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    std::vector<int> directKb = {1, 2, 16, 64};
    int ratioIterations = 11;
};

Config config;
std::unique_ptr<sdb::host::FilterLibrary> library;
EntryPoints linkedEntry;

EntryPoints LinkedEntryPoints() {
    EntryPoints e;
    e.streamOpen = &VwStreamOpen;
    e.streamSection = &VwStreamSection;
    e.streamRead = &VwStreamRead;
    e.streamTell = &VwStreamTell;
    e.streamSeek = &VwStreamSeek;
    e.getInfo = &VwGetInfo;
    e.getData = &VwGetData;
    e.setData = &VwSetData;
    e.localUp = &VwLocalUp;
    e.localDown = &VwLocalDown;
    e.allocProc = &VwAllocProc;
    e.freeProc = &VwFreeProc;
    e.setUser = &VwSetUser;
    e.setSoRtn = &VwSetSoRtn;
    e.streamClose = &VwStreamClose;
    e.streamReadRecord = &VwStreamReadRecord;
    e.doSpecial = &VwDoSpecial;
    return e;
}

// A file, named by what makes it; made the first time a benchmark needs it, so
// that a filtered run builds only the files it reads.
struct FileChoice {
    Table table;
    Layout layout;
    size_t bytes;
    uint64_t minRecords;
    const BenchFile& Get() const { return CachedBenchFile(table, layout, bytes, minRecords); }
};

constexpr uint64_t kAllRecords = ~0ull;

uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

std::string Name(const char* family, Table t, Layout l, const char* param, uint64_t value) {
    return std::string(family) + "/" + sdb::bench::TableName(t) + "/" + sdb::bench::LayoutName(l) + "/" + param + ":" +
           std::to_string(value);
}

// Bytes the C library's heap has handed out and not taken back.
int64_t HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Heap use of one document, sampled before, during (every 1024th record) and
// after the read.  The live block counts come from the counting heap and are
// meaningful only for the linked build.
struct HeapReport {
    int64_t bytesAfterSection = 0;
    int64_t bytesAfterRead = 0;
    int64_t peakBytes = 0;
    int64_t bytesAfterClose = 0;
    sdb::testing::HeapCounts afterSection{};
    sdb::testing::HeapCounts afterRead{};
    sdb::testing::HeapCounts afterClose{};
    int64_t peakLive = 0;
    uint32_t bufferSize = 0;
    int fieldCount = 0;
    uint64_t records = 0;
};

struct ProbeState {
    int64_t base = 0;
    int64_t peakBytes = 0;
    int64_t peakLive = 0;
};

void Probe(HostSink* sink) {
    auto* probe = static_cast<ProbeState*>(sink->probeData);
    probe->peakBytes = std::max(probe->peakBytes, HeapBytesInUse() - probe->base);
    probe->peakLive = std::max(probe->peakLive, sdb::testing::CurrentHeapCounts().live);
}

HeapReport MeasureHeap(const EntryPoints& entry, const BenchFile& file, uint32_t kb, uint64_t records) {
    HeapReport report;
    UTSetBufferSizeKb(kb);
    CountingIo io(file.bytes.data(), file.bytes.size());
    HostSink sink;
    ProbeState probe;
    sink.probe = &Probe;
    sink.probeData = &probe;
    sdb::testing::ResetHeapCounts();
    probe.base = HeapBytesInUse();
    sdb::bench::OpenDocument doc;
    if (!sdb::bench::OpenAndSection(entry, io, sink, &doc)) return report;
    report.bytesAfterSection = HeapBytesInUse() - probe.base;
    report.afterSection = sdb::testing::CurrentHeapCounts();
    report.bufferSize = kb * 1024u;
    probe.peakBytes = report.bytesAfterSection;
    probe.peakLive = report.afterSection.live;
    sdb::bench::ReadRecords(entry, doc, sink, records);
    report.bytesAfterRead = HeapBytesInUse() - probe.base;
    report.afterRead = sdb::testing::CurrentHeapCounts();
    Probe(&sink);
    report.peakBytes = probe.peakBytes;
    report.peakLive = probe.peakLive;
    report.records = sink.records;
    report.fieldCount = sink.fieldInfos;
    sdb::bench::CloseDocument(entry, doc);
    report.bytesAfterClose = HeapBytesInUse() - probe.base;
    report.afterClose = sdb::testing::CurrentHeapCounts();
    return report;
}

// The bytes the filter should hold while a document is open.
int64_t ExpectedFilterBytes(uint32_t bufferSize, int fieldCount) {
    return static_cast<int64_t>(sizeof(FilterProc) + sizeof(InputStream) + bufferSize + sizeof(sdb::FieldTableHeader) +
                                static_cast<size_t>(fieldCount) * sizeof(sdb::FieldDescriptor));
}

void SetCommonCounters(benchmark::State& state, const BenchFile& file, uint32_t kb) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * file.records));
    state.counters["buffer_kb"] = kb;
    state.counters["file_bytes"] = static_cast<double>(file.bytes.size());
    state.counters["records"] = static_cast<double>(file.records);
    // Seconds per input byte (shown with an SI prefix: 1.2n is 1.2 ns).
    state.counters["s_per_byte"] =
        benchmark::Counter(static_cast<double>(file.bytes.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetHostIoCounters(benchmark::State& state, const CountingIo& io, uint64_t idealFills) {
    state.counters["host_reads"] = static_cast<double>(io.reads);
    state.counters["filled_reads"] = static_cast<double>(io.filledReads);
    state.counters["ideal_fills"] = static_cast<double>(idealFills);
    state.counters["host_seeks"] = static_cast<double>(io.seeks);
    state.counters["host_tells"] = static_cast<double>(io.tells);
    state.counters["host_infos"] = static_cast<double>(io.infos);
    state.counters["host_bytes"] = static_cast<double>(io.bytesRead);
}

// The shipped filter (or the linked build) reads the whole file.
void FilterSequential(benchmark::State& state, const EntryPoints* entry, FileChoice choice, uint32_t kb,
                      bool measureHeap) {
    const BenchFile* file = &choice.Get();
    UTSetBufferSizeKb(kb);
    CountingIo io(file->bytes.data(), file->bytes.size());
    HostSink sink;
    for (auto _ : state) {
        sink.ClearCounts();
        io.ClearCounts();
        if (!sdb::bench::ReadDocument(*entry, io, sink, file->records)) {
            state.SkipWithError("the filter could not open the document");
            return;
        }
        benchmark::DoNotOptimize(sink.sum);
    }
    if (sink.records != file->records || sink.values != file->records * static_cast<uint64_t>(file->fieldCount)) {
        state.SkipWithError("the filter did not deliver every record and value");
        return;
    }
    SetCommonCounters(state, *file, kb);
    SetHostIoCounters(state, io, CeilDiv(file->bytes.size() - kHeaderStart, kb * 1024ull));
    state.counters["values"] = static_cast<double>(sink.values);
    if (measureHeap) {
        const HeapReport heap = MeasureHeap(*entry, *file, kb, file->records);
        state.counters["heap_held_bytes"] = static_cast<double>(heap.peakBytes);
        state.counters["heap_expected_bytes"] = static_cast<double>(ExpectedFilterBytes(kb * 1024u, file->fieldCount));
        state.counters["heap_bytes_after_close"] = static_cast<double>(heap.bytesAfterClose);
    }
}

// The limit: every byte of the file through the filter's own buffered stream,
// summed and nothing else.  False when the stream cannot be made.
bool ByteLoopOnce(CountingIo& io, uint32_t kb, uint64_t* sum) {
    io.position = 0;
    InputStream* s = sdb::CreateInputStream(io.io(), kb * 1024u);
    if (s == nullptr) return false;
    uint64_t total = 0;
    uint16_t b;
    while ((b = sdb::NextByte(s)) != sdb::kEndOfData) total += b;
    sdb::DestroyInputStream(s);
    *sum = total;
    return true;
}

void ByteLoop(benchmark::State& state, FileChoice choice, uint32_t kb) {
    const BenchFile* file = &choice.Get();
    UTSetBufferSizeKb(kb);
    CountingIo io(file->bytes.data(), file->bytes.size());
    uint64_t sum = 0;
    for (auto _ : state) {
        io.ClearCounts();
        if (!ByteLoopOnce(io, kb, &sum)) {
            state.SkipWithError("no stream");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetCommonCounters(state, *file, kb);
    SetHostIoCounters(state, io, CeilDiv(file->bytes.size(), kb * 1024ull));
}

// The filter and the byte loop over the same file, one after the other in
// every iteration (in turn first), so that both see the same machine: the
// ratio of their throughputs is the median of the iterations' ratios.  The
// benchmark's own time is the filter's.
void FilterVsByteLoop(benchmark::State& state, const EntryPoints* entry, FileChoice choice, uint32_t kb,
                      sdb::bench::HostWork work) {
    using Clock = std::chrono::steady_clock;
    const BenchFile* file = &choice.Get();
    UTSetBufferSizeKb(kb);
    CountingIo io(file->bytes.data(), file->bytes.size());
    HostSink sink;
    sink.work = work;
    std::vector<double> ratios;
    double filterSeconds = 0;
    double loopSeconds = 0;
    bool filterFirst = true;
    for (auto _ : state) {
        double filter = 0;
        double loop = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == filterFirst) {
                sink.ClearCounts();
                if (!sdb::bench::ReadDocument(*entry, io, sink, file->records)) {
                    state.SkipWithError("the filter could not open the document");
                    return;
                }
                benchmark::DoNotOptimize(sink.sum);
                filter = std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                uint64_t sum = 0;
                if (!ByteLoopOnce(io, kb, &sum)) {
                    state.SkipWithError("no stream");
                    return;
                }
                benchmark::DoNotOptimize(sum);
                loop = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        filterFirst = !filterFirst;
        state.SetIterationTime(filter);
        filterSeconds += filter;
        loopSeconds += loop;
        ratios.push_back(filter > 0 ? loop / filter : 0);
    }
    if (sink.records != file->records) {
        state.SkipWithError("the filter did not deliver every record");
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty()           ? 0
                          : ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                   : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    const double bytes = static_cast<double>(file->bytes.size()) * static_cast<double>(state.iterations());
    SetCommonCounters(state, *file, kb);
    state.counters["ratio"] = median;
    state.counters["ratio_min"] = ratios.empty() ? 0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0 : ratios.back();
    state.counters["filter_bytes_per_second"] = filterSeconds > 0 ? bytes / filterSeconds : 0;
    state.counters["byteloop_bytes_per_second"] = loopSeconds > 0 ? bytes / loopSeconds : 0;
}

// The host's share alone: the file copied out in buffer-sized pieces.
void Memcpy(benchmark::State& state, FileChoice choice, uint32_t kb) {
    const BenchFile* file = &choice.Get();
    const size_t piece = kb * 1024u;
    std::vector<uint8_t> buffer(piece);
    const uint8_t* data = file->bytes.data();
    const size_t size = file->bytes.size();
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += piece) {
            std::memcpy(buffer.data(), data + at, std::min(piece, size - at));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    SetCommonCounters(state, *file, kb);
}

#if SDB_HAVE_SHAPELIB
// shapelib's DBF reader over the same rows as a table's large file, the .dbf
// in memory: every field of every record read and folded as the host folds
// the filter's values.  Its rows per second against the filter's
// (Seq.Filter) are the comparison.
void DbfRead(benchmark::State& state, FileChoice choice) {
    const BenchFile* file = &choice.Get();
    static std::vector<uint8_t> dbf;
    static uint64_t dbfRecords = 0;
    if (dbfRecords != file->records) {
        dbf = sdb::bench::MakeDbfFile(choice.table, file->records);
        dbfRecords = file->records;
    }
    uint64_t records = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        records = sdb::bench::ReadDbfFile(dbf, &sum);
        benchmark::DoNotOptimize(sum);
    }
    if (records != file->records) {
        state.SkipWithError("shapelib did not read every record");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dbf.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
    state.counters["records"] = static_cast<double>(records);
    state.counters["file_bytes"] = static_cast<double>(dbf.size());
}
#endif

// Record positions from the record breaks of one sequential read, shuffled.
std::vector<uint32_t> ShuffledRecordPositions(const EntryPoints& entry, const BenchFile& file) {
    std::vector<uint32_t> positions;
    positions.reserve(file.records);
    UTSetBufferSizeKb(kMainBufferKb);
    CountingIo io(file.bytes.data(), file.bytes.size());
    HostSink sink;
    sink.positions = &positions;
    sdb::bench::ReadDocument(entry, io, sink, file.records);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (size_t i = positions.size(); i > 1; --i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(positions[i - 1], positions[state % i]);
    }
    return positions;
}

void DirectRead(benchmark::State& state, const EntryPoints* entry, FileChoice choice, uint32_t kb) {
    const BenchFile* file = &choice.Get();
    static std::vector<uint32_t> positions;
    static const BenchFile* positionsOf = nullptr;
    if (positionsOf != file) {
        positions = ShuffledRecordPositions(*entry, *file);
        positionsOf = file;
    }
    if (positions.size() != file->records) {
        state.SkipWithError("the record breaks did not report every record");
        return;
    }
    UTSetBufferSizeKb(kb);
    CountingIo io(file->bytes.data(), file->bytes.size());
    HostSink sink;
    sdb::bench::OpenDocument doc;
    if (!sdb::bench::OpenAndSection(*entry, io, sink, &doc)) {
        state.SkipWithError("the filter could not open the document");
        return;
    }
    io.ClearCounts();
    size_t next = 0;
    for (auto _ : state) {
        entry->streamReadRecord(doc.stream, positions[next], doc.proc);
        if (++next == positions.size()) next = 0;
    }
    benchmark::DoNotOptimize(sink.sum);
    sdb::bench::CloseDocument(*entry, doc);
    if (sink.records != static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("a direct read did not send its record break");
        return;
    }
    const auto perRecord = benchmark::Counter::kAvgIterations;
    state.SetItemsProcessed(state.iterations());
    state.counters["buffer_kb"] = kb;
    state.counters["host_calls_per_record"] = benchmark::Counter(static_cast<double>(io.Calls()), perRecord);
    state.counters["reads_per_record"] = benchmark::Counter(static_cast<double>(io.reads), perRecord);
    state.counters["seeks_per_record"] = benchmark::Counter(static_cast<double>(io.seeks), perRecord);
    state.counters["host_bytes_per_record"] = benchmark::Counter(static_cast<double>(io.bytesRead), perRecord);
}

// The linked build over the counting heap: what the filter allocates and
// holds, read after read.  Timing here is not the point.
void HeapUse(benchmark::State& state, FileChoice choice, uint64_t records) {
    const BenchFile* file = &choice.Get();
    if (records == kAllRecords) records = file->records;
    HeapReport heap;
    for (auto _ : state) heap = MeasureHeap(linkedEntry, *file, kMainBufferKb, records);
    if (heap.records != records) {
        state.SkipWithError("the filter did not deliver the records asked for");
        return;
    }
    const int64_t expected = ExpectedFilterBytes(heap.bufferSize, heap.fieldCount);
    state.counters["records_read"] = static_cast<double>(heap.records);
    state.counters["file_bytes"] = static_cast<double>(file->bytes.size());
    state.counters["buffer_kb"] = kMainBufferKb;
    state.counters["allocs_until_section"] = static_cast<double>(heap.afterSection.allocations);
    state.counters["allocs_during_read"] =
        static_cast<double>(heap.afterRead.allocations - heap.afterSection.allocations);
    state.counters["live_blocks"] = static_cast<double>(heap.afterRead.live);
    state.counters["peak_live_blocks"] = static_cast<double>(heap.peakLive);
    state.counters["leaked_blocks"] = static_cast<double>(heap.afterClose.live);
    state.counters["held_bytes"] = static_cast<double>(heap.bytesAfterRead);
    state.counters["peak_held_bytes"] = static_cast<double>(heap.peakBytes);
    state.counters["expected_bytes"] = static_cast<double>(expected);
    state.counters["heap_overhead_bytes"] = static_cast<double>(heap.peakBytes - expected);
}

// The mixed table in the packed layout: the file of every family that
// varies something else.
constexpr Table kMixedTable = Table::kMixed;
constexpr Layout kMixedLayout = Layout::kPacked;

// FAMILY.Filter and FAMILY.ByteLoop: the filter (with the heap it holds
// measured, or not) and the byte loop over the same file and buffer size,
// named by the file's table and layout and by param and value.
void RegisterFilterBesideByteLoop(const EntryPoints* shipped, const std::string& family, const FileChoice& file,
                                  const char* param, uint64_t value, uint32_t kb, bool measureHeap) {
    benchmark::RegisterBenchmark(Name((family + ".Filter").c_str(), file.table, file.layout, param, value).c_str(),
                                 FilterSequential, shipped, file, kb, measureHeap)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Name((family + ".ByteLoop").c_str(), file.table, file.layout, param, value).c_str(),
                                 ByteLoop, file, kb)
        ->Unit(benchmark::kMillisecond);
}

// Every table and layout read sequentially, with the byte loop and memcpy
// (and shapelib's DBF reader) beside them.
void RegisterSequential(const EntryPoints* shipped, const Table (&tables)[3], const Layout (&layouts)[2]) {
    const Table mt = kMixedTable;
    const Layout mp = kMixedLayout;
    const FileChoice mixed{mt, mp, config.bigBytes, 0};
    for (Table t : tables) {
        for (Layout l : layouts) {
            RegisterFilterBesideByteLoop(shipped, "Seq", FileChoice{t, l, config.bigBytes, 0}, "kb", kMainBufferKb,
                                         kMainBufferKb, false);
        }
    }
    benchmark::RegisterBenchmark(Name("Seq.Memcpy", mt, mp, "kb", kMainBufferKb).c_str(), Memcpy, mixed, kMainBufferKb)
        ->Unit(benchmark::kMillisecond);
#if SDB_HAVE_SHAPELIB
    benchmark::RegisterBenchmark(Name("Dbf.Shapelib", mt, mp, "kb", kMainBufferKb).c_str(), DbfRead, mixed)
        ->Unit(benchmark::kMillisecond);
#endif
}

// The paired ratios: every table and layout at the main buffer size, with
// routines that fold every value (Ratio.Seq) and with routines that only
// count (Ratio.Own: the filter's own share), and the mixed packed file at
// every buffer size (folded).
void RegisterRatios(const EntryPoints* shipped, const Table (&tables)[3], const Layout (&layouts)[2]) {
    const Table mt = kMixedTable;
    const Layout mp = kMixedLayout;
    const FileChoice mixed{mt, mp, config.bigBytes, 0};
    using sdb::bench::HostWork;
    for (const auto& [family, work] :
         {std::pair{"Ratio.Seq", HostWork::kFold}, std::pair{"Ratio.Own", HostWork::kCount}}) {
        for (Table t : tables) {
            for (Layout l : layouts) {
                benchmark::RegisterBenchmark(Name(family, t, l, "kb", kMainBufferKb).c_str(), FilterVsByteLoop, shipped,
                                             FileChoice{t, l, config.bigBytes, 0}, kMainBufferKb, work)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(config.ratioIterations);
            }
        }
    }
    for (int kb : config.bufferKb) {
        const auto k = static_cast<uint32_t>(kb);
        benchmark::RegisterBenchmark(Name("Ratio.Buffer", mt, mp, "kb", k).c_str(), FilterVsByteLoop, shipped, mixed, k,
                                     HostWork::kFold)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(config.ratioIterations);
    }
}

// The mixed packed file at every buffer size, and read record by record.
void RegisterBufferSizes(const EntryPoints* shipped) {
    const Table mt = kMixedTable;
    const Layout mp = kMixedLayout;
    const FileChoice mixed{mt, mp, config.bigBytes, 0};
    for (int kb : config.bufferKb) {
        const auto k = static_cast<uint32_t>(kb);
        RegisterFilterBesideByteLoop(shipped, "Buffer", mixed, "kb", k, k, false);
        benchmark::RegisterBenchmark(Name("Buffer.Memcpy", mt, mp, "kb", k).c_str(), Memcpy, mixed, k)
            ->Unit(benchmark::kMillisecond);
    }
    for (int kb : config.directKb) {
        const auto k = static_cast<uint32_t>(kb);
        benchmark::RegisterBenchmark(Name("Direct.Filter", mt, mp, "kb", k).c_str(), DirectRead, shipped, mixed, k)
            ->Unit(benchmark::kNanosecond);
    }
}

// The mixed packed file at every file size: the time, and the heap the
// shipped library takes by records read and by file size.
void RegisterFileSizes(const EntryPoints* shipped) {
    const Table mt = kMixedTable;
    const Layout mp = kMixedLayout;
    for (int mib : config.fileMib) {
        RegisterFilterBesideByteLoop(shipped, "Size", FileChoice{mt, mp, static_cast<size_t>(mib) * kMiB, 0}, "mib",
                                     static_cast<uint64_t>(mib), kMainBufferKb, true);
    }

    // The same file for both record counts: only the number of records read
    // differs.
    const FileChoice many{mt, mp, 0, kManyRecords};
    for (uint64_t records : {kFewRecords, kManyRecords}) {
        benchmark::RegisterBenchmark(Name("Heap.Records", mt, mp, "records", records).c_str(), HeapUse, many, records)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    for (int mib : config.fileMib) {
        const FileChoice file{mt, mp, static_cast<size_t>(mib) * kMiB, 0};
        benchmark::RegisterBenchmark(Name("Heap.Size", mt, mp, "mib", static_cast<uint64_t>(mib)).c_str(), HeapUse,
                                     file, kAllRecords)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

void RegisterAll() {
    const EntryPoints* shipped = &library->entry();
    const Table tables[] = {Table::kText, Table::kNumber, Table::kMixed};
    const Layout layouts[] = {Layout::kPacked, Layout::kFixed};
    RegisterSequential(shipped, tables, layouts);
    RegisterRatios(shipped, tables, layouts);
    RegisterBufferSizes(shipped);
    RegisterFileSizes(shipped);
    benchmark::AddCustomContext("big_file_mib", std::to_string(config.bigBytes / kMiB));
    benchmark::AddCustomContext("main_buffer_kb", std::to_string(kMainBufferKb));
}

// The shipped library and the linked build must deliver the same values: the
// host's checksum over a small file of every table and layout.
bool BuildsAgree(const EntryPoints& shipped) {
    for (Table t : {Table::kText, Table::kNumber, Table::kMixed}) {
        for (Layout l : {Layout::kPacked, Layout::kFixed}) {
            const BenchFile& file = CachedBenchFile(t, l, kMiB);
            uint64_t sums[2] = {};
            const EntryPoints* entries[2] = {&shipped, &linkedEntry};
            for (int i = 0; i < 2; ++i) {
                UTSetBufferSizeKb(kMainBufferKb);
                CountingIo io(file.bytes.data(), file.bytes.size());
                HostSink sink;
                if (!sdb::bench::ReadDocument(*entries[i], io, sink, file.records) || sink.records != file.records) {
                    return false;
                }
                sums[i] = sink.sum;
            }
            if (sums[0] != sums[1]) {
                std::fprintf(stderr, "sdb_bench: %s/%s: the library's checksum %llu, the linked build's %llu\n",
                             sdb::bench::TableName(t), sdb::bench::LayoutName(l),
                             static_cast<unsigned long long>(sums[0]), static_cast<unsigned long long>(sums[1]));
                return false;
            }
        }
    }
    return true;
}

// The entry table must hand out the loaded library's code, not the copy of
// the filter's code that this program links for its in-process families.
bool EntryPointsComeFromLibrary(const EntryPoints& entry) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(entry.streamRead), &info) == 0 || info.dli_fname == nullptr) return false;
    const std::string where = info.dli_fname;
    return where.find(sdb::host::FilterFileName()) != std::string::npos &&
           reinterpret_cast<void*>(entry.streamRead) != reinterpret_cast<void*>(&VwStreamRead);
}

// Takes our own options out of argv.
void ParseOwnOptions(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            config.quick = true;
        } else if (arg.rfind("--big_mib=", 0) == 0) {
            config.bigBytes = static_cast<size_t>(std::strtoul(arg.c_str() + 10, nullptr, 10)) * kMiB;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    if (config.quick) {
        if (config.bigBytes == 64 * kMiB) config.bigBytes = 4 * kMiB;
        config.fileMib = {1, 4};
        config.ratioIterations = 3;
    }
}

// The heap figures come from the C library's malloc statistics, which count
// blocks parked in its per-thread cache as in use.  With that cache off
// (a tunable, read only at start) they count exactly the blocks handed out,
// so the program starts itself again with it off.
constexpr const char* kNoThreadCache = "glibc.malloc.tcache_count=0";

bool ThreadCacheOff() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, kNoThreadCache) != nullptr;
}

void RestartWithoutThreadCache(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string value =
        tunables != nullptr && *tunables != 0 ? std::string(tunables) + ":" + kNoThreadCache : kNoThreadCache;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "sdb_bench: could not restart without the malloc thread cache; heap bytes are approximate\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (!ThreadCacheOff()) RestartWithoutThreadCache(argv);
    ParseOwnOptions(&argc, argv);
    std::string error;
    library = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (library == nullptr) {
        std::fprintf(stderr, "sdb_bench: %s\n", error.c_str());
        return 1;
    }
    if (!EntryPointsComeFromLibrary(library->entry())) {
        std::fprintf(stderr, "sdb_bench: the entry table does not point into %s\n", library->path().c_str());
        return 1;
    }
    linkedEntry = LinkedEntryPoints();
    if (!BuildsAgree(library->entry())) {
        std::fprintf(stderr, "sdb_bench: the library and the linked build disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("filter_library", library->path());
    benchmark::AddCustomContext("malloc_thread_cache", ThreadCacheOff() ? "off" : "on");
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
