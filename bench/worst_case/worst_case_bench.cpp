// What the slowest small inputs cost: files of a few kilobytes that make the
// shipped library (loaded from beside this program, as a host loads it) work
// the longest, read by a host whose IO object only counts its calls.
//
// Every byte the filter takes past the end of the data asks the host again
// (getInfo, tell, read), so the cost of an input is, before anything else, the
// number of bytes it makes the filter read past the end: the counters give
// them as "refills" (host reads) per document, and "records" as the records
// delivered.  A record that runs into the end of the data is the last one the
// read loop delivers, so no input makes the loop read past the end for more
// than one record.
//
// Each input is read three ways (the last part of the name):
//   mem       the bytes in memory, the counting IO object above;
//   file      the same routines over the host library's file IO object
//             (host/session/src/file_host_io.h) on a file in a temporary
//             folder: what the bytes past the end cost a host over a file;
//   session   the host library itself (SdbSessionOpen, SdbSessionReadBatch
//             in batches of 256, as sdbdump reads), on that file.
//
//   Cut.*         a record count of 65535 and F text fields of width 1024, the
//                 file cut right after the definitions (no data), after the
//                 first block header (no record byte), or one byte into the
//                 first record: one record past the end at most.
//   Chain.*       N passed-over blocks of length 0 before the first record:
//                 the open walks them all (4 bytes each, in the buffer).
//   Buffer.*      option 111 = 0, 1, 2 and 64 KB on 2000 ordinary records.
//   Fields32767.* a field count of 32767 and only the header in the file:
//                 the section reads 32767 definitions past the end, the one
//                 record 32767 flag bytes past the end.
//   Quadratic.*   the slowest input of a given size S known before the read
//                 loop stopped at a record that runs into the end: the fixed
//                 layout, F = S'/56 text fields of width 1024 (S' the bytes
//                 after the header) and R = S'/8 empty record blocks, all
//                 inside the data.  Each record reads its texts from the
//                 blocks after it; once one reads past the end, the loop ends.
//   Overlap.*     440 text fields of width 1024, 500 record blocks of length
//                 0, a record count of 65535: 16 KiB whose records read their
//                 texts from the blocks after them.
//   Zeros.*       14,104 bytes, zero but for a record count of 65535, the
//                 first block at 0x838 and a field count of 32767: 428
//                 definitions in the file, 32,339 past its end (917,476 bytes
//                 read there by the section), 3000 blocks of length 0.  The
//                 host library refuses it at the open (its definitions run
//                 past its first block), so it has no session form.
//   Ordinary.*    65535 ordinary records of four fields (about 2.7 MB), for
//                 comparison: every hostile input above must cost less.
//
//   worst_case_bench --write_inputs=DIR   writes the inputs of the last four
//                 families into DIR (quadratic_8192.sdb, overlap.sdb, ...), for
//                 timing them with the tools, and runs nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "file_host_io.h"
#include "hargen.h"
#include "sdb/host/filter_library.h"
#include "sdb/host/session.h"
#include "sdb/host_abi.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderEnd = 0x838;

std::unique_ptr<sdb::host::FilterLibrary> library;

void DefaultBuffer() {
    UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
}

