// A host for profiling: makes a mixed table in the packed layout in memory,
// then reads it once through the shipped library, loaded as a host loads it.
// Under callgrind (bench/bench.sh --callgrind) only the read is measured:
// instrumentation is off at the start and this program switches it on around
// ReadOnce.
//
//   callgrind_host [--mib=N] [--kb=N]     file size (default 8 MiB) and buffer
//                                         size in KB (default 64)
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

namespace {

[[gnu::noinline]] bool ReadOnce(const sdb::host::EntryPoints& entry, sdb::bench::CountingIo& io,
                                sdb::bench::HostSink& sink, uint64_t records) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    const bool ok = sdb::bench::ReadDocument(entry, io, sink, records);
    CALLGRIND_STOP_INSTRUMENTATION;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long mib = 8;
    unsigned long kb = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mib=", 0) == 0) {
            mib = std::strtoul(arg.c_str() + 6, nullptr, 10);
        } else if (arg.rfind("--kb=", 0) == 0) {
            kb = std::strtoul(arg.c_str() + 5, nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: callgrind_host [--mib=N] [--kb=N]\n");
            return 2;
        }
    }
    std::string error;
    auto library = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    if (library == nullptr) {
        std::fprintf(stderr, "callgrind_host: %s\n", error.c_str());
        return 1;
    }
    const sdb::bench::BenchFile file =
        sdb::bench::MakeBenchFile(sdb::bench::Table::kMixed, sdb::bench::Layout::kPacked, mib * 1024 * 1024);
    UTSetBufferSizeKb(static_cast<uint32_t>(kb));
    sdb::bench::CountingIo io(file.bytes.data(), file.bytes.size());
    sdb::bench::HostSink sink;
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
