// A host for profiling: makes a table in memory, then reads it once through
// the shipped library, loaded as a host loads it, or through the byte loop
// (every byte of the file through the filter's own stream, summed).  Under
// callgrind (bench/bench.sh --callgrind) only the read is measured:
// instrumentation is off at the start and this program switches it on around
// the read.
//
//   callgrind_host [--mib=N] [--kb=N] [--table=mixed|text|number]
//                  [--layout=packed|fixed] [--host=fold|count] [--byteloop]
//
// File size (default 8 MiB), buffer size in KB (default 64), the table and
// layout (mixed, packed), what the host's routines do with a value (fold it
// into a checksum, or only count it), or the byte loop instead of the filter.
// Prints the file size, the records read and the checksum, one "key value"
// per line.

#include <valgrind/callgrind.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"
#include "bench_host.h"
#include "hargen.h"
#include "sdb/host/filter_library.h"
#include "stream/input_stream.h"

namespace {

using sdb::bench::Layout;
using sdb::bench::Table;

[[gnu::noinline]] bool ReadOnce(const sdb::host::EntryPoints& entry, sdb::bench::CountingIo& io,
                                sdb::bench::HostSink& sink, uint64_t records) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    const bool ok = sdb::bench::ReadDocument(entry, io, sink, records);
    CALLGRIND_STOP_INSTRUMENTATION;
    return ok;
}

// The byte loop of bench/sdb_bench.cpp, over the filter's stream linked into
// this program.
[[gnu::noinline]] uint64_t ByteLoopOnce(sdb::bench::CountingIo& io, uint32_t bufferSize) {
    io.position = 0;
    InputStream* s = sdb::CreateInputStream(io.io(), bufferSize);
    if (s == nullptr) return 0;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    uint64_t total = 0;
    uint16_t b;
    while ((b = sdb::NextByte(s)) != sdb::kEndOfData) total += b;
    CALLGRIND_STOP_INSTRUMENTATION;
    sdb::DestroyInputStream(s);
    return total;
}

bool Option(const std::string& arg, const char* name, std::string* value) {
    const std::string prefix = std::string("--") + name + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    *value = arg.substr(prefix.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long mib = 8;
    unsigned long kb = 64;
    Table table = Table::kMixed;
    Layout layout = Layout::kPacked;
    sdb::bench::HostWork work = sdb::bench::HostWork::kFold;
    bool byteLoop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        bool known = true;
        if (Option(arg, "mib", &value)) {
            mib = std::strtoul(value.c_str(), nullptr, 10);
        } else if (Option(arg, "kb", &value)) {
            kb = std::strtoul(value.c_str(), nullptr, 10);
        } else if (Option(arg, "table", &value)) {
            known = value == "mixed" || value == "text" || value == "number";
            table = value == "text" ? Table::kText : value == "number" ? Table::kNumber : Table::kMixed;
        } else if (Option(arg, "layout", &value)) {
            known = value == "packed" || value == "fixed";
            layout = value == "fixed" ? Layout::kFixed : Layout::kPacked;
        } else if (Option(arg, "host", &value)) {
            known = value == "fold" || value == "count";
            work = value == "count" ? sdb::bench::HostWork::kCount : sdb::bench::HostWork::kFold;
        } else {
            known = arg == "--byteloop";
            byteLoop = known;
        }
        if (!known) {
            std::fprintf(stderr,
                         "usage: callgrind_host [--mib=N] [--kb=N] [--table=mixed|text|number] "
                         "[--layout=packed|fixed] [--host=fold|count] [--byteloop]\n");
            return 2;
        }
    }
    std::string error;
    auto library = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (library == nullptr) {
        std::fprintf(stderr, "callgrind_host: %s\n", error.c_str());
        return 1;
    }
    const sdb::bench::BenchFile file = sdb::bench::MakeBenchFile(table, layout, mib * 1024 * 1024);
    UTSetBufferSizeKb(static_cast<uint32_t>(kb));
    sdb::bench::CountingIo io(file.bytes.data(), file.bytes.size());
    if (byteLoop) {
        ByteLoopOnce(io, static_cast<uint32_t>(kb * 1024));  // the heap settles first, as below
        io.ClearCounts();
        const uint64_t sum = ByteLoopOnce(io, static_cast<uint32_t>(kb * 1024));
        std::printf("file_bytes %zu\nrecords %" PRIu64 "\nbuffer_kb %lu\nhost_reads %" PRIu64 "\nchecksum %" PRIu64
                    "\n",
                    file.bytes.size(), file.records, kb, io.reads, sum);
        library.release();
        return 0;
    }
    sdb::bench::HostSink sink;
    sink.work = work;
    // One record first, unmeasured, so that the heap has settled after the
    // file was made (the buffer's allocation would otherwise pay for it).
    sdb::bench::ReadDocument(library->entry(), io, sink, 1);
    sink.ClearCounts();
    io.ClearCounts();
    if (!ReadOnce(library->entry(), io, sink, file.records) || sink.records != file.records) {
        std::fprintf(stderr, "callgrind_host: the filter did not deliver every record\n");
        return 1;
    }
    std::printf("file_bytes %zu\nrecords %" PRIu64 "\nvalues %" PRIu64 "\nbuffer_kb %lu\nhost_reads %" PRIu64
                "\nchecksum %" PRIu64 "\n",
                file.bytes.size(), sink.records, sink.values, kb, io.reads, sink.sum);
    // The library stays loaded: the profiler writes its figures at exit and
    // names the library's source lines only while the library is mapped.
    library.release();
    return 0;
}