// prefix and number, appended (GCC 12 warns falsely on a literal + std::string at -O3).
std::string Numbered(const char* prefix, long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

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

// One whole document through the shipped library, over `io`.
Result ReadDocument(HostIo* hostIo) {
    const sdb::host::EntryPoints& e = library->entry();
    Result result;
    sink = &result.sink;
    FilterProc* proc = e.allocProc();
    InputStream* stream = nullptr;
    e.localUp(hostIo, &stream, proc);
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
    return result;
}

// The file of an input, in a temporary folder of its own, removed afterwards.
class TemporaryFile {
  public:
    explicit TemporaryFile(const Bytes& bytes) {
        folder_ = std::filesystem::temp_directory_path() /
                  Numbered("sdb_worst_case_", static_cast<long>(reinterpret_cast<uintptr_t>(this) % 1000000007));
        std::filesystem::create_directories(folder_);
        path_ = folder_ / "input.sdb";
        sdb::tools::publish::WriteFileAtomically(path_, bytes);
    }
    ~TemporaryFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

enum class Host { kMemory, kFile, kSession };

// The host library's file IO object with its reads counted: a HostIo of its
// own whose operations count and pass each call on.
struct CountedFileIo {
    HostIo io;
    HostIo* file;
    uint64_t reads = 0;

    explicit CountedFileIo(HostIo* inner) : file(inner) {
        io = HostIo{nullptr, &Read, nullptr, &Seek, &Tell, &GetInfo, nullptr, &Seek64, &Tell64};
    }
    static CountedFileIo* From(HostIo* self) { return reinterpret_cast<CountedFileIo*>(self); }
    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
        ++From(self)->reads;
        return From(self)->file->read(From(self)->file, buf, size, count);
    }
    static int32_t Seek(HostIo* self, int16_t origin, uint32_t offset) {
        return From(self)->file->seek(From(self)->file, origin, offset);
    }
    static int32_t Seek64(HostIo* self, int16_t origin, int64_t offset) {
        return From(self)->file->seek64(From(self)->file, origin, offset);
    }
    static int32_t Tell(HostIo* self, uint32_t* pos) { return From(self)->file->tell(From(self)->file, pos); }
    static int32_t Tell64(HostIo* self, int64_t* pos) { return From(self)->file->tell64(From(self)->file, pos); }
    static int32_t GetInfo(HostIo* self, int32_t request, void* info) {
        return From(self)->file->getInfo(From(self)->file, request, info);
    }
};

// One document read through the host library: open, every record in
// batches of 256, close.  The status and the records read.
Result ReadThroughSession(const std::string& path) {
    Result result;
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.filterPath = library->path().c_str();
    SdbSession* session = nullptr;
    char error[256] = {};
    if (SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error) != SDB_OK) {
        result.open = -1;
        return result;
    }
    uint32_t n = 0;
    while ((n = SdbSessionReadBatch(session, 256)) > 0) {
        for (uint32_t i = 0; i < n; ++i) result.sink.fold += SdbSessionBatchRecord(session, i)->position;
    }
    result.sink.records = SdbSessionRecordsRead(session);
    result.read = static_cast<int16_t>(SdbSessionStatus(session));
    SdbSessionClose(session);
    return result;
}

void Measure(benchmark::State& state, const Bytes& bytes, Host host) {
    Result last;
    std::unique_ptr<TemporaryFile> file;
    if (host != Host::kMemory) file = std::make_unique<TemporaryFile>(bytes);
    for (auto _ : state) {
        if (host == Host::kMemory) {
            // Bytes in memory, calls counted; the get-info answer 1 has the
            // stream realign with the 32-bit tell and seek.
            sdb::bench::CountingIo io(bytes.data(), bytes.size());
            io.getInfoAnswer = 1;
            last = ReadDocument(io.io());
            last.reads = io.reads;
            last.calls = io.Calls();
        } else if (host == Host::kFile) {
            sdb::host::FileHostIo fileIo;
            std::string error;
            if (!fileIo.Open(file->path(), &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            CountedFileIo io(fileIo.io());
            last = ReadDocument(&io.io);
            last.reads = io.reads;
        } else {
            last = ReadThroughSession(file->path());
            if (last.open != 0) {
                state.SkipWithError("the host library refused the file");
                return;
            }
        }
        benchmark::DoNotOptimize(last.sink.fold);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["records"] = static_cast<double>(last.sink.records);
    // For the session: its status (2 complete, 3 truncated).
    state.counters["read_result"] = last.read;
    if (host == Host::kSession) return;
    state.counters["refills"] = static_cast<double>(last.reads);
    if (host == Host::kMemory) state.counters["host_calls"] = static_cast<double>(last.calls);
    if (last.sink.records > 0) {
        state.counters["refills_per_record"] = static_cast<double>(last.reads) / static_cast<double>(last.sink.records);
    }
}

// A benchmark of one input read each of the three ways.
template <typename MakeBytes>
void RegisterInput(const std::string& name, MakeBytes make, benchmark::TimeUnit unit, bool withSession = true) {
    static const struct {
        Host host;
        const char* name;
    } kHosts[] = {{Host::kMemory, "mem"}, {Host::kFile, "file"}, {Host::kSession, "session"}};
    for (const auto& h : kHosts) {
        if (h.host == Host::kSession && !withSession) continue;
        const Host host = h.host;
        benchmark::RegisterBenchmark((name + "/" + h.name).c_str(), [make, host](benchmark::State& state) {
            DefaultBuffer();
            Measure(state, make(), host);
        })->Unit(unit);
    }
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
    Measure(state, bytes, Host::kMemory);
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
    Measure(state, bytes, Host::kMemory);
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
    Measure(state, bytes, Host::kMemory);
    DefaultBuffer();
}
BENCHMARK(BM_Buffer)->ArgName("kb")->Arg(0)->Arg(1)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

// ---- Fields32767.* ----------------------------------------------------------

// The header, then at once (where the definitions would be) one record block
// holding one byte: nothing else is in the file.
Bytes Fields32767File() {
    DatabaseBuilder b;
    b.SetFieldCount(32767).SetRecordCount(65535).SetFirstBlockOffset(static_cast<uint16_t>(kHeaderEnd));
    b.AddRawRecord({0x00});
    return b.Build();
}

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

// ---- Overlap.*, Zeros.*, Ordinary.* ------------------------------------------

Bytes OverlapFile() {
    DatabaseBuilder b;
    for (int k = 0; k < 440; ++k) b.AddField("", 1, 1024);
    b.SetRecordCount(65535);
    for (int i = 0; i < 500; ++i) b.AddRawBlock(0x00, 0x00, {});
    return b.Build();
}

Bytes ZerosFile() {
    Bytes bytes(kHeaderEnd + 12000, 0);
    const auto put16 = [&](size_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(sdb::writer::kRecordCountOffset, 0xFFFF);
    put16(sdb::writer::kFirstBlockOffsetOffset, static_cast<uint16_t>(kHeaderEnd));
    put16(sdb::writer::kFieldCountOffset, 0x7FFF);
    return bytes;
}

Bytes OrdinaryFile() {
    DatabaseBuilder b;
    b.AddField("Name", 1, 24).AddField("Amount", 3, 8).AddField("Day", 5, 8).AddField("Note", 2, 12);
    for (int i = 0; i < 65535; ++i) {
        b.AddRecord({Cell::Text(Numbered("name ", i)), Cell::Number(i), Cell::Date(2001, 1 + i % 12, 1),
                     Cell::Text(std::string(static_cast<size_t>(i % 12), 'n'))});
    }
    return b.Build();
}

// The files of the hostile inputs and the ordinary one.
bool WriteInputs(const std::filesystem::path& folder) {
    try {
        std::filesystem::create_directories(folder);
        for (const long size : {8192L, 16384L, 65536L}) {
            sdb::tools::publish::WriteFileAtomically(folder / (Numbered("quadratic_", size) + ".sdb"),
                                                     QuadraticFile(static_cast<size_t>(size)));
        }
        sdb::tools::publish::WriteFileAtomically(folder / "overlap.sdb", OverlapFile());
        sdb::tools::publish::WriteFileAtomically(folder / "zeros.sdb", ZerosFile());
        sdb::tools::publish::WriteFileAtomically(folder / "fields32767.sdb", Fields32767File());
        sdb::tools::publish::WriteFileAtomically(folder / "ordinary.sdb", OrdinaryFile());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worst_case_bench: %s\n", e.what());
        return false;
    }
    return true;
}

void RegisterInputs() {
    RegisterInput("Fields32767", Fields32767File, benchmark::kMillisecond, false);
    for (const long size : {2560L, 4096L, 8192L, 16384L, 65536L}) {
        RegisterInput(
            Numbered("Quadratic/bytes:", size), [size] { return QuadraticFile(static_cast<size_t>(size)); },
            benchmark::kMillisecond);
    }
    RegisterInput("Overlap/bytes:16424", OverlapFile, benchmark::kMillisecond);
    RegisterInput("Zeros/bytes:14104", ZerosFile, benchmark::kMillisecond, false);
    RegisterInput("Ordinary/records:65535", OrdinaryFile, benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view kWriteInputs = "--write_inputs=";
    if (argc == 2 && std::string_view(argv[1]).substr(0, kWriteInputs.size()) == kWriteInputs) {
        return WriteInputs(std::string(argv[1] + kWriteInputs.size())) ? 0 : 1;
    }
    std::string error;
    library = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (!library) {
        std::fprintf(stderr, "worst_case_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterInputs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    library.reset();
    return 0;
}
